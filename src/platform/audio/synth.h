#pragma once
// The game's sounds, made at start-up from oscillators, envelopes and noise: no audio files.
// Every clip is mono float samples in [-1, 1] at kSampleRate, peaking at kPeak at most, and
// starts and ends at silence so that it never clicks.

#include <string_view>
#include <vector>

namespace Runtime::Audio {

inline constexpr int kSampleRate = 44100;
inline constexpr float kPeak = 0.8f;

enum class Sound {
  Tick,     // a soft tick while the line is drawn
  Chime,    // a table served
  Clatter,  // a waiter falls: tray, cups and cutlery
  Win,      // the level is complete
  Lose,     // the level is lost
  Click,    // an interface button
};
inline constexpr Sound kAllSounds[] = {Sound::Tick, Sound::Chime, Sound::Clatter,
                                       Sound::Win,  Sound::Lose,  Sound::Click};

std::string_view SoundName(Sound s);

struct Clip {
  std::vector<float> samples;
  float Seconds() const { return static_cast<float>(samples.size()) / kSampleRate; }
};

// Deterministic: the same clip every time.
Clip Synthesize(Sound s);

}  // namespace Runtime::Audio
