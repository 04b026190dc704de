#pragma once
// What one frame draws, gathered from the scene without touching OpenGL: the renderer turns the
// list into draw calls, and tests read it headless.
//
// Sources:
//   MeshRenderer   its built-in mesh at its object's placement, in its material's main colour;
//                  shader "Unlit" (or any name containing it) skips the lighting.
//   RagdollPuppet  one capsule per limb, from the limb's joint to its bone's tail with the
//                  bone's radius (the shapes the physics simulates). Head and hands in skin
//                  tone, trousers dark; the shirt takes the main colour of a MeshRenderer on the
//                  puppet's own object when there is one (that renderer is not drawn as a mesh:
//                  it only dresses the puppet), else white.
//   LineRenderer   a ribbon of quads facing the camera, `Width` wide, coloured along its
//                  gradient times its material's main colour.
//   ParticleSystem one round camera-facing billboard per live particle, coloured by the effect
//                  times its renderer material's main colour.
// Anything with a colour alpha below 1 is drawn blended after the opaque meshes, farthest
// first.

#include <vector>

#include "platform/core/engine.h"
#include "platform/render/camera_projection.h"
#include "platform/render/mesh_kind.h"
#include "platform/render/polyline.h"

namespace Runtime::Window {

struct MeshDraw {
  Render::MeshKind mesh = Render::MeshKind::Cube;
  Matrix4x4 model;
  Color color = Color::White();
  bool lit = true;
  // Capsules only: radius and half the length of the straight part, before `model`. The
  // built-in capsule (diameter 1, height 2) is {0.5, 0.5}.
  float capsuleRadius = 0.5f;
  float capsuleHalfLength = 0.5f;
  float depth = 0;  // distance along the camera's forward axis, for sorting blended draws
};

struct ColorVertex {
  Vector3 position;
  Color color;
  Vector2 uv;  // billboards: 0..1 across the quad (drawn as a disc); ribbons: (0.5, 0.5)
};

struct SceneDrawList {
  bool hasCamera = false;
  Render::CameraProjection camera;
  std::vector<MeshDraw> opaque;
  std::vector<MeshDraw> blended;  // farthest first
  // Triangle lists, three vertices each, blended, in world space.
  std::vector<ColorVertex> lines;
  std::vector<ColorVertex> particles;
};

// Everything active and enabled in the engine's scenes, seen by Camera::main() at a viewport of
// width x height pixels. Without a camera (or with a zero-sized viewport) the list is empty and
// hasCamera is false.
SceneDrawList CollectScene(Engine& engine, int width, int height);

// The camera-facing ribbon of a line: two triangles per segment, the points joined by mitres
// (limited to twice the width). Lines with fewer than two points, zero width or only
// coincident points add nothing.
void AppendLineRibbon(const Render::Polyline& line, Color tint, Vector3 cameraPosition,
                      std::vector<ColorVertex>& out);

// A square of side `size` centred on `center`, spanned by the camera's right and up axes.
void AppendBillboard(Vector3 center, float size, Color color, Vector3 cameraRight, Vector3 cameraUp,
                     std::vector<ColorVertex>& out);

// The rotation that turns +y onto `direction` (any unit direction, including -y).
Quaternion RotationFromUp(Vector3 direction);

}  // namespace Runtime::Window
