/*
 * Checks a cubic path through anchors by comparing its length, points and directions with geometry
 * worked out separately. Curved cases are measured against DensePolyline, which samples the path's
 * own segments finely and sums the chords, so an error in the path's distance lookup shows up as a
 * mismatch. Straight and circular cases are compared with exact values instead. The last test
 * feeds empty, single, repeated and reversing anchors.
 */
#include "platform/curves/bezier_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using Runtime::Vector3;
using Runtime::Curves::BezierPath;

namespace {

// The strict comparison also fails when the distance is NaN, so a broken point cannot pass
// unnoticed.
void ExpectNear(Vector3 a, Vector3 b, float tol) {
  EXPECT_LT(Vector3::Distance(a, b), tol) << a << " vs " << b;
}

// Reference arc length measured on the curve itself, independent of the path's table.
struct DensePolyline {
  std::vector<Vector3> points;
  std::vector<double> cumulative;

  explicit DensePolyline(const BezierPath& path, int perSegment = 20000) {
    for (const auto& s : path.Segments()) {
      // Later segments begin at k = 1 because their first point is the previous segment's last.
      // Four segments at 2000 steps therefore give 8001 points, with no zero-length piece at the
      // joins.
      for (int k = points.empty() ? 0 : 1; k <= perSegment; ++k) {
        Vector3 p = s.Evaluate(static_cast<float>(k) / perSegment);
        cumulative.push_back(
            points.empty() ? 0.0 : cumulative.back() + Vector3::Distance(points.back(), p));
        points.push_back(p);
      }
    }
  }
  double Length() const { return cumulative.back(); }
  // Arc length from the start to the dense point nearest to `p`.
  double ArcLengthAt(Vector3 p) const {
    std::size_t best = 0;
    float bestD = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Squared distance gives the same ordering without a root. The answer is snapped to a
      // sample, so its precision depends on perSegment.
      float d = (points[i] - p).SqrMagnitude();
      if (d < bestD) bestD = d, best = i;
    }
    return cumulative[best];
  }
};

const std::vector<Vector3> kCurved = {{0, 0, 0}, {2, 0, 3}, {5, 0, 1}, {6, 0, 6}, {1, 0, 8}};

}  // namespace

TEST(BezierPath, EndpointsAnchorsAndClamping) {
  BezierPath path = BezierPath::FromAnchors(kCurved);
  ASSERT_EQ(path.Segments().size(), kCurved.size() - 1);
  ExpectNear(path.GetPointAtTime(0), kCurved.front(), 1e-5f);
  ExpectNear(path.GetPointAtTime(1), kCurved.back(), 1e-4f);
  ExpectNear(path.GetPointAtTime(-3), kCurved.front(), 1e-5f);
  ExpectNear(path.GetPointAtTime(7), kCurved.back(), 1e-4f);
  // A NaN fraction must resolve to the start of the path rather than spread into the result.
  ExpectNear(path.GetPointAtTime(std::numeric_limits<float>::quiet_NaN()), kCurved.front(), 1e-5f);
  ExpectNear(path.GetPointAtDistance(path.Length() + 10), kCurved.back(), 1e-4f);
  // Every authored anchor lies on the path.
  DensePolyline ref(path, 2000);
  // The looser tolerance leaves room for the coarse reference, whose 2000 samples per segment are
  // even in the curve parameter but not in distance.
  for (const Vector3& a : kCurved)
    ExpectNear(path.GetPointAtDistance(ref.ArcLengthAt(a)), a, 2e-2f);
}

TEST(BezierPath, StraightPathsAreEvenlySpacedByFraction) {
  struct Case {
    std::vector<Vector3> anchors;
  };
  // Two anchors, and collinear anchors spaced unevenly (the curve speed then varies).
  const Case cases[] = {{{{1, 0, 2}, {11, 0, 2}}},
                        {{{0, 0, 0}, {0.5f, 0, 0}, {7, 0, 0}, {8, 0, 0}}},
                        {{{-2, 1, -3}, {4, 1, 5}}}};
  for (const Case& c : cases) {
    // For anchors at x = 0, 0.5, 7 and 8, a third of the way must be x = 2.67. Giving each segment
    // an equal share of the fraction would return 0.5.
    BezierPath path = BezierPath::FromAnchors(c.anchors);
    Vector3 a = c.anchors.front(), b = c.anchors.back();
    EXPECT_NEAR(path.Length(), Vector3::Distance(a, b), 1e-3f);
    for (int i = 0; i <= 20; ++i) {
      float t = i / 20.0f;
      ExpectNear(path.GetPointAtTime(t), Vector3::Lerp(a, b, t), 1e-3f);
    }
    ExpectNear(path.GetDirectionAtTime(0.37f), (b - a).Normalized(), 1e-4f);
  }
}

TEST(BezierPath, CurvedPathFractionsFollowArcLength) {
  BezierPath path = BezierPath::FromAnchors(kCurved);
  DensePolyline ref(path);
  EXPECT_NEAR(path.Length(), ref.Length(), 1e-3 * ref.Length());
  for (float t : {0.1f, 0.25f, 0.5f, 0.8f}) {
    EXPECT_NEAR(ref.ArcLengthAt(path.GetPointAtTime(t)), t * ref.Length(), 5e-3) << "t=" << t;
  }
  // Small equal steps in fraction give equal, forward-moving steps along the curve.
  const int steps = 400;
  double step = ref.Length() / steps;
  double prevArc = 0;
  Vector3 prev = path.GetPointAtTime(0);
  for (int i = 1; i <= steps; ++i) {
    Vector3 p = path.GetPointAtTime(static_cast<float>(i) / steps);
    EXPECT_NEAR(Vector3::Distance(prev, p), step, 0.02 * step) << "i=" << i;
    double arc = ref.ArcLengthAt(p);
    // Equal chords alone would also accept a step backwards, so the arc position must grow
    // strictly as well.
    EXPECT_GT(arc, prevArc) << "i=" << i;
    prevArc = arc;
    prev = p;
  }
}

TEST(BezierPath, DirectionIsTheTangentOfTravel) {
  BezierPath path = BezierPath::FromAnchors(kCurved);
  for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
    float d = t * path.Length();
    float h = 1e-2f;
    // At t = 1 the farther point is clamped to the end of the path, which leaves a shorter,
    // one-sided chord that still has a direction.
    Vector3 chord = (path.GetPointAtDistance(d + h) - path.GetPointAtDistance(d - h)).Normalized();
    Vector3 dir = path.GetDirectionAtTime(t);
    EXPECT_NEAR(dir.Magnitude(), 1.0f, 1e-4f);
    EXPECT_GT(Vector3::Dot(dir, chord), 0.999f) << "t=" << t;
  }
}

TEST(BezierPath, ExplicitControlPoints) {
  // Quarter circle of radius 1 from (1,0,0) to (0,0,1), then a straight leg whose controls sit
  // on its anchors (the derivative vanishes at both ends of that leg).
  const float k = 0.5522847f;
  std::vector<Vector3> anchors = {{1, 0, 0}, {0, 0, 1}, {-3, 0, 1}};
  // Each segment takes two controls in order, so three anchors need four.
  std::vector<Vector3> controls = {{1, 0, k}, {k, 0, 1}, {0, 0, 1}, {-3, 0, 1}};
  BezierPath path = BezierPath::FromControlPoints(anchors, controls);
  float quarter = Runtime::kPi / 2;
  EXPECT_NEAR(path.Length(), quarter + 3.0f, 2e-3f);
  ExpectNear(path.GetPointAtDistance(quarter), {0, 0, 1}, 2e-3f);
  // Half of the quarter arc is the 45 degree point, which must lie on the unit circle with equal x
  // and z.
  Vector3 mid = path.GetPointAtDistance(quarter / 2);
  EXPECT_NEAR(mid.Magnitude(), 1.0f, 1e-3f);
  ExpectNear(mid, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}, 3e-3f);
  // The derivative is zero here, so the direction has to come from the shape of the leg, which
  // runs towards -x.
  ExpectNear(path.GetDirectionAtTime(1), {-1, 0, 0}, 1e-3f);

  // Three controls do not match the four that two segments need.
  EXPECT_THROW(BezierPath::FromControlPoints(anchors, std::vector<Vector3>(3)),
               std::invalid_argument);
  EXPECT_THROW(BezierPath::FromControlPoints({}, {}), std::invalid_argument);
}

TEST(BezierPath, DegenerateInputs) {
  EXPECT_THROW(BezierPath::FromAnchors({}), std::invalid_argument);
  std::vector<Vector3> two = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_THROW(BezierPath::FromAnchors(two, 0.0f), std::invalid_argument);
  EXPECT_THROW(BezierPath::FromAnchors(two, std::numeric_limits<float>::quiet_NaN()),
               std::invalid_argument);

  std::vector<Vector3> one = {{3, 0, 4}};
  BezierPath single = BezierPath::FromAnchors(one);
  // One anchor makes a path of zero length: each query returns that anchor, and the direction
  // defaults to forward.
  EXPECT_EQ(single.Length(), 0.0f);
  ExpectNear(single.GetPointAtTime(0.5f), one[0], 1e-6f);
  ExpectNear(single.GetDirectionAtTime(0.5f), Vector3::Forward(), 1e-6f);

  BezierPath empty;
  ExpectNear(empty.GetPointAtTime(1), Vector3::Zero(), 1e-6f);

  // Repeated anchors and a hairpin stay finite and keep their ends.
  std::vector<Vector3> odd = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}};
  BezierPath hairpin = BezierPath::FromAnchors(odd);
  for (int i = 0; i <= 10; ++i) {
    Vector3 p = hairpin.GetPointAtTime(i / 10.0f);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    // The direction must stay a unit vector even on the zero-length first segment and around the
    // turn at x = 2.
    Vector3 d = hairpin.GetDirectionAtTime(i / 10.0f);
    EXPECT_NEAR(d.Magnitude(), 1.0f, 1e-4f);
  }
  ExpectNear(hairpin.GetPointAtTime(1), {0, 0, 0}, 1e-4f);
}
