/*
 * Checks generated mesh geometry by measuring it, so no expected vertex lists are stored. The
 * parameterised test builds a mesh for a kind and detail level, then tests its extents, normals
 * and triangle winding against a table row. The second test projects the triangles of a capsule
 * outline onto a plane across the view and compares their summed area with the exact silhouette.
 * Both rely on one winding rule: a front face's edge cross product points away from the viewer.
 */
#include "platform/window/mesh_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/window/scene_draw_list.h"

using namespace Runtime;
using namespace Runtime::Window;
using Render::MeshKind;

namespace {

struct MeshCase {
  MeshKind kind;
  Vector3 halfExtents;  // as documented in mesh_kind.h
  bool closed;          // convex around the origin
  Vector3 facing;       // open meshes: the side they face
  MeshDetail detail = MeshDetail::Full;
};

class BuiltInMesh : public ::testing::TestWithParam<MeshCase> {};

// Capsule vertices need shaping before they can be measured. Radius 0.5 plus half-length 0.5 gives
// the 1.0 half-height expected in the table.
Vector3 Placed(const MeshVertex& v, MeshKind kind) {
  return kind == MeshKind::Capsule ? ShapeCapsuleVertex(v, 0.5f, 0.5f) : v.position;
}

TEST_P(BuiltInMesh, HasItsDocumentedSizeOutwardNormalsAndFrontFacesThatCullCorrectly) {
  const MeshCase& c = GetParam();
  MeshData m = BuildMesh(c.kind, c.detail);
  ASSERT_FALSE(m.indices.empty());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  // Starts inside out, so the first vertex replaces both bounds.
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const MeshVertex& v : m.vertices) {
    Vector3 p = Placed(v, c.kind);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    EXPECT_NEAR(v.normal.Magnitude(), 1.0f, 1e-4f);
    if (c.closed) {
      // Only the sign is tested, because a flat face's normal need not line up with the position:
      // a cube corner with normal (1, 0, 0) gives 0.5.
      EXPECT_GE(Vector3::Dot(v.normal, p), -1e-5f);
    }
    if (c.kind != MeshKind::Capsule) {
      EXPECT_EQ(v.capsuleEnd, 0.0f);
    }
  }
  EXPECT_TRUE(hi == c.halfExtents) << hi;
  EXPECT_TRUE(lo == -c.halfExtents) << lo;

  // Front faces (counter-clockwise on screen in this left-handed world) have their edge cross
  // product pointing into the solid, away from whoever sees them.
  for (std::size_t i = 0; i < m.indices.size(); i += 3) {
    Vector3 a = Placed(m.vertices[m.indices[i]], c.kind);
    Vector3 b = Placed(m.vertices[m.indices[i + 1]], c.kind);
    Vector3 d = Placed(m.vertices[m.indices[i + 2]], c.kind);
    Vector3 cross = Vector3::Cross(b - a, d - a);
    ASSERT_GT(cross.SqrMagnitude(), 0.0f) << "degenerate triangle " << i / 3;
    // The corner sum is three times the centroid, which is enough since only the sign matters.
    // Around the origin its negative points inward; a flat mesh may pass through the origin, so it
    // uses its facing instead.
    Vector3 inward = c.closed ? -(a + b + d) : -c.facing;
    EXPECT_GT(Vector3::Dot(cross, inward), 0.0f) << "triangle " << i / 3;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BuiltInMesh,
    ::testing::Values(MeshCase{MeshKind::Cube, {0.5f, 0.5f, 0.5f}, true, {}},
                      MeshCase{MeshKind::Sphere, {0.5f, 0.5f, 0.5f}, true, {}},
                      MeshCase{MeshKind::Capsule, {0.5f, 1.0f, 0.5f}, true, {}},
                      MeshCase{MeshKind::Cylinder, {0.5f, 1.0f, 0.5f}, true, {}},
                      MeshCase{MeshKind::Quad, {0.5f, 0.5f, 0.0f}, false, {0, 0, -1}},
                      MeshCase{MeshKind::Plane, {5.0f, 0.0f, 5.0f}, false, {0, 1, 0}},
                      MeshCase{MeshKind::Sphere, {0.5f, 0.5f, 0.5f}, true, {}, MeshDetail::Coarse},
                      MeshCase{MeshKind::Capsule, {0.5f, 1.0f, 0.5f}, true, {}, MeshDetail::Coarse},
                      MeshCase{
                          MeshKind::Cylinder, {0.5f, 1.0f, 0.5f}, true, {}, MeshDetail::Coarse},
                      MeshCase{MeshKind::Sphere, {0.5f, 0.5f, 0.5f}, true, {}, MeshDetail::Tiny},
                      MeshCase{MeshKind::Capsule, {0.5f, 1.0f, 0.5f}, true, {}, MeshDetail::Tiny},
                      MeshCase{MeshKind::Cylinder, {0.5f, 1.0f, 0.5f}, true, {}, MeshDetail::Tiny}),
    [](const auto& info) {
      // Test names must be unique within the suite, and a kind appears once per detail level:
      // Sphere, SphereCoarse, SphereTiny.
      return std::string(Render::MeshKindName(info.param.kind)) +
             (info.param.detail == MeshDetail::Coarse ? "Coarse"
              : info.param.detail == MeshDetail::Tiny ? "Tiny"
                                                      : "");
    });

// A limb seen from afar: its outline across the view must keep to the capsule (so the draw's box
// holds it), face the viewer, shade towards the viewer in the middle, and cover about what the
// capsule's silhouette covers, whichever way the limb points.
TEST(CapsuleOutline, StaysOnTheCapsuleFacesTheViewerAndCoversItsSilhouette) {
  constexpr float kRadius = 0.05f, kHalf = 0.14f;
  const Vector3 view = Vector3{0.2f, -0.8f, 0.55f}.Normalized();
  struct Case {
    Vector3 axis;
    int caps;
  };
  const Vector3 side = Vector3::Cross(view, Vector3::Up()).Normalized();
  // Covers limbs across the view, end-on from both directions, oblique and upright.
  const Case cases[] = {{Vector3::Up(), 2},
                        {Vector3::Up(), 4},
                        {side, 2},
                        {side, 4},
                        {view, 2},
                        {view * -1.0f, 4},
                        {(view + side * 0.3f).Normalized(), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << ", caps " << c.caps);
    const Vector3 center{1, 0.8f, -2};
    const Matrix4x4 model = Matrix4x4::TRS(center, RotationFromUp(c.axis), Vector3::One());
    OutlineVertex v[kMostOutlineVertices];
    const int n = CapsuleOutline(model, kRadius, kHalf, view, c.caps, v);
    // Stops here on a mismatch, since the loops below read n entries in threes. Two caps give 12
    // vertices, or 4 triangles.
    ASSERT_EQ(n, 6 * c.caps);
    const Vector3 a0 = center + c.axis * kHalf, a1 = center - c.axis * kHalf;
    for (int i = 0; i < n; ++i) {
      // Distance to the capsule's segment.
      const Vector3 ab = a1 - a0;
      // Clamping makes points beyond either end measure to that end's centre, which covers the
      // round caps too.
      const float t =
          std::clamp(Vector3::Dot(v[i].position - a0, ab) / ab.SqrMagnitude(), 0.0f, 1.0f);
      EXPECT_NEAR((v[i].position - (a0 + ab * t)).Magnitude(), kRadius, 1e-4f);
      EXPECT_NEAR(v[i].normal.Magnitude(), 1.0f, 1e-4f);
      // The view vector points away from the viewer, so below -0.5 means the normal is within 60
      // degrees of facing them.
      EXPECT_LT(Vector3::Dot(v[i].normal, view), -0.5f);
    }
    // Seen along the view: every triangle front-facing (wound as the meshes are), and the area
    // against the silhouette's.
    const Vector3 up = Vector3::Cross(side, view);
    float area = 0;
    for (int i = 0; i < n; i += 3) {
      const Vector3 cross =
          Vector3::Cross(v[i + 1].position - v[i].position, v[i + 2].position - v[i].position);
      EXPECT_GE(Vector3::Dot(cross, view), 0.0f) << "triangle " << i / 3;
      auto at = [&](int k) {
        // The side and up vectors are perpendicular unit vectors, so projecting onto them leaves
        // areas unscaled.
        return Vector2{Vector3::Dot(v[k].position, side), Vector3::Dot(v[k].position, up)};
      };
      const Vector2 p = at(i), q = at(i + 1), r = at(i + 2);
      area += 0.5f * std::fabs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
    }
    // Length of the axis as seen: 0.28 when it lies across the view, 0 end-on, where the
    // silhouette is just the circle.
    const float seen = 2.0f * kHalf * (c.axis - view * Vector3::Dot(c.axis, view)).Magnitude();
    const float silhouette = 2.0f * kRadius * seen + kPi * kRadius * kRadius;
    EXPECT_GT(area, (c.caps == 2 ? 0.6f : 0.85f) * silhouette);
    // Triangles that overlap are counted twice in the sum, so this bound also limits overlap. The
    // extra 0.1% allows for rounding.
    EXPECT_LE(area, silhouette * 1.001f);
  }
}

}  // namespace
