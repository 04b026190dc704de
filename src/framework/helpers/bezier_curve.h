#pragma once
// Sampling of a cubic Bezier curve (ropes and arcs).

#include <vector>

#include "platform/math/math.h"

namespace Zentrik::Helpers {

class BezierCurve {
 public:
  // Replaces the content of allRopeSections with 11 points: the curve at t = 0, 0.1, ..., 0.9
  // (t stepped in single precision, so the 11th step, 1.0000001, is past the end) and then D.
  static void GetBezierCurve(Runtime::Vector3 A, Runtime::Vector3 B, Runtime::Vector3 C,
                             Runtime::Vector3 D, std::vector<Runtime::Vector3>& allRopeSections);

 private:
  // The curve point at t (not clamped), by repeated linear interpolation.
  static Runtime::Vector3 DeCasteljausAlgorithm(Runtime::Vector3 A, Runtime::Vector3 B,
                                                Runtime::Vector3 C, Runtime::Vector3 D, float t);
};

}  // namespace Zentrik::Helpers
