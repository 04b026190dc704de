#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Runtime::Audio {

namespace {

constexpr float kTwoPi = 6.28318530718f;

std::size_t Samples(float seconds) {
  return static_cast<std::size_t>(seconds * static_cast<float>(kSampleRate));
}

// A small linear-congruential noise source: the same noise in every run.
class Noise {
 public:
  explicit Noise(std::uint32_t seed = 0x2545F491u) : state_(seed) {}
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24) * 2 - 1;
  }

 private:
  std::uint32_t state_;
};

// Attack then exponential decay; `decay` is the time constant in seconds.
float Envelope(float t, float attack, float decay) {
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

// A bell-like partial stack: the fundamental and a few inharmonic overtones, each decaying
// faster than the last.
void AddBell(std::vector<float>& out, float start, float freq, float gain, float decay) {
  static constexpr float ratios[] = {1.0f, 2.0f, 2.76f, 5.4f};
  static constexpr float gains[] = {1.0f, 0.45f, 0.25f, 0.1f};
  const std::size_t from = Samples(start);
  for (std::size_t i = from; i < out.size(); ++i) {
    const float t = static_cast<float>(i - from) / kSampleRate;
    float v = 0;
    for (int k = 0; k < 4; ++k)
      v += gains[k] * std::sin(kTwoPi * freq * ratios[k] * t) *
           Envelope(t, 0.004f, decay / static_cast<float>(k + 1));
    out[i] += gain * v;
  }
}

// A soft triangle-ish tone (sine plus a little third harmonic) with an envelope.
void AddTone(std::vector<float>& out, float start, float length, float freq, float gain,
             float slide = 0) {
  const std::size_t from = Samples(start), n = Samples(length);
  for (std::size_t i = 0; i < n && from + i < out.size(); ++i) {
    const float t = static_cast<float>(i) / kSampleRate;
    const float f = freq * (1 + slide * t / length);
    const float env = Envelope(t, 0.01f, length * 0.35f) * std::min(1.0f, (length - t) / 0.02f);
    out[from + i] += gain * env * (std::sin(kTwoPi * f * t) + 0.15f * std::sin(3 * kTwoPi * f * t));
  }
}

// Short bursts of band-limited noise with a ring: cups and cutlery hitting the floor.
void AddHit(std::vector<float>& out, Noise& noise, float start, float gain, float ring) {
  const std::size_t from = Samples(start);
  float low = 0, band = 0;
  for (std::size_t i = from; i < out.size() && i < from + Samples(0.25f); ++i) {
    const float t = static_cast<float>(i - from) / kSampleRate;
    const float n = noise.Next();
    low += 0.35f * (n - low);         // take the rumble off
    band += 0.5f * (n - low - band);  // and the harshest hiss: a clatter, not a crackle
    out[i] +=
        gain * Envelope(t, 0.001f, 0.035f) * (0.9f * band + 0.5f * std::sin(kTwoPi * ring * t));
  }
}

// A soft footstep: the heel, a low thud under muffled noise, then a lighter toe. Each take
// differs in pitch, timing and noise so that a walk does not tap like a machine.
void AddStep(std::vector<float>& out, int variant) {
  static constexpr float thud[] = {96, 112, 86, 104};
  static constexpr float toeAt[] = {0.034f, 0.041f, 0.03f, 0.045f};
  static constexpr float toeGain[] = {0.45f, 0.38f, 0.5f, 0.42f};
  Noise noise(0x9E3779B9u * static_cast<std::uint32_t>(variant + 1));
  for (int hit = 0; hit < 2; ++hit) {
    const std::size_t from = Samples(hit == 0 ? 0.0f : toeAt[variant]);
    const float gain = hit == 0 ? 1.0f : toeGain[variant];
    float low = 0, lower = 0;  // two one-pole low-passes: a shoe on wood, not a hiss
    for (std::size_t i = from; i < out.size(); ++i) {
      const float t = static_cast<float>(i - from) / kSampleRate;
      low += 0.12f * (noise.Next() - low);
      lower += 0.12f * (low - lower);
      out[i] += gain * Envelope(t, 0.002f, 0.016f) *
                (2.5f * lower + 0.6f * std::sin(kTwoPi * thud[variant] * t));
    }
  }
}

void Finish(std::vector<float>& s) {
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  const float gain = peak > 0 ? kPeak / peak : 0;
  for (float& v : s) v *= gain;
  // A few milliseconds of fade at both ends: no click where the clip starts or stops.
  const std::size_t fade = std::min<std::size_t>(Samples(0.003f), s.size() / 2);
  for (std::size_t i = 0; i < fade; ++i) {
    const float k = static_cast<float>(i) / static_cast<float>(fade);
    s[i] *= k;
    s[s.size() - 1 - i] *= k;
  }
}

}  // namespace

std::string_view SoundName(Sound s) {
  switch (s) {
    case Sound::Tick:
      return "tick";
    case Sound::Chime:
      return "chime";
    case Sound::Clatter:
      return "clatter";
    case Sound::Win:
      return "win";
    case Sound::Lose:
      return "lose";
    case Sound::Click:
      return "click";
    case Sound::Step:
      return "step";
  }
  return "?";
}

int VariantsOf(Sound s) { return s == Sound::Step ? 4 : 1; }

float LevelOf(Sound s) {
  // Set against the loudness the balance test prints (LoudestRms at peak kPeak): the end
  // jingles and the clatter carry the moment, the chime is clear but not a fanfare, the click is
  // a touch under it, the tick and the steps repeat and so sit low.
  switch (s) {
    case Sound::Tick:
      return 0.25f;
    case Sound::Chime:
      return 0.65f;
    case Sound::Clatter:
      return 1.0f;
    case Sound::Win:
      return 0.9f;
    case Sound::Lose:
      return 0.46f;
    case Sound::Click:
      return 0.45f;
    case Sound::Step:
      return 0.5f;
  }
  return 1.0f;
}

float Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / samples.size()));
}

float LoudestRms(const std::vector<float>& samples, float window) {
  const std::size_t n =
      std::clamp<std::size_t>(Samples(window), 1, std::max<std::size_t>(samples.size(), 1));
  if (samples.size() < n) return Rms(samples);
  double sum = 0, best = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
    if (i >= n) sum -= static_cast<double>(samples[i - n]) * samples[i - n];
    if (i + 1 >= n) best = std::max(best, sum);
  }
  return static_cast<float>(std::sqrt(std::max(best, 0.0) / static_cast<double>(n)));
}

Clip Synthesize(Sound s, int variant) {
  Clip clip;
  std::vector<float>& out = clip.samples;
  Noise noise;
  switch (s) {
    case Sound::Tick:
      // Quiet on purpose: it repeats while the finger moves. Its loudness is set by the mixer's
      // per-sound gain; the clip itself is normalised like every other.
      out.assign(Samples(0.035f), 0);
      AddTone(out, 0, 0.035f, 1850, 1.0f, -0.3f);
      break;
    case Sound::Chime:
      out.assign(Samples(0.9f), 0);
      AddBell(out, 0, 1046.5f, 0.7f, 0.35f);     // C6
      AddBell(out, 0.09f, 1568.0f, 0.6f, 0.3f);  // G6
      break;
    case Sound::Clatter:
      out.assign(Samples(0.8f), 0);
      for (int i = 0; i < 7; ++i)
        AddHit(out, noise,
               0.02f + 0.07f * static_cast<float>(i) + 0.013f * static_cast<float>(i * i % 5),
               1.0f / (1 + 0.25f * static_cast<float>(i)), 2400 + 530 * static_cast<float>(i % 3));
      AddTone(out, 0, 0.25f, 110, 0.5f, -0.4f);  // the body of the tray hitting the floor
      break;
    case Sound::Win: {
      // A rising major arpeggio that rings out on the octave.
      out.assign(Samples(1.3f), 0);
      const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
      for (int i = 0; i < 4; ++i)
        AddBell(out, 0.11f * static_cast<float>(i), notes[i], i == 3 ? 0.9f : 0.6f,
                i == 3 ? 0.45f : 0.22f);
      break;
    }
    case Sound::Lose:
      // Two falling minor steps with a sagging pitch.
      out.assign(Samples(1.0f), 0);
      AddTone(out, 0, 0.3f, 392.0f, 0.7f, -0.03f);
      AddTone(out, 0.26f, 0.7f, 311.1f, 0.8f, -0.12f);
      break;
    case Sound::Click:
      out.assign(Samples(0.05f), 0);
      AddTone(out, 0, 0.05f, 900, 1.0f, 0.5f);
      AddHit(out, noise, 0, 0.3f, 3000);
      break;
    case Sound::Step:
      out.assign(Samples(0.14f), 0);
      AddStep(out, ((variant % VariantsOf(s)) + VariantsOf(s)) % VariantsOf(s));
      break;
  }
  Finish(out);
  return clip;
}

}  // namespace Runtime::Audio
