#include "platform/window/mesh_data.h"

#include <algorithm>
#include <cmath>

namespace Runtime::Window {

namespace {

class Builder {
 public:
  std::uint32_t Vertex(Vector3 p, Vector3 n, float end = 0) {
    data.vertices.push_back({p, n.Normalized(), end});
    return static_cast<std::uint32_t>(data.vertices.size() - 1);
  }
  // Orients the triangle from its vertices' normals (see the winding note in the header);
  // degenerate triangles are dropped.
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Judged on the capsule's shape (identity for the other meshes): its equator band has no
    // area before the halves are pulled apart.
    const auto& v = data.vertices;
    Vector3 pa = ShapeCapsuleVertex(v[a], 1, 1), pb = ShapeCapsuleVertex(v[b], 1, 1);
    Vector3 pc = ShapeCapsuleVertex(v[c], 1, 1);
    Vector3 cross = Vector3::Cross(pb - pa, pc - pa);
    if (cross.SqrMagnitude() < 1e-14f) return;
    Vector3 outward = v[a].normal + v[b].normal + v[c].normal;
    if (Vector3::Dot(cross, outward) > 0) std::swap(b, c);
    data.indices.insert(data.indices.end(), {a, b, c});
  }
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Triangle(a, b, c);
    Triangle(a, c, d);
  }
  MeshData data;
};

void Box(Builder& m) {
  const Vector3 axes[3] = {Vector3::Right(), Vector3::Up(), Vector3::Forward()};
  for (int a = 0; a < 3; ++a)
    for (float sign : {1.0f, -1.0f}) {
      Vector3 n = axes[a] * sign, u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
      auto corner = [&](float su, float sv) { return m.Vertex((n + u * su + v * sv) * 0.5f, n); };
      m.Quad(corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1));
    }
}

// Rings from the top pole (stack 0) to the bottom; `capsule` doubles the equator ring so the
// halves can be pulled apart.
void Sphere(Builder& m, float radius, int stacks, int slices, bool capsule) {
  std::vector<std::vector<std::uint32_t>> rings;
  for (int i = 0; i <= stacks; ++i) {
    float phi = kPi * static_cast<float>(i) / static_cast<float>(stacks);
    int copies = capsule && i == stacks / 2 ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      float end =
          !capsule ? 0.0f : (i < stacks / 2 || (i == stacks / 2 && copy == 0) ? 1.0f : -1.0f);
      std::vector<std::uint32_t> ring;
      for (int j = 0; j <= slices; ++j) {
        float theta = 2 * kPi * static_cast<float>(j) / static_cast<float>(slices);
        Vector3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
        ring.push_back(m.Vertex(n * radius, n, end));
      }
      rings.push_back(std::move(ring));
    }
  }
  for (std::size_t i = 0; i + 1 < rings.size(); ++i)
    for (int j = 0; j < slices; ++j)
      m.Quad(rings[i][j], rings[i][j + 1], rings[i + 1][j + 1], rings[i + 1][j]);
}

void Cylinder(Builder& m, int slices) {
  std::vector<std::uint32_t> top, bottom;
  for (int j = 0; j <= slices; ++j) {
    float theta = 2 * kPi * static_cast<float>(j) / static_cast<float>(slices);
    Vector3 n{std::cos(theta), 0, std::sin(theta)};
    top.push_back(m.Vertex(n * 0.5f + Vector3{0, 1, 0}, n));
    bottom.push_back(m.Vertex(n * 0.5f - Vector3{0, 1, 0}, n));
  }
  for (int j = 0; j < slices; ++j) m.Quad(top[j], top[j + 1], bottom[j + 1], bottom[j]);
  for (float y : {1.0f, -1.0f}) {
    Vector3 n{0, y, 0};
    std::uint32_t center = m.Vertex(n, n);
    std::vector<std::uint32_t> rim;
    for (int j = 0; j <= slices; ++j) {
      float theta = 2 * kPi * static_cast<float>(j) / static_cast<float>(slices);
      rim.push_back(m.Vertex({std::cos(theta) * 0.5f, y, std::sin(theta) * 0.5f}, n));
    }
    for (int j = 0; j < slices; ++j) m.Triangle(center, rim[j], rim[j + 1]);
  }
}

void Flat(Builder& m, Vector3 u, Vector3 v, Vector3 n, float half) {
  auto corner = [&](float su, float sv) { return m.Vertex((u * su + v * sv) * half, n); };
  m.Quad(corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1));
}

}  // namespace

MeshData BuildMesh(Render::MeshKind kind, MeshDetail detail) {
  // Segments: {full, coarse, tiny}.
  auto pick = [detail](int full, int coarse, int tiny) {
    return detail == MeshDetail::Full ? full : detail == MeshDetail::Coarse ? coarse : tiny;
  };
  Builder m;
  switch (kind) {
    case Render::MeshKind::Cube:
      Box(m);
      break;
    case Render::MeshKind::Sphere:
      Sphere(m, 0.5f, pick(8, 6, 4), pick(12, 8, 8), false);
      break;
    case Render::MeshKind::Capsule:
      Sphere(m, 1.0f, pick(6, 4, 2), pick(8, 8, 4), true);
      break;
    case Render::MeshKind::Cylinder:
      Cylinder(m, pick(16, 8, 4));
      break;
    case Render::MeshKind::Quad:
      Flat(m, Vector3::Right(), Vector3::Up(), Vector3::Back(), 0.5f);
      break;
    case Render::MeshKind::Plane:
      Flat(m, Vector3::Right(), Vector3::Forward(), Vector3::Up(), 5.0f);
      break;
  }
  return std::move(m.data);
}

float CoverScale(Render::MeshKind kind, MeshDetail detail) {
  if (kind != Render::MeshKind::Sphere || detail == MeshDetail::Full) return 1;
  // The nearest face plane to the centre, over the mesh's triangles.
  auto inner = [kind](MeshDetail d) {
    const MeshData m = BuildMesh(kind, d);
    float nearest = 1e9f;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      const Vector3 a = m.vertices[m.indices[i]].position;
      const Vector3 n = Vector3::Cross(m.vertices[m.indices[i + 1]].position - a,
                                       m.vertices[m.indices[i + 2]].position - a);
      if (n.SqrMagnitude() > 0)
        nearest = std::min(nearest, std::abs(Vector3::Dot(n.Normalized(), a)));
    }
    return nearest;
  };
  return inner(MeshDetail::Full) / inner(detail);
}

int CapsuleOutline(const Matrix4x4& model, float radius, float halfLength, Vector3 view,
                   int capSegments, OutlineVertex out[kMostOutlineVertices]) {
  const int caps = std::clamp(capSegments, 2, 8);
  const Vector3 center{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
  const Vector3 half = Vector3{model.at(0, 1), model.at(1, 1), model.at(2, 1)} * halfLength;
  // The axis as the viewer sees it; one pointing at the viewer shows as the end's disc.
  Vector3 along = half - view * Vector3::Dot(half, view);
  if (along.SqrMagnitude() < 1e-12f) {
    along = Vector3::Cross(view, std::fabs(view.y) < 0.9f ? Vector3::Up() : Vector3::Right());
  }
  along = along.Normalized();
  const Vector3 across = Vector3::Cross(view, along);
  // How far the rim's normals slant from facing the viewer (1 would be 45 degrees).
  constexpr float kRimSlant = 1.5f;
  // Round each end from one side to the other: end 0 at +half facing `along`, end 1 opposite.
  OutlineVertex ring[2 * 9];
  int n = 0;
  for (int end = 0; end < 2; ++end) {
    const Vector3 at = end == 0 ? center + half : center - half;
    const float sign = end == 0 ? 1.0f : -1.0f;
    for (int i = 0; i <= caps; ++i) {
      const float a = kPi * (0.5f - static_cast<float>(i) / static_cast<float>(caps));
      const Vector3 dir = along * (sign * std::cos(a)) + across * (sign * std::sin(a));
      ring[n++] = {at + dir * radius, (dir * kRimSlant - view).Normalized()};
    }
  }
  int count = 0;
  auto triangle = [&](int a, int b, int c) {
    const Vector3 cross =
        Vector3::Cross(ring[b].position - ring[a].position, ring[c].position - ring[a].position);
    if (Vector3::Dot(cross, view) < 0) std::swap(b, c);
    out[count++] = ring[a], out[count++] = ring[b], out[count++] = ring[c];
  };
  // The sides (split along a diagonal through the centre), then a fan round each end.
  const int last = caps, first1 = caps + 1, last1 = 2 * caps + 1;
  triangle(0, last, first1);
  triangle(0, first1, last1);
  for (int i = 1; i < caps; ++i) {
    triangle(0, i, i + 1);
    triangle(first1, first1 + i, first1 + i + 1);
  }
  return count;
}

}  // namespace Runtime::Window
