// The synthesized sounds and their mixer, headless; the SDL device path through SDL's dummy
// audio driver.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/audio/mixer.h"
#include "platform/audio/synth.h"

using namespace Runtime::Audio;

namespace {

struct Expected {
  Sound sound;
  float minSeconds, maxSeconds;
};

TEST(Synth, EverySoundHasItsLengthNoClippingAndSilentEnds) {
  // The tick repeats while drawing and the click follows a tap: both must be short; the
  // jingles may ring out but never drag on.
  for (Expected e : {Expected{Sound::Tick, 0.01f, 0.06f}, Expected{Sound::Click, 0.02f, 0.08f},
                     Expected{Sound::Chime, 0.3f, 1.2f}, Expected{Sound::Clatter, 0.3f, 1.2f},
                     Expected{Sound::Win, 0.6f, 2.0f}, Expected{Sound::Lose, 0.5f, 1.6f}}) {
    SCOPED_TRACE(std::string(SoundName(e.sound)));
    const Clip clip = Synthesize(e.sound);
    EXPECT_GE(clip.Seconds(), e.minSeconds);
    EXPECT_LE(clip.Seconds(), e.maxSeconds);
    float peak = 0;
    for (float v : clip.samples) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LE(peak, kPeak + 1e-4f);  // headroom: never at full scale
    EXPECT_GT(peak, kPeak * 0.9f);   // and not silent
    EXPECT_LT(std::fabs(clip.samples.front()), 1e-3f);
    EXPECT_LT(std::fabs(clip.samples.back()), 1e-3f);
    // Made by code, the same every time.
    EXPECT_EQ(Synthesize(e.sound).samples, clip.samples);
  }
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
  for (float v : out) ASSERT_EQ(v, 0.0f);

  mixer.SetMuted(false);
  mixer.Play(Sound::Click, 0.5f);
  const std::size_t clickLength = mixer.ClipOf(Sound::Click).samples.size();
  std::vector<float> all(clickLength + 100, 0.0f);
  mixer.Mix(all.data(), all.size());
  EXPECT_EQ(mixer.ActiveVoices(), 0u);  // finished voices leave
  float clickPeak = 0;
  for (float v : all) clickPeak = std::max(clickPeak, std::fabs(v));
  EXPECT_NEAR(clickPeak, 0.5f * kPeak, 0.01f);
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
