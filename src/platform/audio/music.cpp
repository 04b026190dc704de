// The music loop. Every note is written into the loop modulo its length, so a chord that rings
// past the last bar rings on into the first: the loop's end continues into its start by
// construction, with no fade and no seam to hide.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/audio/synth.h"

namespace Runtime::Audio {

namespace {

constexpr double kTwoPiD = 6.283185307179586;
constexpr std::size_t kBeat = kSampleRate * 60 / kMusicBeatsPerMinute;
constexpr std::size_t kBar = 4 * kBeat;
constexpr std::size_t kLoop = kMusicBars * kBar;
static_assert(kSampleRate * 60 % kMusicBeatsPerMinute == 0, "a beat is a whole number of samples");

float Midi(int note) { return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f); }

// One cycle of a waveform in a table, read with linear interpolation: a lookup per sample
// instead of a sine per partial keeps the whole loop's synthesis to a few tens of milliseconds.
class Wave {
 public:
  explicit Wave(const std::array<float, 4>& partials) {
    for (std::size_t i = 0; i <= kSize; ++i) {
      const double x = kTwoPiD * static_cast<double>(i) / kSize;
      double v = 0;
      for (std::size_t k = 0; k < partials.size(); ++k)
        v += partials[k] * std::sin(static_cast<double>(k + 1) * x);
      table_[i] = static_cast<float>(v);
    }
  }
  // `phase` in cycles, [0, 1).
  float At(float phase) const {
    const float x = phase * static_cast<float>(kSize);
    const auto i = std::min(static_cast<std::size_t>(x), kSize - 1);
    const float f = x - static_cast<float>(i);
    return table_[i] + f * (table_[i + 1] - table_[i]);
  }

 private:
  static constexpr std::size_t kSize = 2048;
  std::array<float, kSize + 1> table_{};
};

// Adds `length` samples of `wave` at `freq`, shaped by `env(i)`, from `start` (any integer: the
// loop wraps it).
template <class Env>
void AddNote(std::vector<float>& loop, const Wave& wave, long start, std::size_t length, float freq,
             float gain, Env env) {
  const float step = freq / kSampleRate;
  float phase = 0;
  const long n = static_cast<long>(loop.size());
  auto at = static_cast<std::size_t>(((start % n) + n) % n);
  for (std::size_t i = 0; i < length; ++i) {
    loop[at] += gain * env(i) * wave.At(phase);
    phase += step;
    if (phase >= 1) phase -= 1;
    if (++at == loop.size()) at = 0;
  }
}

struct Chord {
  int bass;
  std::array<int, 4> notes;
};

// F major, one chord a bar: Fmaj7, Dm9, Bbmaj7, C6, Am7, Dm7, Gm7, C7sus4 (which leans back
// into the Fmaj7 at the top of the loop).
constexpr Chord kChords[kMusicBars] = {
    {41, {53, 57, 60, 64}}, {38, {53, 57, 60, 64}}, {46, {53, 57, 58, 62}}, {48, {52, 55, 57, 60}},
    {45, {52, 55, 60, 64}}, {38, {53, 57, 60, 62}}, {43, {53, 58, 62, 65}}, {48, {53, 55, 58, 60}},
};

// The plucked figure: eighth notes picking chord tones an octave up (-1: a rest). Two patterns
// alternate; the last bar thins out so the turn back to the top breathes.
constexpr std::array<int, 8> kFigures[] = {
    {0, 2, 1, 3, -1, 2, 1, -1},
    {3, 1, 2, 0, -1, 1, -1, 2},
    {0, -1, 2, -1, 1, -1, 3, -1},
};

float RaisedCosine(float u) {
  return 0.5f - 0.5f * std::cos(3.14159265f * std::clamp(u, 0.0f, 1.0f));
}

}  // namespace

Clip SynthesizeMusic() {
  Clip clip;
  std::vector<float>& loop = clip.samples;
  loop.assign(kLoop, 0.0f);

  // The pad: each chord's notes on two slightly detuned voices with few, soft overtones. A chord
  // fades in over the half second around its bar line as the last fades out; the two raised
  // cosines sum to one, so the level holds through every change.
  const Wave pad({1.0f, 0.32f, 0.12f, 0.05f});
  constexpr std::size_t cross = kSampleRate / 2;
  constexpr std::size_t padLength = kBar + cross;
  auto padEnv = [](std::size_t i) {
    if (i < cross) return RaisedCosine(static_cast<float>(i) / static_cast<float>(cross));
    if (i + cross > padLength)
      return RaisedCosine(static_cast<float>(padLength - i) / static_cast<float>(cross));
    return 1.0f;
  };
  // The chord's eight voices are summed first and shaped once: the costliest part of the loop.
  std::vector<float> chord(padLength);
  for (std::size_t bar = 0; bar < kMusicBars; ++bar) {
    std::fill(chord.begin(), chord.end(), 0.0f);
    for (int note : kChords[bar].notes)
      for (float detune : {0.9983f, 1.0017f}) {
        const float step = Midi(note) * detune / kSampleRate;
        float phase = 0;
        for (float& v : chord) {
          v += pad.At(phase);
          phase += step;
          if (phase >= 1) phase -= 1;
        }
      }
    std::size_t at = (bar * kBar + kLoop - cross / 2) % kLoop;
    for (std::size_t i = 0; i < padLength; ++i) {
      loop[at] += 0.11f * padEnv(i) * chord[i];
      if (++at == kLoop) at = 0;
    }
  }

  // The bass: a round tone on the root, on beats one and three.
  const Wave bass({1.0f, 0.2f, 0.04f, 0.0f});
  constexpr std::size_t bassLength = 2 * kBeat;
  auto bassEnv = [](std::size_t i) {
    const float t = static_cast<float>(i) / kSampleRate;
    const float rest = static_cast<float>(bassLength - i) / kSampleRate;
    return std::min({1.0f, t / 0.015f, rest / 0.06f}) * std::exp(-t / 0.9f);
  };
  for (std::size_t bar = 0; bar < kMusicBars; ++bar)
    for (std::size_t half = 0; half < 2; ++half)
      AddNote(loop, bass, static_cast<long>(bar * kBar + half * bassLength), bassLength,
              Midi(kChords[bar].bass), 0.42f, bassEnv);

  // The pluck: a quick attack and a ringing decay that overlaps the next note. A fixed little
  // jitter of timing and touch keeps it from sounding sequenced.
  const Wave pluck({1.0f, 0.28f, 0.1f, 0.03f});
  constexpr std::size_t pluckLength = kSampleRate * 11 / 10;
  auto pluckEnv = [](std::size_t i) {
    const float t = static_cast<float>(i) / kSampleRate;
    const float rest = static_cast<float>(pluckLength - i) / kSampleRate;
    return std::min({1.0f, t / 0.004f, rest / 0.03f}) * std::exp(-t / 0.24f);
  };
  std::uint32_t jitter = 0x6D2B79F5u;
  for (std::size_t bar = 0; bar < kMusicBars; ++bar) {
    const auto& figure = kFigures[bar + 1 == kMusicBars ? 2 : bar % 2];
    for (std::size_t eighth = 0; eighth < figure.size(); ++eighth) {
      jitter = jitter * 1664525u + 1013904223u;
      if (figure[eighth] < 0) continue;
      const long shift = static_cast<long>(jitter >> 24) % 160 - 80;  // within 2 ms
      const float touch = 0.8f + 0.2f * static_cast<float>((jitter >> 16) & 0xFF) / 255.0f;
      const int note = kChords[bar].notes[static_cast<std::size_t>(figure[eighth])] + 12;
      AddNote(loop, pluck, static_cast<long>(bar * kBar + eighth * kBeat / 2) + shift, pluckLength,
              Midi(note), 0.16f * touch, pluckEnv);
    }
  }

  float peak = 0;
  for (float v : loop) peak = std::max(peak, std::fabs(v));
  const float gain = peak > 0 ? kPeak / peak : 0;
  for (float& v : loop) v *= gain;
  return clip;
}

}  // namespace Runtime::Audio
