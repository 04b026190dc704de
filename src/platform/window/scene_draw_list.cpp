#include "platform/window/scene_draw_list.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/log.h"

namespace Runtime::Window {

namespace {

constexpr Color kSkin{0.95f, 0.78f, 0.64f, 1};
constexpr Color kTrousers{0.17f, 0.18f, 0.24f, 1};
constexpr Color kShirt{0.95f, 0.95f, 0.95f, 1};

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float Depth(const Render::CameraProjection& cam, Vector3 p) {
  return Vector3::Dot(p - cam.Position(), cam.Forward());
}

void Add(SceneDrawList& list, MeshDraw d, Vector3 center) {
  d.depth = Depth(list.camera, center);
  (d.color.a < 1.0f ? list.blended : list.opaque).push_back(d);
}

Color LimbColor(Humanoid::Bone b, Color shirt) {
  using B = Humanoid::Bone;
  switch (b) {
    case B::Head:
    case B::LowerArmL:
    case B::LowerArmR:
      return kSkin;
    case B::Spine:
    case B::UpperArmL:
    case B::UpperArmR:
      return shirt;
    default:
      return kTrousers;
  }
}

void CollectPuppet(SceneDrawList& list, RagdollPuppet& puppet) {
  Color shirt = kShirt;
  if (auto* dress = puppet.GetComponent<MeshRenderer>())
    if (const auto& m = dress->material()) shirt = m->GetColor();
  for (GameObject* limb : puppet.Limbs()) {
    if (!limb->activeInHierarchy()) continue;
    auto* marker = limb->GetComponent<RagdollLimb>();
    if (!marker) continue;
    Humanoid::BoneTransform bone{limb->transform()->position(), limb->transform()->rotation()};
    Vector3 tail = Humanoid::TailOf(marker->Bone, bone);
    Vector3 axis = tail - bone.position;
    float length = axis.Magnitude();
    Vector3 mid = (bone.position + tail) * 0.5f;
    MeshDraw d;
    d.mesh = Render::MeshKind::Capsule;
    d.model = Matrix4x4::TRS(mid, length > 1e-6f ? RotationFromUp(axis / length) : Quaternion{},
                             Vector3::One());
    d.capsuleRadius = Humanoid::Def(marker->Bone).radius;
    d.capsuleHalfLength = length * 0.5f;
    d.color = LimbColor(marker->Bone, shirt);
    Add(list, d, mid);
  }
}

void CollectParticles(SceneDrawList& list, ParticleSystem& ps) {
  const Render::ParticleEffectData& fx = ps.effect();
  if (fx.Particles().empty()) return;
  Color tint = fx.renderer.material ? fx.renderer.material->GetColor() : Color::White();
  const Transform& t = *ps.transform();
  Vector3 s = t.lossyScale();
  float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  for (const Render::Particle& p : fx.Particles()) {
    Color c = Multiply(fx.ColorOf(p), tint);
    if (c.a <= 0.0f || p.size <= 0.0f) continue;
    AppendBillboard(t.TransformPoint(p.position), p.size * scale, c, list.camera.Right(),
                    list.camera.Up(), list.particles);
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

}  // namespace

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
                     std::vector<ColorVertex>& out) {
  Vector3 r = cameraRight * (size * 0.5f);
  Vector3 u = cameraUp * (size * 0.5f);
  ColorVertex a{center - r - u, color, {0, 0}};
  ColorVertex b{center + r - u, color, {1, 0}};
  ColorVertex c{center + r + u, color, {1, 1}};
  ColorVertex d{center - r + u, color, {0, 1}};
  out.insert(out.end(), {a, b, c, a, c, d});
}

void AppendLineRibbon(const Render::Polyline& line, Color tint, Vector3 cameraPosition,
                      std::vector<ColorVertex>& out) {
  const auto& pts = line.Positions();
  const float halfWidth = line.GetWidth() * 0.5f;
  if (pts.size() < 2 || !(halfWidth > 0.0f)) return;
  // Coincident neighbours carry no direction; keep the first of each run (with its colour).
  struct Point {
    Vector3 p;
    Color c;
  };
  std::vector<Point> kept;
  const float last = static_cast<float>(pts.size() - 1);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (!kept.empty() && (pts[i] - kept.back().p).SqrMagnitude() < 1e-12f) continue;
    kept.push_back({pts[i], Multiply(line.ColorAt(static_cast<float>(i) / last), tint)});
  }
  if (kept.size() < 2) return;

  auto sideOf = [&](Vector3 tangent, Vector3 at) {
    Vector3 side = Vector3::Cross(tangent, (cameraPosition - at).Normalized());
    if (side.SqrMagnitude() < 1e-10f) side = Vector3::Cross(tangent, Vector3::Up());
    if (side.SqrMagnitude() < 1e-10f) side = Vector3::Cross(tangent, Vector3::Right());
    return side.Normalized();
  };
  const std::size_t n = kept.size();
  std::vector<Vector3> left(n), right(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vector3 in = i > 0 ? (kept[i].p - kept[i - 1].p).Normalized() : Vector3{};
    Vector3 outDir = i + 1 < n ? (kept[i + 1].p - kept[i].p).Normalized() : Vector3{};
    Vector3 tangent = (in + outDir).Normalized();
    if (tangent.SqrMagnitude() == 0.0f) tangent = i > 0 ? in : outDir;  // a full reversal
    Vector3 side = sideOf(tangent, kept[i].p);
    // Mitre: keep the ribbon's width across each segment at a bend, within twice the width.
    float miter = 1.0f;
    Vector3 seg = i + 1 < n ? outDir : in;
    float cosine = Vector3::Dot(side, sideOf(seg, kept[i].p));
    if (cosine > 0.5f)
      miter = 1.0f / cosine;
    else
      miter = 2.0f;
    left[i] = kept[i].p + side * (halfWidth * miter);
    right[i] = kept[i].p - side * (halfWidth * miter);
  }
  const Vector2 mid{0.5f, 0.5f};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    ColorVertex l0{left[i], kept[i].c, mid}, r0{right[i], kept[i].c, mid};
    ColorVertex l1{left[i + 1], kept[i + 1].c, mid}, r1{right[i + 1], kept[i + 1].c, mid};
    out.insert(out.end(), {l0, r0, l1, r0, r1, l1});
  }
}

SceneDrawList CollectScene(Engine& engine, int width, int height) {
  SceneDrawList list;
  Camera* cam = Camera::main();
  if (!cam || width <= 0 || height <= 0) return list;
  try {
    list.camera.SetPerspective(cam->FieldOfView, cam->Near, cam->Far);
    list.camera.SetViewport(width, height);
    list.camera.SetPose(cam->transform()->position(), cam->transform()->rotation());
  } catch (const std::exception& e) {
    ReportOnce(e);
    return list;
  }
  list.hasCamera = true;

  for (MeshRenderer* r : engine.FindObjectsOfType<MeshRenderer>()) {
    if (r->GetComponent<RagdollPuppet>()) continue;  // it dresses the puppet instead
    const auto& m = r->material();
    MeshDraw d;
    d.mesh = r->Mesh;
    d.model = r->transform()->localToWorldMatrix();
    d.color = m ? m->GetColor() : Color::White();
    d.lit = !m || m->Shader().find("Unlit") == std::string::npos;
    Add(list, d, r->transform()->position());
  }
  for (RagdollPuppet* p : engine.FindObjectsOfType<RagdollPuppet>()) CollectPuppet(list, *p);
  for (LineRenderer* l : engine.FindObjectsOfType<LineRenderer>()) {
    const auto& m = l->material();
    try {
      AppendLineRibbon(l->polyline(), m ? m->GetColor() : Color::White(), list.camera.Position(),
                       list.lines);
    } catch (const std::exception& e) {
      ReportOnce(e);
    }
  }
  for (ParticleSystem* ps : engine.FindObjectsOfType<ParticleSystem>()) CollectParticles(list, *ps);

  std::stable_sort(list.blended.begin(), list.blended.end(),
                   [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
  return list;
}

}  // namespace Runtime::Window
