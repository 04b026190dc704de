/*
 * Evaluates a colour ramp from two independent key lists, one for colour and one for alpha.
 * SetKeys clamps and sorts both before storing them, and Evaluate relies on that order when
 * Bracket searches for the key at or before t, which is then blended with its successor.
 */
#include "platform/render/gradient.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Runtime::Render {

namespace {

template <typename Key>
void Normalize(std::vector<Key>& keys, const char* what) {
  for (Key& k : keys) {
    if (std::isnan(k.time))
      throw std::invalid_argument(std::string("Gradient: ") + what + " key time is not a number");
    k.time = Mathf::Clamp01(k.time);
  }
  // Stability lets two keys at one time form a hard step: the ramp blends towards the first and
  // continues from the second.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return a.time < b.time; });
}

// Index i such that keys[i].time <= t < keys[i + 1].time, plus the blend factor; keys is
// non-empty and sorted.
template <typename Key>
std::pair<std::size_t, float> Bracket(const std::vector<Key>& keys, float t) {
  if (t <= keys.front().time) return {0, 0.0f};
  if (t >= keys.back().time) return {keys.size() - 1, 0.0f};
  auto it = std::upper_bound(keys.begin(), keys.end(), t,
                             [](float v, const Key& k) { return v < k.time; });
  // The early returns keep t strictly inside the range, so both i and i + 1 exist. With times 0,
  // 0.5, 1 and t = 0.75, the search stops at index 2, giving i = 1 and a factor of 0.25 / 0.5 =
  // 0.5.
  std::size_t i = static_cast<std::size_t>(it - keys.begin()) - 1;
  float span = keys[i + 1].time - keys[i].time;
  return {i, span > 0 ? (t - keys[i].time) / span : 0.0f};
}

}  // namespace

Gradient::Gradient(std::vector<GradientColorKey> colorKeys,
                   std::vector<GradientAlphaKey> alphaKeys) {
  SetKeys(std::move(colorKeys), std::move(alphaKeys));
}

Gradient Gradient::Solid(Color c) { return Gradient({{c, 0.0f}}, {{c.a, 0.0f}}); }

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys,
                       std::vector<GradientAlphaKey> alphaKeys) {
  // Both lists are checked before either member changes, so a throw leaves the old keys in place.
  Normalize(colorKeys, "colour");
  Normalize(alphaKeys, "alpha");
  colorKeys_ = std::move(colorKeys);
  alphaKeys_ = std::move(alphaKeys);
}

Color Gradient::Evaluate(float t) const {
  // NaN would slip past both end checks in Bracket and read beyond the last key.
  if (std::isnan(t)) t = 0.0f;
  Color out = Color::White();
  if (!colorKeys_.empty()) {
    auto [i, f] = Bracket(colorKeys_, t);
    Color a = colorKeys_[i].color;
    Color b = i + 1 < colorKeys_.size() ? colorKeys_[i + 1].color : a;
    out = Color::Lerp(a, b, f);
  }
  out.a = 1.0f;
  if (!alphaKeys_.empty()) {
    auto [i, f] = Bracket(alphaKeys_, t);
    float a = alphaKeys_[i].alpha;
    float b = i + 1 < alphaKeys_.size() ? alphaKeys_[i + 1].alpha : a;
    out.a = a + (b - a) * f;
  }
  return out;
}

}  // namespace Runtime::Render
