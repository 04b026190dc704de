#pragma once
// Vertex data of the built-in meshes (sizes as in platform/render/mesh_kind.h), ready to upload.
//
// Winding: the world is left-handed (x right, y up, z forward) and the camera keeps screen
// right and up, so a triangle is counter-clockwise on screen (OpenGL's front face) when
// cross(b - a, c - a) points AWAY from the viewer, into the solid. Every triangle here is wound
// that way, so back faces can be culled.
//
// The capsule is a unit sphere cut at its equator: vertices of the upper half carry
// capsuleEnd = +1, of the lower half -1, and the vertex shader places them at
// position * radius + (0, capsuleEnd * halfLength, 0), so one mesh draws capsules of any
// proportions without stretching the caps. Other meshes carry capsuleEnd = 0.

#include <cstdint>
#include <vector>

#include "platform/math/math.h"
#include "platform/render/mesh_kind.h"

namespace Runtime::Window {

struct MeshVertex {
  Vector3 position;
  Vector3 normal;  // unit length, outward
  float capsuleEnd = 0;
};

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // triangle list
};

// Coarse and tiny meshes are for shapes that cover a few pixels: fewer segments round the curved
// kinds (capsule, sphere, cylinder), the same mesh for the flat ones. Their normals stay those of
// the round shape, so the shading stays smooth where the outline has corners.
enum class MeshDetail { Full, Coarse, Tiny };

MeshData BuildMesh(Render::MeshKind kind, MeshDetail detail = MeshDetail::Full);

// What a sphere's coarser mesh is grown by so that its faces lie no nearer the centre than the
// full mesh's do: fewer segments cut deeper chords, and a coarse hair cap would let the head it
// covers show through. 1 for the other kinds and for the full detail.
float CoverScale(Render::MeshKind kind, MeshDetail detail);

// A capsule vertex where the shader puts it.
inline Vector3 ShapeCapsuleVertex(const MeshVertex& v, float radius, float halfLength) {
  return v.position * radius + Vector3{0, v.capsuleEnd * halfLength, 0};
}

// A capsule seen from afar, as its outline across `view` (a unit direction from the viewer, or
// the way light travels): the straight sides, and `capSegments` (2 to 8) segments round each end.
// Where a capsule covers a few pixels this draws the same silhouette as its mesh with a fraction
// of the triangles, and none of them face away. Every corner lies on the capsule's surface, so
// the outline stays inside the capsule's box. The normals (outward, unit) turn from facing the
// viewer along the middle to slanting across the capsule at the rim, so that the flat outline
// shades as a round limb. `model` places the capsule (radius and half length before it) as a
// capsule draw's does, without scale. Writes 6 * capSegments vertices as a triangle list, wound
// as the meshes are (front faces towards the viewer); returns their number.
struct OutlineVertex {
  Vector3 position;
  Vector3 normal;
};
constexpr int kMostOutlineVertices = 48;
int CapsuleOutline(const Matrix4x4& model, float radius, float halfLength, Vector3 view,
                   int capSegments, OutlineVertex out[kMostOutlineVertices]);

}  // namespace Runtime::Window
