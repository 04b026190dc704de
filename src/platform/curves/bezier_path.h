#pragma once
// An open cubic Bezier spline through authored anchors, sampled by arc length.
//
// The path is immutable once built: the arc-length table is computed in the constructor, so
// every query is a binary search plus one curve evaluation. Points are in the space the anchors
// were given in; a component that owns the path applies its transform on top.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/math/math.h"

namespace Runtime::Curves {

// One cubic segment: from `start` to `end`, shaped by two control points.
struct BezierSegment {
  Vector3 start;
  Vector3 control1;
  Vector3 control2;
  Vector3 end;

  Vector3 Evaluate(float u) const;
  Vector3 Derivative(float u) const;
};

class BezierPath {
 public:
  // How far automatic control points reach along the tangent, as a fraction of the distance to
  // the neighbouring anchor. About 1/3 gives Catmull-Rom-like curves; larger values round more.
  static constexpr float kDefaultSmoothness = 0.35f;
  // Arc-length samples per segment; dense enough that points at equal fractions of the length
  // are equally spaced to well under a millimetre on metre-scale paths.
  static constexpr int kSamplesPerSegment = 128;

  // A path of length 0 at the origin.
  BezierPath();

  // Smooth path through `anchors` with automatic control points: the tangent at an inner anchor
  // is parallel to the line between its neighbours; end tangents aim at the neighbour's control
  // point. Collinear anchors give a straight path. Throws std::invalid_argument when `anchors`
  // is empty or `smoothness` is not in (0, 1].
  static BezierPath FromAnchors(std::span<const Vector3> anchors,
                                float smoothness = kDefaultSmoothness);

  // Path through `anchors` with explicit control points: segment i runs from anchors[i] to
  // anchors[i + 1] shaped by controls[2i] and controls[2i + 1]. Throws std::invalid_argument
  // when `anchors` is empty or `controls` does not hold 2 * (anchors - 1) points.
  static BezierPath FromControlPoints(std::span<const Vector3> anchors,
                                      std::span<const Vector3> controls);

  const std::vector<Vector3>& Anchors() const { return anchors_; }
  const std::vector<BezierSegment>& Segments() const { return segments_; }

  // Total arc length (0 for a single anchor).
  float Length() const { return cumulative_.empty() ? 0.0f : cumulative_.back(); }

  // The point `distance` along the path from the first anchor, clamped to [0, Length()].
  Vector3 GetPointAtDistance(float distance) const;
  // The point at fraction `t` of the length; t is clamped to [0, 1].
  Vector3 GetPointAtTime(float t) const;
  // Unit tangent (direction of travel) at fraction `t` of the length, clamped like
  // GetPointAtTime. A path without length gives +z.
  Vector3 GetDirectionAtTime(float t) const;

 private:
  BezierPath(std::vector<Vector3> anchors, std::vector<BezierSegment> segments);
  void BuildTable();
  // Segment index and its curve parameter for an arc-length distance.
  void Locate(float distance, std::size_t& segment, float& u) const;

  std::vector<Vector3> anchors_;
  std::vector<BezierSegment> segments_;
  // cumulative_[k] is the arc length at global sample k; sample k lies on segment
  // k / kSamplesPerSegment (the last sample closes the last segment).
  std::vector<float> cumulative_;
};

}  // namespace Runtime::Curves
