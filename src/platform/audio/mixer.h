#pragma once
// Plays the synthesized clips: a mixer of overlapping voices, and an SDL2 audio device that
// pulls from it. The mixer is pure arithmetic (headless tests mix into a buffer); the device is
// opened only by windowed play, and a machine without audio simply gets no device.

#include <array>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/synth.h"

namespace Runtime::Audio {

class Mixer {
 public:
  // Synthesizes every cue now, and the music loop on a thread of its own (once per process,
  // shared by every mixer) so that start-up does not wait for it: the music fades in anyway.
  Mixer();

  // Starts a voice of that sound (its take `variant`) at `gain` (0..1) times LevelOf(s); the
  // oldest voice gives way beyond kVoices (fading out over kRelease samples, not cut off). Steps
  // beyond kStepVoices at once are dropped, so that many waiters walk without a wash of noise. Does
  // nothing while muted. Returns whether the voice started. Thread-safe.
  bool Play(Sound s, float gain = 1.0f, int variant = 0);
  // Off mutes the cues and the music at once (within 10 ms, with no click); on again fades the
  // music back in where it stopped.
  void SetMuted(bool muted);
  bool Muted() const;
  // The music under the play: on fades it in (from where it last stopped), off fades it out.
  void SetMusicOn(bool on);
  bool MusicOn() const;
  // The loop's sample playing next, and the music's gain now: kMusicLevel times the fade and the
  // duck (lowered while the win jingle or the lose sting plays).
  std::size_t MusicPosition() const;
  float MusicGain() const;
  // Adds the live voices and the music into `out` (mono) and advances them; a peak limiter
  // keeps the sum within kCeiling. Thread-safe (the audio thread calls it).
  void Mix(float* out, std::size_t frames);
  // Voices playing on (those fading out do not count).
  std::size_t ActiveVoices() const;
  std::size_t ActiveVoices(Sound s) const;
  // Voices of that sound started so far (muted or dropped plays not counted).
  int Plays(Sound s) const;
  const Clip& ClipOf(Sound s, int variant = 0) const;
  // The music loop; waits for its synthesis if it is still running.
  const Clip& Music() const;

  static constexpr std::size_t kVoices = 12;
  static constexpr std::size_t kStepVoices = 3;
  static constexpr std::size_t kRelease = kSampleRate / 200;  // 5 ms
  static constexpr float kCeiling = 0.95f;
  // The music's gain under the end jingles.
  static constexpr float kDuck = 0.5f;

 private:
  struct Voice {
    const Clip* clip = nullptr;
    std::size_t at = 0;
    float gain = 0;
    Sound sound = Sound::Tick;
    // Samples left of the fade-out of a voice that gave way or was muted; 0: playing on.
    std::size_t release = 0;
    std::size_t releaseLength = 0;
  };
  std::size_t LiveVoices(Sound s) const;
  std::size_t LiveVoices() const;
  void Release(Voice& v);
  void MixMusic(float* out, std::size_t frames);
  // The loop once its synthesis is done, else null; under the lock.
  const Clip* MusicIfReady();

  std::array<std::vector<Clip>, std::size(kAllSounds)> clips_;
  mutable std::mutex mutex_;
  mutable std::shared_future<std::shared_ptr<const Clip>> pendingMusic_;
  mutable std::shared_ptr<const Clip> music_;
  std::vector<Voice> voices_;
  std::array<int, std::size(kAllSounds)> plays_{};
  bool muted_ = false;
  bool musicOn_ = false;
  std::size_t musicAt_ = 0;
  float musicFade_ = 0;  // 0..1: the switch, the music on or off
  float duck_ = 1;       // kDuck..1: the end jingles
  float limiter_ = 0;    // the limiter's peak envelope
};

// The default output device through SDL2 audio, fed by a mixer that must outlive it. Open
// returns none when there is no audio device (or SDL audio cannot start): silence, not an
// error.
class AudioDevice {
 public:
  static std::unique_ptr<AudioDevice> Open(Mixer& mixer);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  int SampleRate() const { return rate_; }

 private:
  explicit AudioDevice(Mixer& mixer) : mixer_(mixer) {}
  static void Callback(void* self, unsigned char* stream, int bytes);
  Mixer& mixer_;
  unsigned device_ = 0;
  int rate_ = 0;
  int channels_ = 0;
  std::vector<float> mono_;
};

}  // namespace Runtime::Audio
