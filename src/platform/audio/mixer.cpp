#include "platform/audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Runtime::Audio {

namespace {

// The music is the largest thing made at start-up: made once, whoever asks first.
std::shared_ptr<const Clip> SharedMusic() {
  static const std::shared_ptr<const Clip> music = std::make_shared<const Clip>(SynthesizeMusic());
  return music;
}

// Per-sample steps of the music's gain: a fade in of two seconds, a fade out of 10 ms (the
// switch is heard at once, without a click), the duck down in 0.15 s and back up in 0.8 s.
constexpr float kFadeIn = 1.0f / (2.0f * kSampleRate);
constexpr float kFadeOut = 1.0f / (0.01f * kSampleRate);
constexpr float kDuckDown = (1.0f - Mixer::kDuck) / (0.15f * kSampleRate);
constexpr float kDuckUp = (1.0f - Mixer::kDuck) / (0.8f * kSampleRate);
// The limiter's envelope falls back by this factor a sample (a time constant of 80 ms).
const float kLimiterRelease = std::exp(-1.0f / (0.08f * kSampleRate));

float Toward(float value, float target, float up, float down) {
  return value < target ? std::min(target, value + up) : std::max(target, value - down);
}

}  // namespace

Mixer::Mixer() : pendingMusic_(std::async(std::launch::async, SharedMusic).share()) {
  for (Sound s : kAllSounds)
    for (int v = 0; v < VariantsOf(s); ++v)
      clips_[static_cast<std::size_t>(s)].push_back(Synthesize(s, v));
  voices_.reserve(2 * kVoices);
}

const Clip& Mixer::ClipOf(Sound s, int variant) const {
  const auto& takes = clips_[static_cast<std::size_t>(s)];
  const auto n = static_cast<int>(takes.size());
  return takes[static_cast<std::size_t>(((variant % n) + n) % n)];
}

const Clip& Mixer::Music() const {
  std::shared_future<std::shared_ptr<const Clip>> pending;
  {
    std::lock_guard lock(mutex_);
    if (music_) return *music_;
    pending = pendingMusic_;
  }
  const std::shared_ptr<const Clip>& music = pending.get();  // outside the lock: Mix goes on
  std::lock_guard lock(mutex_);
  music_ = music;
  return *music_;
}

const Clip* Mixer::MusicIfReady() {
  if (!music_ && pendingMusic_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    music_ = pendingMusic_.get();
  return music_.get();
}

std::size_t Mixer::LiveVoices(Sound s) const {
  return static_cast<std::size_t>(
      std::count_if(voices_.begin(), voices_.end(),
                    [s](const Voice& v) { return v.sound == s && v.release == 0; }));
}

std::size_t Mixer::LiveVoices() const {
  return static_cast<std::size_t>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.release == 0; }));
}

void Mixer::Release(Voice& v) {
  if (v.release > 0) return;
  v.release = v.releaseLength = std::min(kRelease, v.clip->samples.size() - v.at);
}

bool Mixer::Play(Sound s, float gain, int variant) {
  std::lock_guard lock(mutex_);
  if (muted_) return false;
  if (s == Sound::Step && LiveVoices(Sound::Step) >= kStepVoices) return false;
  ++plays_[static_cast<std::size_t>(s)];
  if (LiveVoices() >= kVoices)
    Release(*std::find_if(voices_.begin(), voices_.end(),
                          [](const Voice& v) { return v.release == 0; }));
  // Fading voices stay a few milliseconds; a burst of plays within them drops the oldest.
  if (voices_.size() >= 2 * kVoices) voices_.erase(voices_.begin());
  voices_.push_back({&ClipOf(s, variant), 0, std::clamp(gain, 0.0f, 1.0f) * LevelOf(s), s});
  return true;
}

void Mixer::SetMuted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
  if (muted)  // the switch silences at once, not after the jingle
    for (Voice& v : voices_) Release(v);
}

bool Mixer::Muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

void Mixer::SetMusicOn(bool on) {
  std::lock_guard lock(mutex_);
  musicOn_ = on;
}

bool Mixer::MusicOn() const {
  std::lock_guard lock(mutex_);
  return musicOn_;
}

std::size_t Mixer::MusicPosition() const {
  std::lock_guard lock(mutex_);
  return musicAt_;
}

float Mixer::MusicGain() const {
  std::lock_guard lock(mutex_);
  return kMusicLevel * musicFade_ * duck_;
}

int Mixer::Plays(Sound s) const {
  std::lock_guard lock(mutex_);
  return plays_[static_cast<std::size_t>(s)];
}

std::size_t Mixer::ActiveVoices() const {
  std::lock_guard lock(mutex_);
  return LiveVoices();
}

std::size_t Mixer::ActiveVoices(Sound s) const {
  std::lock_guard lock(mutex_);
  return LiveVoices(s);
}

void Mixer::MixMusic(float* out, std::size_t frames) {
  const float target = musicOn_ && !muted_ ? 1.0f : 0.0f;
  if (musicFade_ == 0 && target == 0) return;  // stopped: the loop waits where it was
  const Clip* music = MusicIfReady();
  if (!music) return;  // still being made: it fades in from its start when it is
  const float duckTo = LiveVoices(Sound::Win) + LiveVoices(Sound::Lose) > 0 ? kDuck : 1.0f;
  const std::vector<float>& loop = music->samples;
  for (std::size_t i = 0; i < frames; ++i) {
    musicFade_ = Toward(musicFade_, target, kFadeIn, kFadeOut);
    duck_ = Toward(duck_, duckTo, kDuckUp, kDuckDown);
    out[i] += kMusicLevel * musicFade_ * duck_ * loop[musicAt_];
    if (++musicAt_ == loop.size()) musicAt_ = 0;
    if (musicFade_ == 0 && target == 0) break;
  }
}

void Mixer::Mix(float* out, std::size_t frames) {
  std::lock_guard lock(mutex_);
  MixMusic(out, frames);
  for (Voice& v : voices_) {
    const float* src = v.clip->samples.data() + v.at;
    if (v.release > 0) {
      // A linear fade to silence, then the voice is done.
      const std::size_t n = std::min(frames, v.release);
      for (std::size_t i = 0; i < n; ++i)
        out[i] += v.gain * src[i] * static_cast<float>(v.release - i) /
                  static_cast<float>(v.releaseLength);
      v.release -= n;
      v.at = v.release == 0 ? v.clip->samples.size() : v.at + n;
      continue;
    }
    const std::size_t n = std::min(frames, v.clip->samples.size() - v.at);
    for (std::size_t i = 0; i < n; ++i) out[i] += v.gain * src[i];
    v.at += n;
  }
  std::erase_if(voices_, [](const Voice& v) { return v.at >= v.clip->samples.size(); });
  // Many voices at once may sum past full scale: a peak limiter with an instant attack and a
  // smooth release turns the whole mix down instead of clipping it.
  for (std::size_t i = 0; i < frames; ++i) {
    limiter_ = std::max(std::fabs(out[i]), limiter_ * kLimiterRelease);
    if (limiter_ > kCeiling) out[i] *= kCeiling / limiter_;
  }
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
