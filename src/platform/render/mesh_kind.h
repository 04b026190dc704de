#pragma once
// The built-in meshes a mesh renderer can draw. Each is centred on its object's origin:
// Cube 1 x 1 x 1; Sphere diameter 1; Capsule diameter 1, height 2 along y; Cylinder diameter 1,
// height 2 along y; Quad 1 x 1 in the xy plane facing -z; Plane 10 x 10 in the xz plane
// facing +y.

#include <optional>
#include <string_view>

namespace Runtime::Render {

enum class MeshKind { Cube, Sphere, Capsule, Cylinder, Quad, Plane };

constexpr std::string_view MeshKindName(MeshKind k) {
  switch (k) {
    case MeshKind::Cube:
      return "Cube";
    case MeshKind::Sphere:
      return "Sphere";
    case MeshKind::Capsule:
      return "Capsule";
    case MeshKind::Cylinder:
      return "Cylinder";
    case MeshKind::Quad:
      return "Quad";
    case MeshKind::Plane:
      return "Plane";
  }
  return "Cube";
}

// Parses a name as written in scene files ("Cube", "Sphere", ...); none for anything else.
constexpr std::optional<MeshKind> MeshKindFromName(std::string_view name) {
  for (MeshKind k : {MeshKind::Cube, MeshKind::Sphere, MeshKind::Capsule, MeshKind::Cylinder,
                     MeshKind::Quad, MeshKind::Plane})
    if (MeshKindName(k) == name) return k;
  return std::nullopt;
}

}  // namespace Runtime::Render
