/*
 * Builds cubic Bezier paths and answers point and direction queries by distance travelled instead
 * of by curve parameter. Both factories check their input, turn it into segments and hand these to
 * the private constructor, which measures them into a table of running lengths. Queries turn a
 * fraction into a distance, look that up in the table to get a segment and its parameter, then
 * evaluate that segment alone.
 */
#include "platform/curves/bezier_path.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Runtime::Curves {

Vector3 BezierSegment::Evaluate(float u) const {
  float v = 1.0f - u;
  return start * (v * v * v) + control1 * (3.0f * v * v * u) + control2 * (3.0f * v * u * u) +
         end * (u * u * u);
}

// The rate of change per unit of `u`, not per unit of distance, so its length varies along the
// curve. It is zero at u = 0 when `control1` equals `start`.
Vector3 BezierSegment::Derivative(float u) const {
  float v = 1.0f - u;
  return (control1 - start) * (3.0f * v * v) + (control2 - control1) * (6.0f * v * u) +
         (end - control2) * (3.0f * u * u);
}

// One anchor and no segments: the distance query relies on there being at least a first anchor to
// return.
BezierPath::BezierPath() : BezierPath({Vector3::Zero()}, {}) {}

BezierPath::BezierPath(std::vector<Vector3> anchors, std::vector<BezierSegment> segments)
    : anchors_(std::move(anchors)), segments_(std::move(segments)) {
  BuildTable();
}

BezierPath BezierPath::FromAnchors(std::span<const Vector3> anchors, float smoothness) {
  if (anchors.empty()) throw std::invalid_argument("BezierPath: at least one anchor is needed");
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(smoothness > 0.0f && smoothness <= 1.0f))
    throw std::invalid_argument("BezierPath: smoothness must be in (0, 1], got " +
                                std::to_string(smoothness));
  const std::size_t n = anchors.size();
  std::vector<BezierSegment> segments;
  if (n >= 2) {
    // in[i] / out[i]: the control points arriving at and leaving anchor i.
    std::vector<Vector3> in(n), out(n);
    // `smoothness` has no effect here. From 0 to 9 the controls fall at 3 and 6.
    if (n == 2) {
      // A single segment with controls at its thirds is a straight line at uniform speed.
      Vector3 third = (anchors[1] - anchors[0]) / 3.0f;
      out[0] = anchors[0] + third;
      in[1] = anchors[1] - third;
    } else {
      // Both controls of an inner anchor lie on one line through it, so the direction does not
      // break there, while each reach scales with its own leg. Anchors at x = 0, 1, 3 with
      // smoothness 0.35 put the controls of the middle one at 0.65 and 1.7.
      for (std::size_t i = 1; i + 1 < n; ++i) {
        Vector3 dir = (anchors[i + 1] - anchors[i - 1]).Normalized();
        // A hairpin (both neighbours at one place) has no chord; leave along the next leg.
        if (dir.SqrMagnitude() == 0.0f) dir = (anchors[i + 1] - anchors[i]).Normalized();
        in[i] = anchors[i] - dir * (smoothness * Vector3::Distance(anchors[i], anchors[i - 1]));
        out[i] = anchors[i] + dir * (smoothness * Vector3::Distance(anchors[i + 1], anchors[i]));
      }
      // End tangents aim halfway at the neighbour's control point, so the ends curve gently.
      out[0] = anchors[0] + (in[1] - anchors[0]) * 0.5f;
      // Needs the inner loop to have run, which holds as n is at least 3 here. With x = 0, 1, 3
      // the last control is 3 + (1.7 - 3) / 2 = 2.35.
      in[n - 1] = anchors[n - 1] + (out[n - 2] - anchors[n - 1]) * 0.5f;
    }
    segments.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
      segments.push_back({anchors[i], out[i], in[i + 1], anchors[i + 1]});
  }
  return BezierPath({anchors.begin(), anchors.end()}, std::move(segments));
}

BezierPath BezierPath::FromControlPoints(std::span<const Vector3> anchors,
                                         std::span<const Vector3> controls) {
  if (anchors.empty()) throw std::invalid_argument("BezierPath: at least one anchor is needed");
  // The empty check must come first, since the unsigned subtraction would wrap. Three anchors need
  // four controls.
  const std::size_t want = 2 * (anchors.size() - 1);
  if (controls.size() != want)
    throw std::invalid_argument("BezierPath: " + std::to_string(anchors.size()) + " anchors need " +
                                std::to_string(want) + " control points, got " +
                                std::to_string(controls.size()));
  std::vector<BezierSegment> segments;
  segments.reserve(anchors.size() - 1);
  for (std::size_t i = 0; i + 1 < anchors.size(); ++i)
    segments.push_back({anchors[i], controls[2 * i], controls[2 * i + 1], anchors[i + 1]});
  return BezierPath({anchors.begin(), anchors.end()}, std::move(segments));
}

void BezierPath::BuildTable() {
  cumulative_.clear();
  // An empty table is what makes Length() answer 0 for a lone anchor.
  if (segments_.empty()) return;
  cumulative_.reserve(segments_.size() * kSamplesPerSegment + 1);
  cumulative_.push_back(0.0f);
  // Accumulate in double so long paths do not lose the small per-sample steps.
  double total = 0.0;
  for (const BezierSegment& s : segments_) {
    Vector3 prev = s.start;
    // Starts at 1 because a segment's first sample is the previous segment's last. Two segments
    // thus give 257 entries, with the joint at index 128.
    for (int k = 1; k <= kSamplesPerSegment; ++k) {
      Vector3 p = s.Evaluate(static_cast<float>(k) / kSamplesPerSegment);
      total += Vector3::Distance(prev, p);
      cumulative_.push_back(static_cast<float>(total));
      prev = p;
    }
  }
}

// Requires at least one segment; callers return early otherwise, as an empty table would make
// `last` wrap.
void BezierPath::Locate(float distance, std::size_t& segment, float& u) const {
  // NaN and negative distances read as the start.
  if (!(distance > 0.0f)) distance = 0.0f;
  distance = std::min(distance, Length());
  const std::size_t last = cumulative_.size() - 1;  // index of the final sample
  // Finds the first sample beyond the distance; the one before it starts the interval that holds
  // the distance.
  auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), distance);
  std::size_t k =
      it == cumulative_.begin() ? 0 : static_cast<std::size_t>(it - cumulative_.begin()) - 1;
  // At the full length the search ends on the final sample; stepping back keeps k + 1 inside the
  // table, and `frac` then carries the position to the end.
  k = std::min(k, last - 1);
  float span = cumulative_[k + 1] - cumulative_[k];
  // Coinciding samples give a zero span, which must not be divided by.
  float frac = span > 0.0f ? Mathf::Clamp01((distance - cumulative_[k]) / span) : 0.0f;
  // With two segments, k = 130 and frac = 0.5 give segment 1, local 2.5 and u = 2.5 / 128, about
  // 0.02.
  segment = std::min(k / kSamplesPerSegment, segments_.size() - 1);
  float local = static_cast<float>(k - segment * kSamplesPerSegment) + frac;
  u = Mathf::Clamp01(local / kSamplesPerSegment);
}

Vector3 BezierPath::GetPointAtDistance(float distance) const {
  if (segments_.empty()) return anchors_.front();
  std::size_t seg;
  float u;
  Locate(distance, seg, u);
  return segments_[seg].Evaluate(u);
}

Vector3 BezierPath::GetPointAtTime(float t) const {
  // The negated test also sends NaN to the start.
  if (!(t > 0.0f)) t = 0.0f;
  return GetPointAtDistance(std::min(t, 1.0f) * Length());
}

Vector3 BezierPath::GetDirectionAtTime(float t) const {
  // The length test also covers several anchors at one place, which have segments but no
  // direction.
  if (segments_.empty() || Length() <= 0.0f) return Vector3::Forward();
  if (!(t > 0.0f)) t = 0.0f;
  float d = std::min(t, 1.0f) * Length();
  std::size_t seg;
  float u;
  Locate(d, seg, u);
  Vector3 dir = segments_[seg].Derivative(u).Normalized();
  if (dir.SqrMagnitude() > 0.0f) return dir;
  // A control point on its anchor stalls the derivative there: use a short chord instead.
  float h = std::max(Length() * 1e-4f, 1e-5f);
  // Clamping makes the chord one-sided at the ends: on a path of length 10, h is 0.001 and the
  // start uses the span from 0 to 0.001.
  float a = std::max(d - h, 0.0f), b = std::min(d + h, Length());
  dir = (GetPointAtDistance(b) - GetPointAtDistance(a)).Normalized();
  return dir.SqrMagnitude() > 0.0f ? dir : Vector3::Forward();
}

}  // namespace Runtime::Curves
