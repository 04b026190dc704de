/*
 * Turns authored anchors and optional control points into a curve and answers world-space queries
 * on it. Queries go through path(), which compares the authored values with copies from the last
 * build, rebuilds on a difference, and leaves the mapping to world space to the callers.
 */
#include "platform/components/bezier_path_component.h"

namespace Runtime {

void BezierPathComponent::Reflect(FieldVisitor& v) {
  Field(v, "Anchors", Anchors);
  Field(v, "Controls", Controls);
  Field(v, "Smoothness", Smoothness);
}

const Curves::BezierPath& BezierPathComponent::path() const {
  auto same = [](const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
  };
  if (builtSmoothness_ != Smoothness || !same(builtAnchors_, Anchors) ||
      !same(builtControls_, Controls)) {
    path_ = Controls.empty() ? Curves::BezierPath::FromAnchors(Anchors, Smoothness)
                             : Curves::BezierPath::FromControlPoints(Anchors, Controls);
    // Copied after the build, so input that makes it throw is tried again on the next call.
    builtAnchors_ = Anchors;
    builtControls_ = Controls;
    builtSmoothness_ = Smoothness;
  }
  return path_;
}

Vector3 BezierPathComponent::GetPointAtTime(float t) const {
  return transform()->TransformPoint(path().GetPointAtTime(t));
}

Vector3 BezierPathComponent::GetDirectionAtTime(float t) const {
  return transform()->TransformDirection(path().GetDirectionAtTime(t)).Normalized();
}

}  // namespace Runtime
