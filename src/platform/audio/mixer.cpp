#include "platform/audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Runtime::Audio {

Mixer::Mixer() {
  for (Sound s : kAllSounds) clips_[static_cast<std::size_t>(s)] = Synthesize(s);
  voices_.reserve(kVoices);
}

void Mixer::Play(Sound s, float gain) {
  std::lock_guard lock(mutex_);
  if (muted_) return;
  ++plays_[static_cast<std::size_t>(s)];
  if (voices_.size() >= kVoices) voices_.erase(voices_.begin());
  voices_.push_back({&clips_[static_cast<std::size_t>(s)], 0, std::clamp(gain, 0.0f, 1.0f)});
}

void Mixer::SetMuted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
  if (muted) voices_.clear();  // the switch silences at once, not after the jingle
}

bool Mixer::Muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

int Mixer::Plays(Sound s) const {
  std::lock_guard lock(mutex_);
  return plays_[static_cast<std::size_t>(s)];
}

std::size_t Mixer::ActiveVoices() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

void Mixer::Mix(float* out, std::size_t frames) {
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    const std::size_t n = std::min(frames, v.clip->samples.size() - v.at);
    const float* src = v.clip->samples.data() + v.at;
    for (std::size_t i = 0; i < n; ++i) out[i] += v.gain * src[i];
    v.at += n;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.at >= v.clip->samples.size(); });
  // Overlapping voices may sum past full scale: bend them in smoothly instead of clipping.
  for (std::size_t i = 0; i < frames; ++i)
    if (std::fabs(out[i]) > 0.9f) out[i] = std::tanh(out[i]);
}

namespace {

// Some audio back ends (ALSA's library) print their probing failures straight to stderr; a
// machine without sound is not an error, so the probe is kept quiet.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(Mixer& mixer) {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  std::unique_ptr<AudioDevice> dev(new AudioDevice(mixer));
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &AudioDevice::Callback;
  want.userdata = dev.get();
  dev->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (dev->device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  dev->rate_ = have.freq;
  dev->channels_ = have.channels;
  dev->mono_.resize(have.samples > 0 ? have.samples : 1024);
  SDL_PauseAudioDevice(dev->device_, 0);
  return dev;
}

AudioDevice::~AudioDevice() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioDevice::Callback(void* self, unsigned char* stream, int bytes) {
  auto& dev = *static_cast<AudioDevice*>(self);
  auto* out = reinterpret_cast<float*>(stream);
  const std::size_t channels = static_cast<std::size_t>(std::max(dev.channels_, 1));
  const std::size_t frames = static_cast<std::size_t>(bytes) / sizeof(float) / channels;
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = std::min(frames - done, dev.mono_.size());
    std::fill_n(dev.mono_.data(), n, 0.0f);
    dev.mixer_.Mix(dev.mono_.data(), n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < channels; ++c) out[(done + i) * channels + c] = dev.mono_[i];
    done += n;
  }
}

}  // namespace Runtime::Audio
