#pragma once
// What one frame draws, gathered from the engine's RenderRegistry without touching OpenGL: the
// renderer turns the list into a few instanced draw calls, and tests read it headless.
//
// Sources:
//   MeshRenderer      its built-in mesh at its object's placement, in its material's main
//                     colour; shader "Unlit" (or any name containing it) skips the lighting.
//                     A Decal turns a Quad into a flat shape; a Symbol adds one on the top face.
//                     The material float "_Surface" paints a floor pattern (1 boards, 2 tiles).
//   CharacterRenderer a person of capsules, from its puppet's limbs or its animator's pose,
//                     with a hair cap and, for a Symbol, a badge above the head.
//   RoomWalls         four low walls with a light cap round the floor rectangle.
//   LineRenderer      a camera-facing ribbon `Width` wide with round joins, coloured along its
//                     gradient times its material's main colour, cut by its Pattern; rebuilt
//                     only when the line, its tint or the camera changed.
//   ParticleSystem    one camera-facing billboard per live particle: a soft disc, or spinning
//                     many-coloured confetti when the material float "_Shape" is 1.
//   SpillEmitter      its drops as soft discs where the object tipped.
// Anything with a colour alpha below 1 is drawn blended after the opaque meshes, farthest
// first; decals after that, lowest first, so a symbol lies on its ring.

#include <cstdint>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/camera_projection.h"
#include "platform/render/decal.h"
#include "platform/render/mesh_kind.h"
#include "platform/render/polyline.h"

namespace Runtime {
class CharacterRenderer;
class LineRenderer;
}  // namespace Runtime

namespace Runtime::Window {

struct MeshDraw {
  Render::MeshKind mesh = Render::MeshKind::Cube;
  Matrix4x4 model;
  Color color = Color::White();
  bool lit = true;
  bool castsShadow = true;
  Render::Decal decal = Render::Decal::None;  // Quad only: drawn as this shape
  int surface = 0;                            // 0 plain, 1 boards, 2 tiles
  // Capsules only: radius and half the length of the straight part, before `model`. The
  // built-in capsule (diameter 1, height 2) is {0.5, 0.5}.
  float capsuleRadius = 0.5f;
  float capsuleHalfLength = 0.5f;
  // Capsules only, placed without scale: where it covers a few pixels it may be drawn as its
  // outline facing the eye (a limb; not a head, whose face must cross the hair cap over it).
  bool outlineWhenSmall = false;
  float depth = 0;  // distance along the camera's forward axis, for sorting blended draws
  int order = 0;    // decals: ties in height keep the order they were gathered in
  // Opaque scenery that has not moved or changed for a few frames: the renderer keeps it on the
  // graphics card until SceneDrawList::staticKey changes.
  bool still = false;
  // Identifies a moving draw from frame to frame (a person's limb), so the renderer can hold
  // its mesh detail near a step; 0 for draws that need none.
  std::uintptr_t key = 0;
};

// Shapes of the coloured triangles (ColorVertex::shape).
enum class ColorShape : int { Flat = 0, Round = 1, Soft = 2 };

struct ColorVertex {
  Vector3 position;
  Color color;
  // Ribbons: distance along the line in widths and 0..1 across (for the pattern);
  // billboards: 0..1 across the quad.
  Vector2 uv;
  // -1..1 across a round piece (joins, discs); unused by flat pieces.
  Vector2 mask;
  float shape = 0;     // ColorShape
  float pattern = -1;  // a ribbon's Render::LinePattern; -1 for everything else
};

struct SceneDrawList {
  bool hasCamera = false;
  Render::CameraProjection camera;
  std::vector<MeshDraw> opaque;  // still draws first, then the moving ones
  // Shadows whose casters are drawn otherwise: a seated person's shadow comes from a pose held
  // while the person only sways (a few centimetres), so that it joins the still casters instead
  // of being drawn again every frame. Still ones first, like opaque; not drawn lit.
  std::vector<MeshDraw> shadowCasters;
  // Changes whenever the set of still draws or anything about them changes.
  std::uint64_t staticKey = 0;
  // Changes whenever the still draws of `opaque` change (not only the still shadow casters, as
  // when a guest waves): what the still meshes built from them depend on.
  std::uint64_t stillMeshKey = 0;
  std::vector<MeshDraw> blended;  // farthest first
  std::vector<MeshDraw> decals;   // Quads, lowest first
  // Triangle lists, three vertices each, in world space.
  std::vector<ColorVertex> lines;
  std::vector<ColorVertex> particles;
  // What the shadow map must cover: every opaque draw.
  Vector3 boundsMin, boundsMax;
  bool hasBounds = false;

  // Empties the list and keeps its storage.
  void Clear();
};

// Gathers frames into a list it is given, reusing that list's storage and the line ribbons of
// earlier frames, so a steady frame allocates nothing.
class SceneCollector {
 public:
  SceneCollector();
  ~SceneCollector();
  SceneCollector(const SceneCollector&) = delete;
  SceneCollector& operator=(const SceneCollector&) = delete;

  // Everything registered in the engine's RenderRegistry, seen by Camera::main() at a viewport
  // of width x height pixels. Without a camera (or with a zero-sized viewport) the list is empty
  // and hasCamera is false.
  void Collect(Engine& engine, int width, int height, SceneDrawList& out);
  // Ribbons rebuilt since this collector was made (a line that did not change is not).
  long long ribbonsBuilt() const { return ribbonsBuilt_; }

 private:
  struct Ribbon;
  struct Tracked;
  struct HeldPose;
  Ribbon& RibbonOf(const LineRenderer* line);
  HeldPose& HeldPoseOf(const CharacterRenderer* character);
  void CollectAnimated(SceneDrawList& list, CharacterRenderer& c);
  // `caster`: one of shadowCasters, whose changes count apart (stillMeshKey ignores them);
  // `retaken`: its held pose was taken again soon after the time before (a wave), and it waits
  // longer before it counts as still.
  bool TrackStill(std::uintptr_t key, const MeshDraw& d, bool caster = false, bool retaken = false);
  std::vector<Ribbon> ribbons_;
  std::vector<HeldPose> heldPoses_;
  std::vector<Tracked> tracked_;  // sorted by source
  std::vector<Tracked> trackedNext_;
  long long ribbonsBuilt_ = 0;
  std::uint64_t changes_ = 0, casterChanges_ = 0;
  std::size_t stillBefore_ = 0, stillKept_ = 0, stillNow_ = 0;
};

// One frame's list (tests and tools; the renderer keeps a SceneCollector).
SceneDrawList CollectScene(Engine& engine, int width, int height);

// The camera-facing ribbon of a line: a quad per segment and a round piece at each inner point
// so bends are round. Lines with fewer than two points, zero width or only coincident points add
// nothing. The pattern is cut by the shader from the vertices' uv.
void AppendLineRibbon(const Render::Polyline& line, Color tint, Vector3 cameraPosition,
                      Render::LinePattern pattern, std::vector<ColorVertex>& out);

// A square of side `size` centred on `center`, spanned by the camera's right and up axes.
void AppendBillboard(Vector3 center, float size, Color color, Vector3 cameraRight, Vector3 cameraUp,
                     ColorShape shape, std::vector<ColorVertex>& out);

// The rotation that turns +y onto `direction` (any unit direction, including -y).
Quaternion RotationFromUp(Vector3 direction);

// Whether a pattern shows ink at `along` widths from the line's start, on its centre line (the
// shader's rule; round joins are only added where it does).
bool PatternInkAt(Render::LinePattern pattern, float along);

}  // namespace Runtime::Window
