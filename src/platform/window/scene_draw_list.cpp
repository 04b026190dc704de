#include "platform/window/scene_draw_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "platform/components/animator.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/log.h"

namespace Runtime::Window {

namespace {

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float Depth(const Render::CameraProjection& cam, Vector3 p) {
  return Vector3::Dot(p - cam.Position(), cam.Forward());
}

Vector3 Column(const Matrix4x4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

Matrix4x4 FromColumns(Vector3 x, Vector3 y, Vector3 z, Vector3 position) {
  Matrix4x4 m;
  const Vector3 cols[4] = {x, y, z, position};
  for (int c = 0; c < 4; ++c) {
    m.at(0, c) = cols[c].x;
    m.at(1, c) = cols[c].y;
    m.at(2, c) = cols[c].z;
  }
  return m;
}

// How far a built-in mesh reaches from its origin, in its own units.
float Reach(Render::MeshKind k) {
  switch (k) {
    case Render::MeshKind::Plane:
      return 7.1f;
    case Render::MeshKind::Capsule:
    case Render::MeshKind::Cylinder:
      return 1.2f;
    default:
      return 0.9f;
  }
}

void Grow(SceneDrawList& list, Vector3 center, float radius) {
  const Vector3 r{radius, radius, radius};
  if (!list.hasBounds) {
    list.boundsMin = center - r;
    list.boundsMax = center + r;
    list.hasBounds = true;
    return;
  }
  Vector3& lo = list.boundsMin;
  Vector3& hi = list.boundsMax;
  lo = {std::min(lo.x, center.x - radius), std::min(lo.y, center.y - radius),
        std::min(lo.z, center.z - radius)};
  hi = {std::max(hi.x, center.x + radius), std::max(hi.y, center.y + radius),
        std::max(hi.z, center.z + radius)};
}

void Add(SceneDrawList& list, MeshDraw d) {
  Vector3 center = Column(d.model, 3);
  d.depth = Depth(list.camera, center);
  if (d.decal != Render::Decal::None) {
    d.order = static_cast<int>(list.decals.size());
    list.decals.push_back(d);
    return;
  }
  if (d.color.a < 1.0f) {
    list.blended.push_back(d);
    return;
  }
  const float scale = std::max({Column(d.model, 0).Magnitude(), Column(d.model, 1).Magnitude(),
                                Column(d.model, 2).Magnitude()});
  const float reach = d.mesh == Render::MeshKind::Capsule ? d.capsuleRadius + d.capsuleHalfLength
                                                          : Reach(d.mesh) * scale;
  Grow(list, center, reach);
  list.opaque.push_back(d);
}

// A flat shape lying on a plane through `center`, spanned by `x` and `y` (full side lengths).
void AddDecal(SceneDrawList& list, Render::Decal shape, Vector3 center, Vector3 x, Vector3 y,
              Color color) {
  MeshDraw d;
  d.mesh = Render::MeshKind::Quad;
  d.decal = shape;
  d.lit = false;
  d.castsShadow = false;
  d.color = color;
  Vector3 n = Vector3::Cross(x, y).Normalized() * 0.01f;
  d.model = FromColumns(x, y, n, center);
  Add(list, d);
}

void AddSymbolOn(SceneDrawList& list, const MeshRenderer& r, const Matrix4x4& model) {
  // The face the symbol lies on, in the mesh's own units: centre and two half axes.
  Vector3 c, u, v;
  switch (r.Mesh) {
    case Render::MeshKind::Quad:
      c = {0, 0, 0}, u = {1, 0, 0}, v = {0, 1, 0};
      break;
    case Render::MeshKind::Cube:
      c = {0, 0.5f, 0}, u = {1, 0, 0}, v = {0, 0, 1};
      break;
    case Render::MeshKind::Cylinder:
      c = {0, 1.0f, 0}, u = {1, 0, 0}, v = {0, 0, 1};
      break;
    default:
      return;
  }
  Vector3 center = model.MultiplyPoint3x4(c);
  Vector3 x = model.MultiplyVector(u) * 0.55f, y = model.MultiplyVector(v) * 0.55f;
  // Lifted a little off the face (and off a ring lying on the same spot), along the face normal.
  Vector3 n = Vector3::Cross(x, y).Normalized();
  if (n.y < 0) n = n * -1.0f;
  AddDecal(list, r.Symbol, center + n * 0.004f, x, y, r.SymbolColor);
}

template <class Track>
void CollectMesh(SceneDrawList& list, MeshRenderer& r, Track&& track) {
  static const int surfaceId = Render::PropertyToID("_Surface");
  const auto& m = r.material();
  MeshDraw d;
  d.mesh = r.Mesh;
  d.model = r.transform()->localToWorldMatrix();
  d.color = m ? m->GetColor() : Color::White();
  d.lit = !m || m->Shader().find("Unlit") == std::string::npos;
  d.castsShadow = r.CastShadows;
  d.surface = m && m->HasFloat(surfaceId) ? static_cast<int>(m->GetFloat(surfaceId)) : 0;
  if (r.Mesh == Render::MeshKind::Quad && r.Decal != Render::Decal::None) {
    d.decal = r.Decal;
    d.castsShadow = false;
  }
  d.still = track(reinterpret_cast<std::uintptr_t>(&r), d);
  Add(list, d);
  if (r.Symbol != Render::Decal::None) AddSymbolOn(list, r, d.model);
}

Color LimbColor(Humanoid::Bone b, const CharacterRenderer& c) {
  using B = Humanoid::Bone;
  switch (b) {
    case B::Head:
    case B::LowerArmL:
    case B::LowerArmR:
      return c.Skin;
    case B::Spine:
      return c.Accent;
    case B::UpperArmL:
    case B::UpperArmR:
      return c.Shirt;
    default:
      return c.Trousers;
  }
}

// The hair cap's centre (behind the head's tail) and half sizes, in head radii.
constexpr float kHairLift = 0.0f, kHairBack = 0.3f;
constexpr float kHairWide = 1.25f, kHairTall = 1.3f, kHairDeep = 1.1f;

// A limb's capsule and, for the head, its hair cap, as drawn; the number of draws written.
int LimbDraws(Humanoid::Bone bone, const Humanoid::BoneTransform& t, const CharacterRenderer& c,
              MeshDraw out[2]) {
  // Keys inside the component, one per limb draw, as the walls have.
  static_assert(sizeof(CharacterRenderer) > 2 * Humanoid::kBoneCount);
  const std::uintptr_t key =
      reinterpret_cast<std::uintptr_t>(&c) + 2 * static_cast<std::uintptr_t>(bone);
  Vector3 tail = Humanoid::TailOf(bone, t);
  Vector3 axis = tail - t.position;
  float length = axis.Magnitude();
  Vector3 mid = (t.position + tail) * 0.5f;
  MeshDraw& d = out[0];
  d = MeshDraw{};
  d.mesh = Render::MeshKind::Capsule;
  d.model = Matrix4x4::TRS(mid, length > 1e-6f ? RotationFromUp(axis / length) : Quaternion{},
                           Vector3::One());
  d.capsuleRadius = Humanoid::Def(bone).radius;
  d.capsuleHalfLength = length * 0.5f;
  d.color = LimbColor(bone, c);
  d.key = key;
  d.outlineWhenSmall = bone != Humanoid::Bone::Head;
  if (bone != Humanoid::Bone::Head) return 1;
  // Hair: an egg-shaped cap in the head's own frame (up along the bone, the face forward), set
  // back so it covers the crown and the back of the head to about the ears while the
  // face stays in front of it. Sized against the sphere mesh's facets, not its round ideal.
  const float r = Humanoid::Def(bone).radius;
  MeshDraw& hair = out[1];
  hair = MeshDraw{};
  hair.mesh = Render::MeshKind::Sphere;
  hair.model = Matrix4x4::TRS(tail + t.rotation * Vector3{0, kHairLift * r, -kHairBack * r},
                              t.rotation, Vector3{kHairWide, kHairTall, kHairDeep} * (2 * r));
  hair.color = c.Hair;
  hair.key = key + 1;
  return 2;
}

void AddLimb(SceneDrawList& list, Humanoid::Bone bone, const Humanoid::BoneTransform& t,
             const CharacterRenderer& c, bool castsShadow = true) {
  MeshDraw draws[2];
  const int n = LimbDraws(bone, t, c, draws);
  for (int i = 0; i < n; ++i) {
    draws[i].castsShadow = castsShadow;
    Add(list, draws[i]);
  }
}

// A badge above the head that faces the camera: the symbol on a white disc. It is lifted along
// the view's up as well as the world's, so a steep camera (portrait) does not set it on the head.
void AddBadge(SceneDrawList& list, const CharacterRenderer& c, Vector3 headTop) {
  if (c.Symbol == Render::Decal::None) return;
  Vector3 at = headTop + Vector3{0, 0.1f, 0} + list.camera.Up() * 0.32f;
  Vector3 x = list.camera.Right() * 0.36f, y = list.camera.Up() * 0.36f;
  AddDecal(list, Render::Decal::Disc, at, x, y, Color{1, 1, 1, 1});
  AddDecal(list, c.Symbol, at - list.camera.Forward() * 0.01f, x * 0.7f, y * 0.7f, c.Accent);
}

// A person simulated as a ragdoll: its limbs as they lie.
void CollectPuppet(SceneDrawList& list, CharacterRenderer& c, RagdollPuppet& puppet) {
  using Humanoid::Bone;
  Vector3 headTop;
  bool any = false;
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i) {
    const auto bone = static_cast<Bone>(i);
    GameObject* limb = puppet.Limb(bone);
    if (!limb || !limb->activeInHierarchy()) continue;
    Humanoid::BoneTransform t{limb->transform()->position(), limb->transform()->rotation()};
    AddLimb(list, bone, t, c);
    if (bone == Bone::Head) headTop = Humanoid::TailOf(bone, t), any = true;
  }
  if (any) AddBadge(list, c, headTop);
}

template <class Track>
void CollectWalls(SceneDrawList& list, RoomWalls& w, Track&& track) {
  const Vector2 size = w.FloorSize();
  if (!(size.x > 0) || !(size.y > 0) || !(w.Height > 0) || !(w.Thickness > 0)) return;
  const auto& m = w.Material ? w.Material->Material() : nullptr;
  const Color color = m ? m->GetColor() : Color{0.93f, 0.88f, 0.8f, 1};
  const Color cap{std::min(1.0f, color.r * 1.12f + 0.06f), std::min(1.0f, color.g * 1.12f + 0.06f),
                  std::min(1.0f, color.b * 1.12f + 0.06f), 1};
  const Transform& t = *w.transform();
  // Only the yaw turns the room; a tilted floor still gets upright walls.
  Vector3 fwd = t.rotation() * Vector3::Forward();
  fwd.y = 0;
  const float angle = fwd.SqrMagnitude() > 1e-8f ? std::atan2(fwd.x, fwd.z) : 0.0f;
  const Quaternion rot = Quaternion::Euler(0, angle * 180.0f / kPi, 0);
  const Vector3 c = t.position();
  const float hx = size.x * 0.5f, hz = size.y * 0.5f, th = w.Thickness, h = w.Height;
  struct Piece {
    Vector3 center, size;
  };
  // Keys for the eight pieces: addresses inside the component, which no other drawable has.
  static_assert(sizeof(RoomWalls) > 8);
  std::uintptr_t key = reinterpret_cast<std::uintptr_t>(&w);
  const Piece pieces[4] = {{{0, 0, hz + th * 0.5f}, {size.x + 2 * th, h, th}},
                           {{0, 0, -hz - th * 0.5f}, {size.x + 2 * th, h, th}},
                           {{hx + th * 0.5f, 0, 0}, {th, h, size.y}},
                           {{-hx - th * 0.5f, 0, 0}, {th, h, size.y}}};
  for (const Piece& p : pieces) {
    MeshDraw body;
    body.mesh = Render::MeshKind::Cube;
    body.color = color;
    body.model = Matrix4x4::TRS(c + rot * (p.center + Vector3{0, h * 0.5f, 0}), rot, p.size);
    body.still = track(key++, body);
    Add(list, body);
    MeshDraw top = body;
    top.color = cap;
    top.model = Matrix4x4::TRS(c + rot * (p.center + Vector3{0, h + 0.03f, 0}), rot,
                               Vector3{p.size.x + 0.04f, 0.06f, p.size.z + 0.04f});
    top.still = track(key++, top);
    Add(list, top);
  }
}

// Confetti colours: bright and unlike the calm floor.
constexpr Color kConfetti[] = {{0.98f, 0.36f, 0.42f, 1}, {1.0f, 0.8f, 0.2f, 1},
                               {0.3f, 0.75f, 1.0f, 1},   {0.45f, 0.9f, 0.45f, 1},
                               {0.85f, 0.5f, 1.0f, 1},   {1, 1, 1, 1}};

void CollectParticles(SceneDrawList& list, ParticleSystem& ps) {
  static const int shapeId = Render::PropertyToID("_Shape");
  const Render::ParticleEffectData& fx = ps.effect();
  if (fx.Particles().empty()) return;
  const auto& mat = fx.renderer.material;
  Color tint = mat ? mat->GetColor() : Color::White();
  const bool confetti = mat && mat->HasFloat(shapeId) && mat->GetFloat(shapeId) == 1.0f;
  const Transform& t = *ps.transform();
  Vector3 s = t.lossyScale();
  float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  std::size_t index = 0;
  for (const Render::Particle& p : fx.Particles()) {
    ++index;
    Color c = Multiply(fx.ColorOf(p), tint);
    if (c.a <= 0.0f || p.size <= 0.0f) continue;
    Vector3 at = t.TransformPoint(p.position);
    if (!confetti) {
      AppendBillboard(at, p.size * scale, c, list.camera.Right(), list.camera.Up(),
                      ColorShape::Soft, list.particles);
      continue;
    }
    // Each piece spins about the view axis at its own rate and keeps its own colour.
    Color k = kConfetti[index % std::size(kConfetti)];
    k.a = c.a;
    const float spin = p.age * (4.0f + static_cast<float>(index % 5)) + static_cast<float>(index);
    const float cs = std::cos(spin), sn = std::sin(spin);
    Vector3 r = list.camera.Right() * cs + list.camera.Up() * sn;
    Vector3 u = (list.camera.Up() * cs - list.camera.Right() * sn) * 0.6f;
    AppendBillboard(at, p.size * scale, k, r, u, ColorShape::Flat, list.particles);
  }
}

void CollectSpill(SceneDrawList& list, const SpillEmitter& s) {
  for (const Render::Particle& p : s.effect().Particles()) {
    Color c = s.effect().ColorOf(p);
    if (c.a <= 0.0f || p.size <= 0.0f) continue;
    AppendBillboard(s.origin() + p.position, p.size, c, list.camera.Right(), list.camera.Up(),
                    ColorShape::Soft, list.particles);
  }
}

// A bad component (a camera with broken lens fields) must not stop the frame; report each
// distinct problem once instead of every frame.
void ReportOnce(const std::exception& e) {
  static std::string last;
  if (last == e.what()) return;
  last = e.what();
  Log::Error(std::string("Renderer: ") + e.what());
}

bool SameKeys(const Render::Gradient& a, const Render::Gradient& b) {
  const auto& ca = a.ColorKeys();
  const auto& cb = b.ColorKeys();
  const auto& aa = a.AlphaKeys();
  const auto& ab = b.AlphaKeys();
  if (ca.size() != cb.size() || aa.size() != ab.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i)
    if (!(ca[i].color == cb[i].color) || ca[i].time != cb[i].time) return false;
  for (std::size_t i = 0; i < aa.size(); ++i)
    if (aa[i].alpha != ab[i].alpha || aa[i].time != ab[i].time) return false;
  return true;
}

}  // namespace

// A line's ribbon and what it was built from, so an unchanged line is not rebuilt.
struct SceneCollector::Ribbon {
  const LineRenderer* owner = nullptr;
  std::vector<Vector3> points;
  Render::Gradient gradient;
  float width = -1;
  Color tint;
  Vector3 camera;
  Render::LinePattern pattern = Render::LinePattern::Solid;
  std::vector<ColorVertex> vertices;
  bool seen = false;
};

// What a tracked draw looked like last frame, and for how many frames it has not changed.
struct SceneCollector::Tracked {
  std::uintptr_t key = 0;
  Matrix4x4 model;
  Color color;
  int flags = 0;
  int stillFrames = 0;
};

namespace {
constexpr int kStillAfterFrames = 3;
// A held pose taken again soon after the time before waits longer before its shadow casters
// count as still: a waving guest's pose is taken again every few frames, and each change back to
// still would draw the still casters' shadow map anew. A pose taken once (a guest who only
// sways, or settles into the chair) does not.
constexpr int kRetakenStillAfterFrames = 45;
int FlagsOf(const MeshDraw& d) {
  return static_cast<int>(d.mesh) | (d.lit ? 1 << 4 : 0) | (d.castsShadow ? 1 << 5 : 0) |
         (static_cast<int>(d.decal) << 6) | (d.surface << 12);
}
}  // namespace

bool SceneCollector::TrackStill(std::uintptr_t key, const MeshDraw& d, bool caster, bool retaken) {
  if (d.decal != Render::Decal::None || d.color.a < 1.0f) return false;
  Tracked now{key, d.model, d.color, FlagsOf(d), 0};
  auto it = std::lower_bound(tracked_.begin(), tracked_.end(), key,
                             [](const Tracked& t, std::uintptr_t k) { return t.key < k; });
  if (it != tracked_.end() && it->key == key && it->flags == now.flags && it->color == d.color &&
      std::memcmp(it->model.m, d.model.m, sizeof d.model.m) == 0)
    now.stillFrames = it->stillFrames + 1;
  const int after = caster && retaken ? kRetakenStillAfterFrames : kStillAfterFrames;
  const bool wasStill = it != tracked_.end() && it->key == key && it->stillFrames >= after;
  const bool still = now.stillFrames >= after;
  if (still != wasStill) ++(caster ? casterChanges_ : changes_);
  if (still && wasStill) ++stillKept_;
  if (still) ++stillNow_;
  trackedNext_.push_back(now);
  return still;
}

// The pose an animated person's shadow is cast from, held until a joint or a limb's end moves
// further than kShadowSlack from it: a seated guest's idle sway stays inside, so its shadow is
// still; a wave leaves it, and the shadow follows the arm until the person is calm again.
struct SceneCollector::HeldPose {
  const CharacterRenderer* owner = nullptr;
  std::array<Humanoid::BoneTransform, Humanoid::kBoneCount> bones{};
  bool valid = false;
  // Frames since the pose was last taken, and whether it was taken again soon after the time
  // before (a wave in progress).
  int sinceTaken = 0;
  bool retakenSoon = false;
  bool seen = false;
};

namespace {
constexpr float kShadowSlack = 0.05f;

bool Within(const std::array<Humanoid::BoneTransform, Humanoid::kBoneCount>& a,
            const std::array<Humanoid::BoneTransform, Humanoid::kBoneCount>& b) {
  constexpr float kSlack2 = kShadowSlack * kShadowSlack;
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i) {
    const auto bone = static_cast<Humanoid::Bone>(i);
    if ((a[i].position - b[i].position).SqrMagnitude() > kSlack2 ||
        (Humanoid::TailOf(bone, a[i]) - Humanoid::TailOf(bone, b[i])).SqrMagnitude() > kSlack2)
      return false;
  }
  return true;
}
}  // namespace

SceneCollector::HeldPose& SceneCollector::HeldPoseOf(const CharacterRenderer* character) {
  for (HeldPose& h : heldPoses_)
    if (h.owner == character) return h;
  for (HeldPose& h : heldPoses_)
    if (!h.owner) {
      h.owner = character;
      h.valid = false;
      return h;
    }
  heldPoses_.emplace_back();
  heldPoses_.back().owner = character;
  return heldPoses_.back();
}

void SceneCollector::CollectAnimated(SceneDrawList& list, CharacterRenderer& c) {
  using Humanoid::Bone;
  const Animator* animator = c.GetComponent<Animator>();
  static const Humanoid::Pose rest;
  const auto bones = Humanoid::Evaluate(animator ? animator->Pose() : rest,
                                        c.transform()->position(), c.transform()->rotation());
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i)
    AddLimb(list, static_cast<Bone>(i), bones[i], c, false);
  HeldPose& held = HeldPoseOf(&c);
  held.seen = true;
  held.sinceTaken = std::min(held.sinceTaken + 1, kRetakenStillAfterFrames);
  if (!held.valid || !Within(held.bones, bones)) {
    held.retakenSoon = held.valid && held.sinceTaken < kRetakenStillAfterFrames;
    held.sinceTaken = 0;
    held.bones = bones, held.valid = true;
  }
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i) {
    MeshDraw draws[2];
    const int n = LimbDraws(static_cast<Bone>(i), held.bones[i], c, draws);
    for (int k = 0; k < n; ++k) {
      MeshDraw& d = draws[k];
      d.still = TrackStill(d.key, d, true, held.retakenSoon);
      list.shadowCasters.push_back(d);
    }
  }
  AddBadge(list, c, Humanoid::TailOf(Bone::Head, bones[static_cast<std::size_t>(Bone::Head)]));
}

SceneCollector::SceneCollector() = default;
SceneCollector::~SceneCollector() = default;

SceneCollector::Ribbon& SceneCollector::RibbonOf(const LineRenderer* line) {
  for (Ribbon& r : ribbons_)
    if (r.owner == line) return r;
  for (Ribbon& r : ribbons_)
    if (!r.owner) {
      r.owner = line;
      r.width = -1;
      return r;
    }
  ribbons_.emplace_back();
  ribbons_.back().owner = line;
  return ribbons_.back();
}

void SceneDrawList::Clear() {
  hasCamera = false;
  opaque.clear();
  shadowCasters.clear();
  blended.clear();
  decals.clear();
  lines.clear();
  particles.clear();
  hasBounds = false;
  boundsMin = boundsMax = Vector3{};
}

void SceneCollector::Collect(Engine& engine, int width, int height, SceneDrawList& list) {
  list.Clear();
  Camera* cam = Camera::main();
  RenderRegistry* registry = RenderRegistry::Find(engine);
  if (!cam || !registry || width <= 0 || height <= 0) return;
  try {
    list.camera.SetPerspective(cam->FieldOfView, cam->Near, cam->Far);
    list.camera.SetViewport(width, height);
    list.camera.SetPose(cam->transform()->position(), cam->transform()->rotation());
  } catch (const std::exception& e) {
    ReportOnce(e);
    return;
  }
  list.hasCamera = true;

  trackedNext_.clear();
  stillKept_ = stillNow_ = 0;
  auto track = [this](std::uintptr_t key, const MeshDraw& d) { return TrackStill(key, d); };
  for (MeshRenderer* r : registry->meshes()) CollectMesh(list, *r, track);
  for (HeldPose& h : heldPoses_) h.seen = false;
  for (CharacterRenderer* c : registry->characters()) {
    if (auto* puppet = c->GetComponent<RagdollPuppet>())
      CollectPuppet(list, *c, *puppet);
    else
      CollectAnimated(list, *c);
  }
  for (HeldPose& h : heldPoses_)
    if (!h.seen) h.owner = nullptr;
  for (RoomWalls* w : registry->walls()) CollectWalls(list, *w, track);
  // A still draw that went away changes the still set too.
  if (stillKept_ != stillBefore_) ++changes_;
  stillBefore_ = stillNow_;
  std::sort(trackedNext_.begin(), trackedNext_.end(),
            [](const Tracked& a, const Tracked& b) { return a.key < b.key; });
  tracked_.swap(trackedNext_);
  list.staticKey = changes_ + casterChanges_;
  list.stillMeshKey = changes_;

  for (Ribbon& r : ribbons_) r.seen = false;
  for (LineRenderer* l : registry->lines()) {
    const auto& m = l->material();
    const Color tint = m ? m->GetColor() : Color::White();
    Ribbon& r = RibbonOf(l);
    r.seen = true;
    const auto count = static_cast<std::size_t>(std::max(0, l->PositionCount));
    const bool same = r.width == l->Width && r.tint == tint && r.pattern == l->Pattern &&
                      r.camera == list.camera.Position() && r.points.size() == count &&
                      l->Positions.size() >= count &&
                      (count == 0 || std::memcmp(r.points.data(), l->Positions.data(),
                                                 count * sizeof(Vector3)) == 0) &&
                      SameKeys(r.gradient, l->ColorGradient);
    if (!same) {
      try {
        Render::Polyline line;
        line.SetPositionCount(l->PositionCount);
        for (int i = 0; i < l->PositionCount; ++i) line.SetPosition(i, l->GetPosition(i));
        line.SetWidth(l->Width);
        line.SetColorGradient(l->ColorGradient);
        r.vertices.clear();
        AppendLineRibbon(line, tint, list.camera.Position(), l->Pattern, r.vertices);
        r.points.assign(line.Positions().begin(), line.Positions().end());
        r.gradient = l->ColorGradient;
        r.width = l->Width;
        r.tint = tint;
        r.pattern = l->Pattern;
        r.camera = list.camera.Position();
        ++ribbonsBuilt_;
      } catch (const std::exception& e) {
        ReportOnce(e);
        r.vertices.clear();
        r.width = -1;
      }
    }
    list.lines.insert(list.lines.end(), r.vertices.begin(), r.vertices.end());
  }
  for (Ribbon& r : ribbons_)
    if (!r.seen) r.owner = nullptr;  // its line went away; the slot and storage are reused

  for (ParticleSystem* ps : registry->particles()) CollectParticles(list, *ps);
  for (SpillEmitter* s : registry->spills()) CollectSpill(list, *s);

  // Still draws first; their order does not matter, as the set is the same while staticKey is.
  std::partition(list.opaque.begin(), list.opaque.end(), [](const MeshDraw& d) { return d.still; });
  std::partition(list.shadowCasters.begin(), list.shadowCasters.end(),
                 [](const MeshDraw& d) { return d.still; });
  std::sort(list.blended.begin(), list.blended.end(),
            [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
  std::sort(list.decals.begin(), list.decals.end(), [](const MeshDraw& a, const MeshDraw& b) {
    const float ya = a.model.at(1, 3), yb = b.model.at(1, 3);
    if (ya != yb) return ya < yb;
    return a.order < b.order;
  });
}

SceneDrawList CollectScene(Engine& engine, int width, int height) {
  SceneCollector collector;
  SceneDrawList list;
  collector.Collect(engine, width, height, list);
  return list;
}

Quaternion RotationFromUp(Vector3 direction) {
  // The half-way construction loses precision as the directions become opposite, so a
  // downward direction is reached from -y after half a turn about x.
  Vector3 d = direction.Normalized();
  auto fromTo = [](Vector3 a, Vector3 b) {
    Vector3 axis = Vector3::Cross(a, b);
    return Quaternion{axis.x, axis.y, axis.z, 1.0f + Vector3::Dot(a, b)}.Normalized();
  };
  if (d.y >= 0) return fromTo(Vector3::Up(), d);
  return fromTo(Vector3::Down(), d) * Quaternion{1, 0, 0, 0};
}

void AppendBillboard(Vector3 center, float size, Color color, Vector3 cameraRight, Vector3 cameraUp,
                     ColorShape shape, std::vector<ColorVertex>& out) {
  Vector3 r = cameraRight * (size * 0.5f);
  Vector3 u = cameraUp * (size * 0.5f);
  const float s = static_cast<float>(shape);
  ColorVertex a{center - r - u, color, {0, 0}, {-1, -1}, s, -1};
  ColorVertex b{center + r - u, color, {1, 0}, {1, -1}, s, -1};
  ColorVertex c{center + r + u, color, {1, 1}, {1, 1}, s, -1};
  ColorVertex d{center - r + u, color, {0, 1}, {-1, 1}, s, -1};
  out.insert(out.end(), {a, b, c, a, c, d});
}

bool PatternInkAt(Render::LinePattern pattern, float along) {
  auto phase = [&](float period) { return along / period - std::floor(along / period); };
  switch (pattern) {
    case Render::LinePattern::Solid:
      return true;
    case Render::LinePattern::Dashes:
      return phase(3.0f) < 0.6f;
    case Render::LinePattern::DashDot:
      return phase(4.5f) < 0.5f;
    default:
      // Dots, double lines and stripes have no ink to join on the centre line.
      return false;
  }
}

void AppendLineRibbon(const Render::Polyline& line, Color tint, Vector3 cameraPosition,
                      Render::LinePattern pattern, std::vector<ColorVertex>& out) {
  const auto& pts = line.Positions();
  const float width = line.GetWidth();
  const float halfWidth = width * 0.5f;
  if (pts.size() < 2 || !(halfWidth > 0.0f)) return;
  const float last = static_cast<float>(pts.size() - 1);
  const float pat = static_cast<float>(pattern);
  auto sideOf = [&](Vector3 tangent, Vector3 at) {
    Vector3 side = Vector3::Cross(tangent, (cameraPosition - at).Normalized());
    if (side.SqrMagnitude() < 1e-10f) side = Vector3::Cross(tangent, Vector3::Up());
    if (side.SqrMagnitude() < 1e-10f) side = Vector3::Cross(tangent, Vector3::Right());
    return side.Normalized();
  };
  // Walks the points, skipping coincident neighbours (they carry no direction); `along` counts
  // the distance so far in widths, so the pattern runs on across segments. The round joins go
  // first, under the segments: their dark rim then shows only outside the ribbon, where it
  // carries the segments' edge band round the bend.
  for (const bool joins : {true, false}) {
    float along = 0;
    std::size_t prev = 0;
    bool drawnAny = false;
    for (std::size_t i = 1; i < pts.size(); ++i) {
      Vector3 a = pts[prev], b = pts[i];
      Vector3 seg = b - a;
      const float len = seg.Magnitude();
      if (len < 1e-6f) continue;
      Vector3 dir = seg / len;
      Color ca = Multiply(line.ColorAt(static_cast<float>(prev) / last), tint);
      Color cb = Multiply(line.ColorAt(static_cast<float>(i) / last), tint);
      Vector3 sa = sideOf(dir, a) * halfWidth, sb = sideOf(dir, b) * halfWidth;
      // Facing the camera tilts the ribbon; lifted by the tilt, its lower edge stays at the
      // line's height instead of sinking into the floor the line is drawn on.
      a.y += std::abs(sa.y), b.y += std::abs(sb.y);
      const float u0 = along, u1 = along + len / width;
      if (!joins) {
        const Vector2 m{0, 0};
        ColorVertex l0{a + sa, ca, {u0, 0}, m, 0, pat}, r0{a - sa, ca, {u0, 1}, m, 0, pat};
        ColorVertex l1{b + sb, cb, {u1, 0}, m, 0, pat}, r1{b - sb, cb, {u1, 1}, m, 0, pat};
        out.insert(out.end(), {l0, r0, l1, r0, r1, l1});
      } else if (drawnAny && PatternInkAt(pattern, u0)) {
        // A round piece at the start of every segment after the first fills the bend.
        Vector3 along3 = dir * halfWidth;
        const float round = static_cast<float>(ColorShape::Round);
        ColorVertex j0{a - along3 - sa, ca, {0, 0}, {-1, -1}, round, -1};
        ColorVertex j1{a + along3 - sa, ca, {1, 0}, {1, -1}, round, -1};
        ColorVertex j2{a + along3 + sa, ca, {1, 1}, {1, 1}, round, -1};
        ColorVertex j3{a - along3 + sa, ca, {0, 1}, {-1, 1}, round, -1};
        out.insert(out.end(), {j0, j1, j2, j0, j2, j3});
      }
      drawnAny = true;
      along = u1;
      prev = i;
    }
  }
}

}  // namespace Runtime::Window
