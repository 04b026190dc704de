// Start-up cost of the sound: synthesizing the music loop, against synthesizing every cue (all
// their takes) in the same run; and the loop's memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_report.h"
#include "platform/audio/synth.h"

namespace {

using namespace Runtime::Audio;

double MillisecondsOf(auto&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MusicAgainstCues(benchmark::State& state) {
  std::vector<double> music, cues;
  std::size_t samples = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      music.push_back(MillisecondsOf([&] {
        Clip loop = SynthesizeMusic();
        samples = loop.samples.size();
        benchmark::DoNotOptimize(loop.samples.data());
      }));
      cues.push_back(MillisecondsOf([] {
        for (Sound s : kAllSounds)
          for (int v = 0; v < VariantsOf(s); ++v) {
            Clip clip = Synthesize(s, v);
            benchmark::DoNotOptimize(clip.samples.data());
          }
      }));
    }
  }
  const double m = BenchReport::Median(music), c = BenchReport::Median(cues);
  state.counters["music_ms"] = m;
  state.counters["cues_ms"] = c;
  static bool reported = false;
  if (!reported) {
    reported = true;
    // The loop is made on a thread of its own, off the start-up path; it still should cost no
    // more than a few times the cues, which are made on it.
    BenchReport::Ratio("music loop synthesis vs all cues", m, "ms", c, 6.0);
    BenchReport::AtMost("music loop memory (mono float)",
                        static_cast<double>(samples * sizeof(float)) / (1024.0 * 1024.0), "MiB",
                        8.0);
  }
}
BENCHMARK(BM_MusicAgainstCues)->Iterations(1);

}  // namespace
