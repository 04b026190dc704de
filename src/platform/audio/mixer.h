#pragma once
// Plays the synthesized clips: a mixer of overlapping voices, and an SDL2 audio device that
// pulls from it. The mixer is pure arithmetic (headless tests mix into a buffer); the device is
// opened only by windowed play, and a machine without audio simply gets no device.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/synth.h"

namespace Runtime::Audio {

class Mixer {
 public:
  // Synthesizes every sound now.
  Mixer();

  // Starts a voice of that sound at `gain` (0..1); the oldest voice gives way beyond kVoices.
  // Does nothing while muted. Thread-safe.
  void Play(Sound s, float gain = 1.0f);
  void SetMuted(bool muted);
  bool Muted() const;
  // Adds the live voices into `out` (mono) and advances them; the sum is soft-limited to
  // [-1, 1]. Thread-safe (the audio thread calls it).
  void Mix(float* out, std::size_t frames);
  std::size_t ActiveVoices() const;
  // Voices of that sound started so far (muted plays not counted).
  int Plays(Sound s) const;
  const Clip& ClipOf(Sound s) const { return clips_[static_cast<std::size_t>(s)]; }

  static constexpr std::size_t kVoices = 12;

 private:
  struct Voice {
    const Clip* clip = nullptr;
    std::size_t at = 0;
    float gain = 0;
  };
  std::array<Clip, std::size(kAllSounds)> clips_;
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
  std::array<int, std::size(kAllSounds)> plays_{};
  bool muted_ = false;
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
