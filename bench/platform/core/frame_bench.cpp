// One headless frame with 1,000 active components that have an empty frame update, against a
// loop of 1,000 virtual calls to the same kind of objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_report.h"
#include "plain_objects.h"
#include "platform/core/engine.h"

namespace {

// ClobberMemory is the same body that Plain::Update has, so the two loops differ only in what the
// engine adds around each call.
class Empty : public Runtime::Component {
  RUNTIME_TYPE(Empty, "Bench.Empty")
 public:
  void Update() override { benchmark::ClobberMemory(); }
};

// Sorts its own copy, so the caller's samples keep their order. It needs at least one sample; with
// the 31 taken here it returns the one at index 15.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_FrameWith1000Components(benchmark::State& state) {
  Runtime::Engine engine;
  engine.time().fixedDeltaTime = 1.0f;  // no fixed steps in these frames
  for (int i = 0; i < 1000; ++i) engine.CreateGameObject("E")->AddComponent<Empty>();
  // Whatever the engine does on the first frame of new objects falls into this untimed step.
  engine.Step();
  std::vector<std::unique_ptr<Plain>> plain;
  for (int i = 0; i < 1000; ++i) plain.push_back(MakePlain());
  std::vector<double> frameNs, loopNs;
  for (auto _ : state) {
    for (int round = 0; round < 31; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < 20; ++k) engine.Step();
      auto t1 = std::chrono::steady_clock::now();
      // Twenty passes match the twenty engine steps above, so dividing both times by 20 gives one
      // frame against one pass over 1,000 objects.
      for (int k = 0; k < 20; ++k)
        for (auto& p : plain) p->Update();
      auto t2 = std::chrono::steady_clock::now();
      frameNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / 20);
      loopNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / 20);
    }
  }
  double f = Median(frameNs) / 1000.0, l = Median(loopNs) / 1000.0;
  state.counters["frame_us"] = f;
  state.counters["loop_us"] = l;
  // The static flag keeps the report to one line even if the function is called again.
  static bool reported = false;
  if (!reported) {
    reported = true;
    BenchReport::Ratio("headless frame, 1000 empty updates", f, "us", l, 3.0);
  }
}
BENCHMARK(BM_FrameWith1000Components)->Iterations(1);

}  // namespace
