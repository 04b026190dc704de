#pragma once
// A Bezier path authored on a scene object: anchors (and optionally explicit control points) in
// the object's space, queried in world space.

#include <vector>

#include "platform/core/engine.h"
#include "platform/curves/bezier_path.h"

namespace Runtime {

class BezierPathComponent : public Component {
  RUNTIME_TYPE(BezierPathComponent, "Runtime.BezierPathComponent")
 public:
  std::vector<Vector3> Anchors;
  // Empty: automatic control points. Otherwise 2 per segment (see Curves::BezierPath).
  std::vector<Vector3> Controls;
  float Smoothness = Curves::BezierPath::kDefaultSmoothness;
  void Reflect(FieldVisitor& v) override;

  // The local-space path, rebuilt when the authored points changed. std::invalid_argument for
  // an empty anchor list or a control list of the wrong length.
  const Curves::BezierPath& path() const;
  // World point at fraction t of the length (clamped to [0, 1]).
  Vector3 GetPointAtTime(float t) const;
  Vector3 GetDirectionAtTime(float t) const;
  float length() const { return path().Length(); }

  bool WantsUpdates() const override { return false; }

 private:
  mutable Curves::BezierPath path_;
  mutable std::vector<Vector3> builtAnchors_, builtControls_;
  mutable float builtSmoothness_ = -1;
};

}  // namespace Runtime
