// What a frame draws, gathered headless from the scene (no OpenGL needed).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/ui_elements.h"
#include "platform/window/mesh_data.h"
#include "platform/window/scene_draw_list.h"
#include "platform/window/ui_draw_list.h"

using namespace Runtime;
using namespace Runtime::Window;

namespace {

Render::MaterialPtr Colored(Color c, std::string shader = "Standard") {
  auto m = Render::Material::Create("M", std::move(shader));
  m->SetColor(c);
  return m;
}

TEST(RotationFromUp, TurnsUpOntoAnyDirection) {
  for (Vector3 d : {Vector3{0, 1, 0}, Vector3{0, -1, 0}, Vector3{1, 0, 0}, Vector3{0, 0, -1},
                    Vector3{0.3f, -0.8f, 0.52f}.Normalized(), Vector3{1e-4f, -1, 0}.Normalized()})
    EXPECT_TRUE(RotationFromUp(d) * Vector3::Up() == d) << d;
}

TEST(LineRibbon, FacesTheCameraWithItsWidthGradientAndRoundJoins) {
  Render::Polyline line;
  line.SetPositionCount(3);
  std::vector<Vector3> pts{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}};
  line.SetPositions(pts);
  line.SetWidth(0.2f);
  line.SetColorGradient(Render::Gradient({{Color{1, 0, 0}, 0}, {Color{0, 0, 1}, 1}}, {}));
  const Vector3 eye{1, 10, 1};
  std::vector<ColorVertex> out;
  AppendLineRibbon(line, Color{1, 1, 1, 0.5f}, eye, Render::LinePattern::Solid, out);
  // The round piece at the bend, under the two segments.
  ASSERT_EQ(out.size(), 18u);
  // Both ends: the gradient's end colours times the tint, a width across, square to the line
  // and to the view, the lower edge at the point's height (never under the floor it is on).
  for (int end : {0, 1}) {
    const ColorVertex& v = out[static_cast<std::size_t>(end == 0 ? 6 : 14)];
    const ColorVertex& w = out[static_cast<std::size_t>(end == 0 ? 7 : 16)];
    Vector3 p = pts[end == 0 ? 0 : 2];
    EXPECT_NEAR(Vector3::Distance(v.position, w.position), 0.2f, 1e-4f);
    EXPECT_NEAR(Vector3::Dot(v.position - w.position, (eye - p).Normalized()), 0.0f, 1e-3f);
    EXPECT_NEAR(std::min(v.position.y, w.position.y), p.y, 1e-5f);
    const Vector3 mid = (v.position + w.position) * 0.5f;
    EXPECT_NEAR(mid.x, p.x, 1e-5f);
    EXPECT_NEAR(mid.z, p.z, 1e-5f);
    EXPECT_EQ(v.color, end == 0 ? (Color{1, 0, 0, 0.5f}) : (Color{0, 0, 1, 0.5f}));
  }
  // The pattern runs on in widths along the whole line.
  EXPECT_FLOAT_EQ(out[14].uv.x, 20.0f);
  // The bend is a round piece centred on the corner, a width across.
  Vector3 center{};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i].shape, static_cast<float>(ColorShape::Round));
    EXPECT_NEAR(out[i].mask.Magnitude(), std::sqrt(2.0f), 1e-5f);
    center += out[i].position;
  }
  EXPECT_NEAR(center.x / 6, pts[1].x, 1e-5f);
  EXPECT_NEAR(center.z / 6, pts[1].z, 1e-5f);
  EXPECT_GE(center.y / 6, pts[1].y);
}

TEST(LineRibbon, PatternsCarryTheirKindAndJoinOnlyWhereThereIsInk) {
  Render::Polyline line;
  std::vector<Vector3> pts;
  for (int i = 0; i < 40; ++i) pts.push_back({0.05f * static_cast<float>(i), 0, 0});
  line.SetPositionCount(40);
  line.SetPositions(pts);
  line.SetWidth(0.1f);
  auto joins = [&](Render::LinePattern p) {
    std::vector<ColorVertex> out;
    AppendLineRibbon(line, Color::White(), {0, 5, -5}, p, out);
    int round = 0;
    for (const ColorVertex& v : out) {
      if (v.shape == static_cast<float>(ColorShape::Round))
        ++round;
      else
        EXPECT_EQ(v.pattern, static_cast<float>(p));
    }
    return round / 6;
  };
  EXPECT_EQ(joins(Render::LinePattern::Solid), 38);
  const int dashed = joins(Render::LinePattern::Dashes);
  EXPECT_GT(dashed, 10);
  EXPECT_LT(dashed, 38);
  EXPECT_EQ(joins(Render::LinePattern::Dots), 0);
  EXPECT_TRUE(PatternInkAt(Render::LinePattern::Dashes, 0.5f));
  EXPECT_FALSE(PatternInkAt(Render::LinePattern::Dashes, 2.5f));
}

TEST(LineRibbon, DegenerateLinesDrawNothing) {
  auto ribbon = [](std::vector<Vector3> pts, float width) {
    Render::Polyline line;
    line.SetPositionCount(static_cast<int>(pts.size()));
    line.SetPositions(pts);
    line.SetWidth(width);
    std::vector<ColorVertex> out;
    AppendLineRibbon(line, Color::White(), {0, 5, -5}, Render::LinePattern::Solid, out);
    return out.size();
  };
  EXPECT_EQ(ribbon({}, 0.1f), 0u);
  EXPECT_EQ(ribbon({{1, 0, 1}}, 0.1f), 0u);
  EXPECT_EQ(ribbon({{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}, 0.1f), 0u);
  EXPECT_EQ(ribbon({{0, 0, 0}, {1, 0, 0}}, 0.0f), 0u);
  // Repeated points are skipped, not drawn as zero-length pieces.
  EXPECT_EQ(ribbon({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 0.1f), 6u);
  // A line seen end-on still gets a width.
  EXPECT_EQ(ribbon({{0, 5, -4}, {0, 5, -3}}, 0.1f), 6u);
}

class SceneList : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetScreenSize(800, 600);
    GameObject* cam = engine.CreateGameObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetPosition({0, 5, -10});
    cam->transform()->LookAt({0, 0, 0});
    cam->AddComponent<Camera>();
  }
  MeshRenderer* AddMesh(const char* name, Render::MeshKind kind, Vector3 at, Color c,
                        std::string shader = "Standard") {
    GameObject* go = engine.CreateGameObject(name);
    go->transform()->SetPosition(at);
    auto* r = go->AddComponent<MeshRenderer>();
    r->Mesh = kind;
    r->SetMaterial(Colored(c, std::move(shader)));
    return r;
  }
  Engine engine;
};

TEST_F(SceneList, MeshesAreSplitIntoOpaqueAndBlendedFarthestFirst) {
  AddMesh("Cube", Render::MeshKind::Cube, {1, 2, 3}, {1, 0, 0, 1});
  AddMesh("Near glass", Render::MeshKind::Sphere, {0, 0, -5}, {0, 1, 0, 0.5f});
  AddMesh("Far glass", Render::MeshKind::Sphere, {0, 0, 5}, {0, 0, 1, 0.5f});
  AddMesh("Glow", Render::MeshKind::Quad, {0, 0, 0}, {1, 1, 0, 1}, "Unlit");
  AddMesh("Hidden", Render::MeshKind::Cube, {0, 0, 0}, {1, 1, 1, 1})
      ->gameObject()
      ->SetActive(false);
  AddMesh("Off", Render::MeshKind::Cube, {0, 0, 0}, {1, 1, 1, 1})->SetEnabled(false);

  SceneDrawList list = CollectScene(engine, 800, 600);
  ASSERT_TRUE(list.hasCamera);
  ASSERT_EQ(list.opaque.size(), 2u);
  EXPECT_EQ(list.opaque[0].color, (Color{1, 0, 0, 1}));
  EXPECT_TRUE(list.opaque[0].lit);
  EXPECT_TRUE(list.opaque[0].model.MultiplyPoint(Vector3::Zero()) == (Vector3{1, 2, 3}));
  EXPECT_FALSE(list.opaque[1].lit);
  ASSERT_EQ(list.blended.size(), 2u);
  EXPECT_EQ(list.blended[0].color, (Color{0, 0, 1, 0.5f}));
  EXPECT_GT(list.blended[0].depth, list.blended[1].depth);
}

TEST_F(SceneList, NothingIsDrawnWithoutACameraOrPixels) {
  AddMesh("Cube", Render::MeshKind::Cube, {}, Color::White());
  EXPECT_FALSE(CollectScene(engine, 0, 600).hasCamera);
  engine.Find("Main Camera")->SetActive(false);
  SceneDrawList list = CollectScene(engine, 800, 600);
  EXPECT_FALSE(list.hasCamera);
  EXPECT_TRUE(list.opaque.empty());
}

std::vector<MeshDraw> Capsules(const SceneDrawList& list) {
  std::vector<MeshDraw> out;
  for (const MeshDraw& d : list.opaque)
    if (d.mesh == Render::MeshKind::Capsule) out.push_back(d);
  return out;
}

// The capsule drawn for a limb from `joint` to `tail`, if any.
const MeshDraw* CapsuleFrom(const std::vector<MeshDraw>& capsules, Vector3 joint, Vector3 tail) {
  for (const MeshDraw& d : capsules)
    if (d.model.MultiplyPoint({0, d.capsuleHalfLength, 0}) == tail &&
        d.model.MultiplyPoint({0, -d.capsuleHalfLength, 0}) == joint)
      return &d;
  return nullptr;
}

TEST_F(SceneList, APuppetIsAPersonOfCapsulesInItsRenderersColours) {
  GameObject* waiter = engine.CreateGameObject("Waiter");
  waiter->transform()->SetPosition({2, 0, 1});
  waiter->transform()->SetEulerAngles({0, 90, 0});
  auto* puppet = waiter->AddComponent<RagdollPuppet>();
  auto* look = waiter->AddComponent<CharacterRenderer>();
  look->Accent = {0.2f, 0.4f, 0.9f, 1};

  SceneDrawList list = CollectScene(engine, 800, 600);
  const auto capsules = Capsules(list);
  ASSERT_EQ(capsules.size(), Humanoid::kBoneCount);
  for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
    auto bone = static_cast<Humanoid::Bone>(b);
    const Transform& t = *puppet->Limb(bone)->transform();
    Vector3 joint = t.position(), tail = Humanoid::TailOf(bone, {joint, t.rotation()});
    const MeshDraw* d = CapsuleFrom(capsules, joint, tail);
    ASSERT_NE(d, nullptr) << b;
    EXPECT_FLOAT_EQ(d->capsuleRadius, Humanoid::Def(bone).radius);
    const Color want = bone == Humanoid::Bone::Spine       ? look->Accent
                       : bone == Humanoid::Bone::Head      ? look->Skin
                       : bone == Humanoid::Bone::UpperArmL ? look->Shirt
                       : bone == Humanoid::Bone::UpperLegR ? look->Trousers
                                                           : d->color;
    EXPECT_EQ(d->color, want) << b;
  }
  EXPECT_TRUE(list.decals.empty());  // no symbol, no badge
  look->Symbol = Render::Decal::Star;
  list = CollectScene(engine, 800, 600);
  ASSERT_EQ(list.decals.size(), 2u);  // a white disc and the symbol in the accent colour
  EXPECT_EQ(list.decals[1].decal, Render::Decal::Star);
  EXPECT_EQ(list.decals[1].color, look->Accent);
  const Vector3 head = puppet->Limb(Humanoid::Bone::Head)->transform()->position();
  EXPECT_GT(list.decals[1].model.at(1, 3), head.y + 0.3f);
}

TEST_F(SceneList, TheBadgeClearsTheHeadFromEveryCameraPitch) {
  GameObject* waiter = engine.CreateGameObject("Waiter");
  auto* puppet = waiter->AddComponent<RagdollPuppet>();
  waiter->AddComponent<CharacterRenderer>()->Symbol = Render::Decal::Circle;
  const Transform& head = *puppet->Limb(Humanoid::Bone::Head)->transform();
  const Vector3 joint = head.position();
  const Vector3 tail = Humanoid::TailOf(Humanoid::Bone::Head, {joint, head.rotation()});
  const float radius = Humanoid::Def(Humanoid::Bone::Head).radius;
  Transform* cam = Camera::main()->transform();
  // From a side view to straight down (the game's portrait camera is the steepest).
  for (float pitch : {30.0f, 55.0f, 75.0f, 88.0f}) {
    const float a = pitch * kDeg2Rad;
    cam->SetPosition(tail + Vector3{0, std::sin(a), -std::cos(a)} * 12.0f);
    cam->LookAt(tail);
    const SceneDrawList list = CollectScene(engine, 800, 600);
    ASSERT_EQ(list.decals.size(), 2u);
    const Render::CameraProjection& view = list.camera;
    auto screen = [&](Vector3 p) {
      const Vector3 s = view.WorldToScreenPoint(p);
      return Vector2{s.x, s.y};
    };
    const Vector3 badge{list.decals[0].model.at(0, 3), list.decals[0].model.at(1, 3),
                        list.decals[0].model.at(2, 3)};
    const float badgeRadius = Vector3{list.decals[0].model.at(0, 0), list.decals[0].model.at(1, 0),
                                      list.decals[0].model.at(2, 0)}
                                  .Magnitude() *
                              0.5f;
    const float px = Vector2::Distance(screen(tail), screen(tail + view.Right()));
    // The head on screen: its segment widened by its radius.
    const Vector2 b = screen(badge), j = screen(joint), t = screen(tail);
    const Vector2 seg = t - j, rel = b - j;
    const float along = std::clamp(
        (rel.x * seg.x + rel.y * seg.y) / std::max(seg.SqrMagnitude(), 1e-6f), 0.0f, 1.0f);
    const float gap = Vector2::Distance(b, j + seg * along) - (radius + badgeRadius) * px;
    EXPECT_GT(gap, 0.02f * px) << "pitch " << pitch;
    // And it floats above the head, not beside it.
    EXPECT_LT(b.y, t.y) << "pitch " << pitch;
  }
}

TEST_F(SceneList, ACharacterWithoutAPuppetTakesItsAnimatorsPoseWhereItStands) {
  GameObject* guest = engine.CreateGameObject("Guest");
  guest->transform()->SetPosition({-1, 0, 2});
  guest->AddComponent<CharacterRenderer>();
  SceneDrawList list = CollectScene(engine, 800, 600);
  const auto capsules = Capsules(list);
  ASSERT_EQ(capsules.size(), Humanoid::kBoneCount);
  const auto rest = Humanoid::Evaluate(Humanoid::Pose{}, {-1, 0, 2}, Quaternion{});
  for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
    auto bone = static_cast<Humanoid::Bone>(b);
    EXPECT_NE(CapsuleFrom(capsules, rest[b].position, Humanoid::TailOf(bone, rest[b])), nullptr)
        << b;
  }
}

// A seated person's shadow is cast from a held pose: its drawn limbs cast none, the held ones
// stay put (and become still casters) while it sways by a few centimetres, and follow it as soon
// as it moves further (a wave, or being moved).
TEST_F(SceneList, AnAnimatedPersonsShadowIsHeldWhileItOnlySways) {
  GameObject* guest = engine.CreateGameObject("Guest");
  guest->transform()->SetPosition({-1, 0, 2});
  guest->AddComponent<CharacterRenderer>();
  SceneCollector collector;
  SceneDrawList list;
  auto headShadow = [&] {
    for (const MeshDraw& d : list.shadowCasters)
      if (d.mesh == Render::MeshKind::Sphere)
        return Vector3{d.model.at(0, 3), d.model.at(1, 3), d.model.at(2, 3)};
    ADD_FAILURE() << "no hair cap among the shadow casters";
    return Vector3{};
  };
  collector.Collect(engine, 800, 600, list);
  for (const MeshDraw& d : list.opaque) EXPECT_FALSE(d.castsShadow);
  EXPECT_EQ(list.shadowCasters.size(), Humanoid::kBoneCount + 1);  // and the hair cap
  const Vector3 held = headShadow();
  for (int frame = 0; frame < 4; ++frame) {
    guest->transform()->SetPosition({-1 + (frame % 2 ? 0.03f : -0.03f), 0, 2});
    collector.Collect(engine, 800, 600, list);
    EXPECT_TRUE(headShadow() == held) << frame;
  }
  for (const MeshDraw& d : list.shadowCasters) EXPECT_TRUE(d.still);
  guest->transform()->SetPosition({-1.2f, 0, 2});
  collector.Collect(engine, 800, 600, list);
  EXPECT_LT((headShadow() - (held + Vector3{-0.2f, 0, 0})).Magnitude(), 1e-4f);
  for (const MeshDraw& d : list.shadowCasters) EXPECT_FALSE(d.still);
  // A pose taken again (a wave takes one every few frames) stays a moving caster for a while,
  // so that a wave does not flip the still set back and forth; then it is still again.
  auto stillAfter = [&](int frames) {
    for (int i = 0; i < frames; ++i) collector.Collect(engine, 800, 600, list);
    return std::all_of(list.shadowCasters.begin(), list.shadowCasters.end(),
                       [](const MeshDraw& d) { return d.still; });
  };
  EXPECT_FALSE(stillAfter(10));
  EXPECT_TRUE(stillAfter(40));
}

// Whether `p` lies inside a convex mesh placed by `model`, its vertices grown by `grow`.
bool InsideMesh(const MeshData& m, const Matrix4x4& model, float grow, Vector3 p) {
  const Vector3 centre = model.MultiplyPoint3x4(Vector3::Zero());
  auto at = [&](std::uint32_t i) { return model.MultiplyPoint3x4(m.vertices[i].position * grow); };
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vector3 a = at(m.indices[i]);
    Vector3 n = Vector3::Cross(at(m.indices[i + 1]) - a, at(m.indices[i + 2]) - a);
    if (Vector3::Dot(n, centre - a) < 0) n = n * -1.0f;
    if (Vector3::Dot(n, p - a) <= 0) return false;
  }
  return true;
}

// The hair cap, at every mesh detail the renderer draws it with (the shadow's too), covers the
// crown and the back of the head down to the ears and stays behind the face: a waiter turned
// to the side and a guest leaning, so the cap follows the head's own frame.
TEST_F(SceneList, TheHairCapCoversTheCrownAndTheBackOfTheHeadAndLeavesTheFace) {
  GameObject* waiter = engine.CreateGameObject("Waiter");
  waiter->transform()->SetPosition({2, 0, 1});
  waiter->transform()->SetEulerAngles({0, 90, 0});
  auto* puppet = waiter->AddComponent<RagdollPuppet>();
  waiter->AddComponent<CharacterRenderer>();
  GameObject* guest = engine.CreateGameObject("Guest");
  guest->transform()->SetPosition({-1, 0, 2});
  guest->transform()->SetEulerAngles({18, -60, 9});
  guest->AddComponent<CharacterRenderer>();

  const SceneDrawList list = CollectScene(engine, 800, 600);
  std::vector<const MeshDraw*> caps;
  for (const MeshDraw& d : list.opaque)
    if (d.mesh == Render::MeshKind::Sphere) caps.push_back(&d);
  ASSERT_EQ(caps.size(), 2u);
  const Transform& head = *puppet->Limb(Humanoid::Bone::Head)->transform();
  const auto guestBones = Humanoid::Evaluate(Humanoid::Pose{}, guest->transform()->position(),
                                             guest->transform()->rotation());
  const Humanoid::BoneTransform heads[2] = {
      {head.position(), head.rotation()},
      guestBones[static_cast<std::size_t>(Humanoid::Bone::Head)]};
  const float r = Humanoid::Def(Humanoid::Bone::Head).radius;
  constexpr float kDeg = 3.14159265f / 180;

  for (const Humanoid::BoneTransform& h : heads) {
    const Vector3 tail = Humanoid::TailOf(Humanoid::Bone::Head, h);
    // The nearer cap is this head's.
    const MeshDraw* cap = caps[0];
    for (const MeshDraw* c : caps)
      if ((c->model.MultiplyPoint3x4(Vector3::Zero()) - tail).Magnitude() <
          (cap->model.MultiplyPoint3x4(Vector3::Zero()) - tail).Magnitude())
        cap = c;
    // A point on the head's surface (radius `k` r), in its frame: `u` round from the face (+z)
    // towards the right, `v` the height above the tail (the top cap above it, the side below).
    auto onHead = [&](float azimuth, float v, float k) {
      const float a = azimuth * kDeg;
      Vector3 local;
      if (v > 0) {
        const float side = std::sqrt(std::max(0.0f, 1 - v * v));
        local = Vector3{std::sin(a) * side, v, std::cos(a) * side} * (k * r);
      } else {
        local = Vector3{std::sin(a) * k * r, v * r, std::cos(a) * k * r};
      }
      return tail + h.rotation * local;
    };
    for (MeshDetail detail : {MeshDetail::Full, MeshDetail::Coarse, MeshDetail::Tiny}) {
      const MeshData mesh = BuildMesh(Render::MeshKind::Sphere, detail);
      const float grow = CoverScale(Render::MeshKind::Sphere, detail);
      for (float az = 0; az < 360; az += 15) {
        // The crown, all round.
        for (float v : {1.0f, 0.95f, 0.9f})
          EXPECT_TRUE(InsideMesh(mesh, cap->model, grow, onHead(az, v, 1.03f)))
              << "crown " << az << " " << v << " detail " << static_cast<int>(detail);
        const float back = std::cos(az * kDeg);  // 1 at the face, -1 at the back
        // The back of the head, from the top down to below the ears.
        if (back < -0.3f) {
          for (float v : {0.6f, 0.3f, 0.0f, -0.2f, -0.4f})
            EXPECT_TRUE(InsideMesh(mesh, cap->model, grow, onHead(az, v, 1.03f)))
                << "back " << az << " " << v << " detail " << static_cast<int>(detail);
        }
        // Over the ears.
        if (std::abs(back) < 0.3f) {
          for (float v : {0.5f, 0.0f, -0.2f})
            EXPECT_TRUE(InsideMesh(mesh, cap->model, grow, onHead(az, v, 1.03f)))
                << "ear " << az << " " << v << " detail " << static_cast<int>(detail);
        }
        // The face, from the chin to the brow, stays in front of the cap.
        if (back > 0.7f) {
          for (float v : {0.0f, -0.5f, -1.0f, -1.5f, -2.0f})
            EXPECT_FALSE(InsideMesh(mesh, cap->model, grow, onHead(az, v, 0.97f)))
                << "face " << az << " " << v << " detail " << static_cast<int>(detail);
        }
      }
    }
  }
}

TEST_F(SceneList, DecalsSymbolsAndWallsComeFromTheirComponents) {
  auto* ring = AddMesh("Ring", Render::MeshKind::Quad, {1, 0.01f, 1}, {1, 1, 1, 1}, "Unlit");
  ring->transform()->SetEulerAngles({90, 0, 0});
  ring->Decal = Render::Decal::RingDashed;
  ring->Symbol = Render::Decal::Triangle;
  ring->SymbolColor = {0, 1, 0, 1};
  auto* marker = AddMesh("Marker", Render::MeshKind::Cylinder, {-2, 0, 0}, {0, 0, 1, 1});
  marker->transform()->SetLocalScale({0.9f, 0.01f, 0.9f});
  marker->Symbol = Render::Decal::Square;

  SceneDrawList list = CollectScene(engine, 800, 600);
  ASSERT_EQ(list.opaque.size(), 1u);  // the marker; the ring is a decal
  ASSERT_EQ(list.decals.size(), 3u);
  // Lowest first: the ring on the floor, then the symbols lifted off their faces.
  EXPECT_EQ(list.decals[0].decal, Render::Decal::RingDashed);
  EXPECT_EQ(list.decals[1].decal, Render::Decal::Triangle);
  EXPECT_EQ(list.decals[1].color, (Color{0, 1, 0, 1}));
  EXPECT_GT(list.decals[1].model.at(1, 3), list.decals[0].model.at(1, 3));
  EXPECT_EQ(list.decals[2].decal, Render::Decal::Square);
  EXPECT_NEAR(list.decals[2].model.at(1, 3), 0.014f, 1e-4f);  // on the marker's top face

  // Walls stand round the floor's rectangle, whatever its size.
  GameObject* room = engine.CreateGameObject("Room");
  room->transform()->SetPosition({0, 0, 1});
  auto* walls = room->AddComponent<RoomWalls>();
  walls->Size = {14, 6};
  list = CollectScene(engine, 800, 600);
  ASSERT_EQ(list.opaque.size(), 9u);
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const MeshDraw& d : list.opaque) {
    if (d.mesh != Render::MeshKind::Cube) continue;
    for (float sx : {-0.5f, 0.5f})
      for (float sz : {-0.5f, 0.5f}) {
        Vector3 p = d.model.MultiplyPoint({sx, 0.5f, sz});
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
  }
  EXPECT_NEAR(lo.x, -7 - walls->Thickness - 0.02f, 1e-3f);
  EXPECT_NEAR(hi.z, 1 + 3 + walls->Thickness + 0.02f, 1e-3f);
  EXPECT_GT(hi.y, walls->Height);
}

TEST_F(SceneList, AnUnchangedLineIsNotRebuilt) {
  GameObject* path = engine.CreateGameObject("Path");
  auto* lr = path->AddComponent<LineRenderer>();
  lr->SetPositionCount(3);
  std::vector<Vector3> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 1}};
  lr->SetPositions(pts);
  SceneCollector collector;
  SceneDrawList list;
  collector.Collect(engine, 800, 600, list);
  const auto first = list.lines.size();
  collector.Collect(engine, 800, 600, list);
  EXPECT_EQ(collector.ribbonsBuilt(), 1);
  EXPECT_EQ(list.lines.size(), first);
  lr->Positions[2] = {2, 0, 2};  // written straight into the field
  collector.Collect(engine, 800, 600, list);
  lr->Pattern = Render::LinePattern::Dots;
  collector.Collect(engine, 800, 600, list);
  EXPECT_EQ(collector.ribbonsBuilt(), 3);
  lr->SetEnabled(false);
  collector.Collect(engine, 800, 600, list);
  EXPECT_TRUE(list.lines.empty());
}

TEST_F(SceneList, LinesAndParticlesBecomeColouredTriangles) {
  GameObject* path = engine.CreateGameObject("Path");
  auto* lr = path->AddComponent<LineRenderer>();
  lr->SetPositionCount(4);
  std::vector<Vector3> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}};
  lr->SetPositions(pts);
  lr->SetMaterial(Colored({1, 1, 1, 0.5f}));

  GameObject* fx = engine.CreateGameObject("Sparkle");
  fx->transform()->SetPosition({0, 1, 0});
  auto* ps = fx->AddComponent<ParticleSystem>();
  ps->settings().burstCount = 5;
  ps->settings().emissionRate = 0;
  ps->settings().startSpeed = 0;
  ps->settings().startColor = {1, 0.5f, 0, 1};
  ps->Stop(true);
  ps->Play();
  ps->effect().Simulate(0.01f);
  ASSERT_EQ(ps->particleCount(), 5);

  SceneDrawList list = CollectScene(engine, 800, 600);
  EXPECT_EQ(list.lines.size(), 30u);  // three segments, two round joins
  EXPECT_FLOAT_EQ(list.lines[0].color.a, 0.5f);
  ASSERT_EQ(list.particles.size(), 30u);
  Vector3 center{};
  for (int i = 0; i < 6; ++i) center += list.particles[static_cast<std::size_t>(i)].position;
  EXPECT_TRUE(center / 6 == (Vector3{0, 1, 0})) << center / 6;  // emitted at the emitter
  EXPECT_FLOAT_EQ(list.particles[0].color.r, 1.0f);
  EXPECT_FLOAT_EQ(list.particles[0].color.g, 0.5f);
}

TEST(UiList, ElementsInSortOrderWithTheirTextsAndButtons) {
  Engine engine;
  auto element = [&](const char* name, int sortOrder, Color fill, Transform* parent = nullptr) {
    GameObject* go = engine.CreateGameObject(name, parent);
    auto* e = go->AddComponent<UIElement>();
    e->AnchorMin = e->AnchorMax = {0.5f, 0.5f};
    e->OffsetMin = {-50, -20};
    e->OffsetMax = {50, 20};
    e->SortOrder = sortOrder;
    e->BackgroundColor = fill;
    return go;
  };
  GameObject* top = element("Top", 5, {1, 0, 0, 1});
  GameObject* panel = element("Panel", 0, {0, 0, 0, 0.5f});
  auto* title = panel->AddComponent<Text>();
  title->text = "Hello";
  title->FontSize = 24;
  GameObject* button = element("Button", 0, {0, 0, 0, 0}, panel->transform());
  auto* b = button->AddComponent<Button>();
  b->Label = "Go";
  b->Interactable = false;
  GameObject* loose = engine.CreateGameObject("Loose", button->transform());
  loose->AddComponent<Text>()->text = "inside";
  element("Hidden", 9, {1, 1, 1, 1})->SetActive(false);
  (void)top;

  // The design size: scale 1.
  std::vector<UiItem> items = CollectUi(engine, 760, 720);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "Hello");
  EXPECT_FLOAT_EQ(items[0].fontSize, 24);
  EXPECT_FLOAT_EQ(items[0].x, 330);
  EXPECT_FLOAT_EQ(items[0].y, 340);
  EXPECT_FLOAT_EQ(items[0].w, 100);
  EXPECT_FLOAT_EQ(items[0].h, 40);
  EXPECT_TRUE(items[1].button);
  EXPECT_FALSE(items[1].interactable);
  EXPECT_EQ(items[1].text, "Go");
  EXPECT_FLOAT_EQ(items[1].fontSize, ButtonLabelSize(40));
  EXPECT_EQ(items[2].text, "inside");  // in its nearest element's rectangle
  EXPECT_FLOAT_EQ(items[2].x, 330);
  EXPECT_EQ(items[3].fill, (Color{1, 0, 0, 1}));  // the highest sort order comes last, on top
}

TEST(UiList, TheInterfaceScalesWithTheWindowAndFitsPortrait) {
  Engine engine;
  GameObject* go = engine.CreateGameObject("Corner");
  auto* e = go->AddComponent<UIElement>();
  e->AnchorMin = e->AnchorMax = {1, 0};  // top-right corner
  e->OffsetMin = {-380, 10};
  e->OffsetMax = {-10, 70};
  go->AddComponent<Text>()->FontSize = 30;
  struct Case {
    int w, h;
    float scale;
  };
  for (Case c : {Case{760, 720, 1}, Case{1280, 720, 1}, Case{1920, 1080, 1.5f},
                 Case{800, 600, 600 / 720.0f}, Case{720, 1280, 720 / 760.0f}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_FLOAT_EQ(UiScale(c.w, c.h), c.scale);
    std::vector<UiItem> items = CollectUi(engine, c.w, c.h);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].x, c.w - 380 * c.scale, 1e-3);
    EXPECT_NEAR(items[0].y, 10 * c.scale, 1e-3);
    EXPECT_NEAR(items[0].w, 370 * c.scale, 1e-3);
    EXPECT_NEAR(items[0].fontSize, 30 * c.scale, 1e-3);
    // A design box 760 wide always fits across: nothing anchored in it leaves the window.
    EXPECT_LE(760 * c.scale, static_cast<float>(c.w) + 1e-3f);
    EXPECT_LE(720 * c.scale, static_cast<float>(c.h) + 1e-3f);
  }
  // Dense displays keep small text readable.
  e->OffsetMin = {-100, 0};
  go->GetComponent<Text>()->FontSize = 4;
  SetUiDensity(2);
  EXPECT_FLOAT_EQ(CollectUi(engine, 760, 720)[0].fontSize, 22);
  SetUiDensity(1);
}

}  // namespace
