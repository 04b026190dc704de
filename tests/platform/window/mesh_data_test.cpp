#include "platform/window/mesh_data.h"

#include <gtest/gtest.h>

#include <cmath>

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

Vector3 Placed(const MeshVertex& v, MeshKind kind) {
  return kind == MeshKind::Capsule ? ShapeCapsuleVertex(v, 0.5f, 0.5f) : v.position;
}

TEST_P(BuiltInMesh, HasItsDocumentedSizeOutwardNormalsAndFrontFacesThatCullCorrectly) {
  const MeshCase& c = GetParam();
  MeshData m = BuildMesh(c.kind, c.detail);
  ASSERT_FALSE(m.indices.empty());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const MeshVertex& v : m.vertices) {
    Vector3 p = Placed(v, c.kind);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    EXPECT_NEAR(v.normal.Magnitude(), 1.0f, 1e-4f);
    if (c.closed) {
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
      return std::string(Render::MeshKindName(info.param.kind)) +
             (info.param.detail == MeshDetail::Coarse ? "Coarse"
              : info.param.detail == MeshDetail::Tiny ? "Tiny"
                                                      : "");
    });

}  // namespace
