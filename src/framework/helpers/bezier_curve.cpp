/*
 * Samples a cubic Bezier curve into a caller's list, which always ends exactly on the last control
 * point.
 */
#include "framework/helpers/bezier_curve.h"

namespace Zentrik::Helpers {

using Runtime::Vector3;

void BezierCurve::GetBezierCurve(Vector3 A, Vector3 B, Vector3 C, Vector3 D,
                                 std::vector<Vector3>& allRopeSections) {
  allRopeSections.clear();
  float t = 0;
  do {
    allRopeSections.push_back(DeCasteljausAlgorithm(A, B, C, D, t));
    t += 0.1f;
  } while (t <= 1.0f);
  allRopeSections.push_back(D);
}

Vector3 BezierCurve::DeCasteljausAlgorithm(Vector3 A, Vector3 B, Vector3 C, Vector3 D, float t) {
  const float u = 1.0f - t;
  // Each pass blends neighbours: 0, 1, 2, 3 at t = 0.5 become 0.5, 1.5, 2.5, then 1, 2, then 1.5.
  const Vector3 q0 = u * A + t * B;
  const Vector3 q1 = u * B + t * C;
  const Vector3 q2 = u * C + t * D;
  const Vector3 r0 = u * q0 + t * q1;
  const Vector3 r1 = u * q1 + t * q2;
  return u * r0 + t * r1;
}

}  // namespace Zentrik::Helpers
