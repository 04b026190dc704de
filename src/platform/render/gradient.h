#pragma once
// A colour ramp over [0, 1] with separate colour and alpha keys, blended linearly.

#include <vector>

#include "platform/math/math.h"

namespace Runtime::Render {

struct GradientColorKey {
  Color color;  // its alpha is ignored: alpha comes from the alpha keys
  float time = 0;
};

struct GradientAlphaKey {
  float alpha = 1;
  float time = 0;
};

class Gradient {
 public:
  // Opaque white everywhere.
  Gradient() = default;
  Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
  // One colour (and its alpha) everywhere.
  static Gradient Solid(Color c);

  // Keys are stored sorted by time (stable for equal times) with times clamped to [0, 1].
  // No colour keys reads as white, no alpha keys as alpha 1. Throws std::invalid_argument for
  // a key time that is not a number.
  void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
  const std::vector<GradientColorKey>& ColorKeys() const { return colorKeys_; }
  const std::vector<GradientAlphaKey>& AlphaKeys() const { return alphaKeys_; }

  // Colour at `t`: linear between the surrounding keys, the first (last) key's value before
  // (after) all keys. NaN reads as 0.
  Color Evaluate(float t) const;

 private:
  std::vector<GradientColorKey> colorKeys_;
  std::vector<GradientAlphaKey> alphaKeys_;
};

}  // namespace Runtime::Render
