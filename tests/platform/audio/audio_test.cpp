// The synthesized sounds and their mixer, headless; the SDL device path through SDL's dummy
// audio driver.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/audio/mixer.h"
#include "platform/audio/synth.h"

using namespace Runtime::Audio;

namespace {

struct Expected {
  Sound sound;
  float minSeconds, maxSeconds;
};

float MaxStep(const std::vector<float>& s) {
  float step = 0;
  for (std::size_t i = 1; i < s.size(); ++i) step = std::max(step, std::fabs(s[i] - s[i - 1]));
  return step;
}

float Peak(const std::vector<float>& s) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Mixes `seconds` of sound into a fresh buffer.
std::vector<float> MixFor(Mixer& mixer, float seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
  for (std::size_t at = 0; at < out.size(); at += 1024)
    mixer.Mix(out.data() + at, std::min<std::size_t>(1024, out.size() - at));
  return out;
}

// The steepest a clip may move between two samples at peak kPeak: a start or a stop that jumps
// (a click) moves most of full scale at once; the clatter's filtered noise, the busiest clip,
// stays under half of it.
constexpr float kClipStep = 0.5f;

TEST(Synth, EverySoundHasItsLengthNoClippingAndSilentEnds) {
  // The tick repeats while drawing, the click follows a tap and a step every stride: all must
  // be short; the jingles may ring out but never drag on.
  for (Expected e : {Expected{Sound::Tick, 0.01f, 0.06f}, Expected{Sound::Click, 0.02f, 0.08f},
                     Expected{Sound::Chime, 0.3f, 1.2f}, Expected{Sound::Clatter, 0.3f, 1.2f},
                     Expected{Sound::Win, 0.6f, 2.0f}, Expected{Sound::Lose, 0.5f, 1.6f},
                     Expected{Sound::Step, 0.06f, 0.2f}}) {
    for (int variant = 0; variant < VariantsOf(e.sound); ++variant) {
      SCOPED_TRACE(std::string(SoundName(e.sound)) + " take " + std::to_string(variant));
      const Clip clip = Synthesize(e.sound, variant);
      EXPECT_GE(clip.Seconds(), e.minSeconds);
      EXPECT_LE(clip.Seconds(), e.maxSeconds);
      for (float v : clip.samples) ASSERT_TRUE(std::isfinite(v));
      EXPECT_LE(Peak(clip.samples), kPeak + 1e-4f);  // headroom: never at full scale
      EXPECT_GT(Peak(clip.samples), kPeak * 0.9f);   // and not silent
      EXPECT_LT(std::fabs(clip.samples.front()), 1e-3f);
      EXPECT_LT(std::fabs(clip.samples.back()), 1e-3f);
      EXPECT_LT(MaxStep(clip.samples), kClipStep);
      // Made by code, the same every time.
      EXPECT_EQ(Synthesize(e.sound, variant).samples, clip.samples);
    }
  }
}

TEST(Synth, StepTakesDifferSoAWalkDoesNotMachineGun) {
  ASSERT_GE(VariantsOf(Sound::Step), 3);
  for (int a = 0; a < VariantsOf(Sound::Step); ++a)
    for (int b = a + 1; b < VariantsOf(Sound::Step); ++b)
      EXPECT_NE(Synthesize(Sound::Step, a).samples, Synthesize(Sound::Step, b).samples);
  EXPECT_EQ(Synthesize(Sound::Step, VariantsOf(Sound::Step)).samples,
            Synthesize(Sound::Step, 0).samples);  // takes wrap around
  EXPECT_EQ(VariantsOf(Sound::Chime), 1);
}

TEST(Synth, TheMusicLoopsWithoutASeam) {
  const Clip& music = Mixer().Music();
  // Whole bars: eight to sixteen of them at the tempo.
  const float bar = 4 * 60.0f / kMusicBeatsPerMinute;
  EXPECT_NEAR(music.Seconds(), kMusicBars * bar, 1e-3f);
  EXPECT_GE(kMusicBars, 8);
  EXPECT_LE(kMusicBars, 16);
  for (float v : music.samples) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(Peak(music.samples), kPeak + 1e-4f);
  EXPECT_GT(Peak(music.samples), kPeak * 0.9f);
  // Soft everywhere, and the seam (last sample into the first) no steeper than inside it.
  const float step = MaxStep(music.samples);
  EXPECT_LT(step, 0.08f);
  EXPECT_LE(std::fabs(music.samples.front() - music.samples.back()), step);
  // No level jump across the seam either: the last half second and the first are alike.
  const std::size_t half = kSampleRate / 2;
  const float tail = Rms({music.samples.end() - half, music.samples.end()});
  const float head = Rms({music.samples.begin(), music.samples.begin() + half});
  EXPECT_LT(std::max(tail, head) / std::min(tail, head), 1.5f);
  EXPECT_EQ(SynthesizeMusic().samples, music.samples);  // and the same every time
}

// The loudness of each sound as the mixer plays it (its loudest 50 ms), against the music's.
TEST(Synth, TheCuesSitAtSensibleLevelsOverTheMusic) {
  const float music = Rms(Mixer().Music().samples) * kMusicLevel;
  std::printf("music        %.3f RMS\n", music);
  std::map<Sound, float> level;
  for (Sound s : kAllSounds) {
    float loudest = 0;
    for (int v = 0; v < VariantsOf(s); ++v)
      loudest = std::max(loudest, LoudestRms(Synthesize(s, v).samples) * LevelOf(s));
    level[s] = loudest;
    std::printf("%-12s %.3f RMS, %4.1f dB over the music\n", std::string(SoundName(s)).c_str(),
                loudest, 20 * std::log10(loudest / music));
    SCOPED_TRACE(std::string(SoundName(s)));
    EXPECT_GT(loudest, 2 * music);  // every cue clear over the music
    EXPECT_LT(loudest, 0.35f);      // and none near full scale on its own
  }
  // The moments carry most, the repeated sounds least.
  for (Sound s : {Sound::Win, Sound::Lose, Sound::Clatter, Sound::Chime}) {
    EXPECT_GT(level[s], 4 * music) << SoundName(s);
    EXPECT_GT(level[s], level[Sound::Click]) << SoundName(s);
  }
  for (Sound s : {Sound::Tick, Sound::Step}) EXPECT_LT(level[s], level[Sound::Click]);
  // The two end sounds match each other within 3 dB.
  EXPECT_LT(std::max(level[Sound::Win], level[Sound::Lose]) /
                std::min(level[Sound::Win], level[Sound::Lose]),
            1.42f);
}

TEST(Synth, TheSoundsAreTellApart) {
  // Pitch by zero crossings: the bright tick and chime sit well above the sagging sting.
  auto crossingsPerSecond = [](const Clip& c) {
    int n = 0;
    for (std::size_t i = 1; i < c.samples.size(); ++i)
      n += (c.samples[i - 1] < 0) != (c.samples[i] < 0) ? 1 : 0;
    return n / c.Seconds();
  };
  const float tick = crossingsPerSecond(Synthesize(Sound::Tick));
  const float chime = crossingsPerSecond(Synthesize(Sound::Chime));
  const float lose = crossingsPerSecond(Synthesize(Sound::Lose));
  EXPECT_GT(tick, 2 * lose);
  EXPECT_GT(chime, 2 * lose);
}

TEST(Mixer, VoicesAddUpWithinFullScaleAndMutingSilencesAtOnce) {
  Mixer mixer;
  std::vector<float> out(2048, 0.0f);
  mixer.Mix(out.data(), out.size());
  for (float v : out) ASSERT_EQ(v, 0.0f);  // nothing playing: silence

  for (int i = 0; i < 20; ++i) mixer.Play(Sound::Clatter);  // far more than full scale
  EXPECT_EQ(mixer.ActiveVoices(), Mixer::kVoices);
  std::fill(out.begin(), out.end(), 0.0f);
  mixer.Mix(out.data(), out.size());
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.5f);
  EXPECT_LE(peak, 1.0f);

  mixer.SetMuted(true);
  EXPECT_EQ(mixer.ActiveVoices(), 0u);
  mixer.Play(Sound::Win);
  EXPECT_EQ(mixer.ActiveVoices(), 0u);
  std::fill(out.begin(), out.end(), 0.0f);
  mixer.Mix(out.data(), out.size());
  // Silent once the voices' 5 ms fade is over: at once to the ear, and without a click.
  for (std::size_t i = Mixer::kRelease; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;

  mixer.SetMuted(false);
  Mixer fresh;  // the limiter above is still turned down: a new mixer hears the click plainly
  fresh.Play(Sound::Click, 0.5f);
  const std::size_t clickLength = fresh.ClipOf(Sound::Click).samples.size();
  std::vector<float> all(clickLength + 100, 0.0f);
  fresh.Mix(all.data(), all.size());
  EXPECT_EQ(fresh.ActiveVoices(), 0u);  // finished voices leave
  EXPECT_NEAR(Peak(all), 0.5f * kPeak * LevelOf(Sound::Click), 0.01f);
}

TEST(Mixer, TheWorstCaseOfAllVoicesAtOnceNeverClips) {
  // Every voice at full gain from the same sample, over the music: a coherent sum of many times
  // full scale, for each sound and for all of them together.
  std::vector<std::vector<Sound>> cases;
  for (Sound s : kAllSounds) cases.push_back(std::vector<Sound>(Mixer::kVoices, s));
  cases.push_back({std::begin(kAllSounds), std::end(kAllSounds)});
  for (const auto& sounds : cases) {
    Mixer mixer;
    mixer.Music();
    mixer.SetMusicOn(true);
    std::vector<float> out(kSampleRate * 2, 0.0f);
    mixer.Mix(out.data(), out.size());  // the music fully in
    for (Sound s : sounds) mixer.Play(s);
    std::fill(out.begin(), out.end(), 0.0f);
    mixer.Mix(out.data(), out.size());
    SCOPED_TRACE(std::string(SoundName(sounds.front())) + " x" + std::to_string(sounds.size()));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(Peak(out), Mixer::kCeiling + 1e-5f);
    EXPECT_GT(Peak(out), 0.3f);
  }
}

TEST(Mixer, AVoiceThatGivesWayFadesOutInsteadOfClicking) {
  // A held tone, then a burst of voices that makes it give way in the middle of its note: cut
  // off, the mix would drop by the tone's whole value in one sample.
  Mixer mixer;
  mixer.Play(Sound::Lose);
  MixFor(mixer, 0.15f);
  std::vector<float> out(kSampleRate / 10, 0.0f);
  mixer.Mix(out.data(), 1);
  const float before = out[0];
  ASSERT_GT(std::fabs(before), 0.04f);  // mid-note
  for (std::size_t i = 0; i < Mixer::kStepVoices; ++i) mixer.Play(Sound::Step, 0.0f);
  for (std::size_t i = 1 + Mixer::kStepVoices; i < Mixer::kVoices; ++i)
    mixer.Play(Sound::Chime, 0.0f);
  EXPECT_EQ(mixer.ActiveVoices(Sound::Lose), 1u);
  mixer.Play(Sound::Chime, 0.0f);  // one too many: the tone, the oldest, gives way
  EXPECT_EQ(mixer.ActiveVoices(Sound::Lose), 0u);
  EXPECT_EQ(mixer.ActiveVoices(), Mixer::kVoices);
  std::fill(out.begin(), out.end(), 0.0f);
  out[0] = before;
  mixer.Mix(out.data() + 1, out.size() - 1);
  EXPECT_LT(MaxStep(out), 0.25f * std::fabs(before));
  EXPECT_EQ(Peak({out.begin() + Mixer::kRelease + 1, out.end()}), 0.0f);  // then it is gone
}

TEST(Mixer, StepsBeyondTheirCapAreDroppedNotPiledUp) {
  Mixer mixer;
  int started = 0;
  for (int i = 0; i < 10; ++i) started += mixer.Play(Sound::Step, 1.0f, i) ? 1 : 0;
  EXPECT_EQ(started, static_cast<int>(Mixer::kStepVoices));
  EXPECT_EQ(mixer.ActiveVoices(Sound::Step), Mixer::kStepVoices);
  EXPECT_EQ(mixer.Plays(Sound::Step), static_cast<int>(Mixer::kStepVoices));
  EXPECT_TRUE(mixer.Play(Sound::Chime));  // other sounds are not held back by the steps
  std::vector<float> out(mixer.ClipOf(Sound::Step).samples.size() + 10, 0.0f);
  mixer.Mix(out.data(), out.size());
  EXPECT_EQ(mixer.ActiveVoices(Sound::Step), 0u);
  EXPECT_TRUE(mixer.Play(Sound::Step));  // a finished step makes room
}

TEST(Mixer, TheMusicFadesInFollowsTheSwitchAndResumesWhereItStopped) {
  Mixer mixer;
  mixer.Music();
  EXPECT_EQ(Peak(MixFor(mixer, 0.1f)), 0.0f);  // off until asked for
  mixer.SetMusicOn(true);
  std::vector<float> in = MixFor(mixer, 3.0f);
  EXPECT_LT(std::fabs(in.front()), 1e-4f);  // it fades in, no click
  EXPECT_LT(Rms({in.begin(), in.begin() + kSampleRate / 4}),
            0.5f * Rms({in.end() - kSampleRate / 4, in.end()}));
  EXPECT_FLOAT_EQ(mixer.MusicGain(), kMusicLevel);
  EXPECT_EQ(mixer.MusicPosition(), in.size());

  // Off mutes it at once: silent within 10 ms, and softly, with no step bigger than the music's.
  mixer.SetMuted(true);
  std::vector<float> off = MixFor(mixer, 0.5f);
  EXPECT_EQ(Peak({off.begin() + kSampleRate / 100 + 1, off.end()}), 0.0f);
  EXPECT_LT(MaxStep(off), 0.08f * kMusicLevel);
  const std::size_t stoppedAt = mixer.MusicPosition();
  EXPECT_LE(stoppedAt, in.size() + kSampleRate / 100 + 1);
  MixFor(mixer, 1.0f);
  EXPECT_EQ(mixer.MusicPosition(), stoppedAt);  // a muted loop waits where it was
  mixer.SetMuted(false);
  std::vector<float> back = MixFor(mixer, 0.5f);
  EXPECT_LT(std::fabs(back.front()), 1e-4f);
  EXPECT_EQ(mixer.MusicPosition(), stoppedAt + back.size());

  // The win jingle ducks it, and it comes back up once the jingle is over.
  MixFor(mixer, 2.0f);
  mixer.Play(Sound::Win);
  MixFor(mixer, 0.4f);
  EXPECT_NEAR(mixer.MusicGain(), kMusicLevel * Mixer::kDuck, 1e-4f);
  MixFor(mixer, mixer.ClipOf(Sound::Win).Seconds() + 1.0f);
  EXPECT_FLOAT_EQ(mixer.MusicGain(), kMusicLevel);

  // Switched off (the scene gone), it fades out and waits.
  mixer.SetMusicOn(false);
  MixFor(mixer, 0.1f);
  EXPECT_EQ(mixer.MusicGain(), 0.0f);
}

TEST(Mixer, TheMixedMusicRunsOnAcrossTheSeam) {
  Mixer mixer;
  const std::size_t loop = mixer.Music().samples.size();
  mixer.SetMusicOn(true);
  MixFor(mixer, 2.5f);  // fully in
  // Up to the end of the loop and a second past it, in the device's blocks.
  const std::size_t toSeam = loop - mixer.MusicPosition();
  std::vector<float> out(toSeam + kSampleRate, 0.0f);
  for (std::size_t at = 0; at < out.size(); at += 1024)
    mixer.Mix(out.data() + at, std::min<std::size_t>(1024, out.size() - at));
  EXPECT_EQ(mixer.MusicPosition(), static_cast<std::size_t>(kSampleRate));
  EXPECT_LT(MaxStep(out), 0.08f * kMusicLevel);
  const float before = Rms({out.begin() + static_cast<long>(toSeam) - kSampleRate / 2,
                            out.begin() + static_cast<long>(toSeam)});
  const float after = Rms({out.begin() + static_cast<long>(toSeam),
                           out.begin() + static_cast<long>(toSeam) + kSampleRate / 2});
  EXPECT_LT(std::max(before, after) / std::min(before, after), 1.5f);
}

TEST(AudioDevice, TheDummyDriverPullsTheMixerAndNoDeviceIsSilence) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Mixer mixer;
  {
    std::unique_ptr<AudioDevice> device = AudioDevice::Open(mixer);
    ASSERT_NE(device, nullptr) << SDL_GetError();
    EXPECT_GT(device->SampleRate(), 0);
    mixer.Play(Sound::Tick);
    // The device's thread consumes the short tick within a few buffers.
    for (int i = 0; i < 200 && mixer.ActiveVoices() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mixer.ActiveVoices(), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);  // closing the device let SDL audio go
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(AudioDevice::Open(mixer), nullptr);  // silence, never an error
  unsetenv("SDL_AUDIODRIVER");
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace
