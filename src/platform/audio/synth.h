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
  Step,     // one footstep of a walking waiter
};
inline constexpr Sound kAllSounds[] = {Sound::Tick, Sound::Chime, Sound::Clatter, Sound::Win,
                                       Sound::Lose, Sound::Click, Sound::Step};

std::string_view SoundName(Sound s);
// Takes of one sound that differ a little (a step that repeats must not sound machine-made);
// 1 for most sounds.
int VariantsOf(Sound s);
// The gain the mixer gives the sound, from the loudness each clip measures at peak kPeak: a
// repeated sound (tick, step) sits low, the end jingles highest.
float LevelOf(Sound s);

struct Clip {
  std::vector<float> samples;
  float Seconds() const { return static_cast<float>(samples.size()) / kSampleRate; }
};

// Deterministic: the same clip every time. `variant` is taken modulo VariantsOf(s).
Clip Synthesize(Sound s, int variant = 0);

// The music under the play: a loop of kMusicBars bars (a soft pad over a chord progression, a
// round bass and a light plucked figure), peaking at kPeak. It does not start or end at silence:
// its last sample leads into its first as smoothly as any two neighbours, so it loops with no
// seam.
inline constexpr int kMusicBars = 8;
inline constexpr int kMusicBeatsPerMinute = 84;
Clip SynthesizeMusic();
// The music's gain in the mix: well under every cue.
inline constexpr float kMusicLevel = 0.14f;

// Root mean square of the whole clip, and of its loudest `window` seconds (the loudness a listener
// hears of a short cue).
float Rms(const std::vector<float>& samples);
float LoudestRms(const std::vector<float>& samples, float window = 0.05f);

}  // namespace Runtime::Audio
