// What a frame draws, gathered headless from the scene (no OpenGL needed).

#include <gtest/gtest.h>

#include <cmath>

#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/ui_elements.h"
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

TEST(LineRibbon, FacesTheCameraWithItsWidthAndGradient) {
  Render::Polyline line;
  line.SetPositionCount(3);
  std::vector<Vector3> pts{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}};
  line.SetPositions(pts);
  line.SetWidth(0.2f);
  line.SetColorGradient(Render::Gradient({{Color{1, 0, 0}, 0}, {Color{0, 0, 1}, 1}}, {}));
  const Vector3 eye{1, 10, 1};
  std::vector<ColorVertex> out;
  AppendLineRibbon(line, Color{1, 1, 1, 0.5f}, eye, out);
  ASSERT_EQ(out.size(), 12u);  // two quads
  // Both ends: the gradient's end colours times the tint, half a width from the point, across
  // the line and across the view.
  for (int end : {0, 1}) {
    const ColorVertex& v = out[static_cast<std::size_t>(end == 0 ? 0 : 10)];
    Vector3 p = pts[end == 0 ? 0 : 2];
    EXPECT_NEAR(Vector3::Distance(v.position, p), 0.1f, 1e-4f);
    EXPECT_NEAR(Vector3::Dot(v.position - p, (eye - p).Normalized()), 0.0f, 1e-4f);
    EXPECT_EQ(v.color, end == 0 ? (Color{1, 0, 0, 0.5f}) : (Color{0, 0, 1, 0.5f}));
  }
  // The corner is mitred: the offset grows so the ribbon keeps its width along both legs.
  const Vector3 corner = out[2].position;  // left side at the middle point
  EXPECT_NEAR(Vector3::Distance(corner, pts[1]), 0.1f * std::sqrt(2.0f), 2e-3f);
}

TEST(LineRibbon, DegenerateLinesDrawNothing) {
  auto ribbon = [](std::vector<Vector3> pts, float width) {
    Render::Polyline line;
    line.SetPositionCount(static_cast<int>(pts.size()));
    line.SetPositions(pts);
    line.SetWidth(width);
    std::vector<ColorVertex> out;
    AppendLineRibbon(line, Color::White(), {0, 5, -5}, out);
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

TEST_F(SceneList, APuppetIsAPersonOfCapsulesDressedByItsRenderer) {
  GameObject* waiter = engine.CreateGameObject("Waiter");
  waiter->transform()->SetPosition({2, 0, 1});
  waiter->transform()->SetEulerAngles({0, 90, 0});
  auto* puppet = waiter->AddComponent<RagdollPuppet>();
  waiter->AddComponent<MeshRenderer>()->SetMaterial(Colored({0.2f, 0.4f, 0.9f, 1}));

  SceneDrawList list = CollectScene(engine, 800, 600);
  ASSERT_EQ(list.opaque.size(), Humanoid::kBoneCount);  // the dress is no mesh of its own
  for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
    const MeshDraw& d = list.opaque[b];
    auto bone = static_cast<Humanoid::Bone>(b);
    const Transform& t = *puppet->Limb(bone)->transform();
    Vector3 joint = t.position(), tail = Humanoid::TailOf(bone, {joint, t.rotation()});
    EXPECT_EQ(d.mesh, Render::MeshKind::Capsule);
    EXPECT_FLOAT_EQ(d.capsuleRadius, Humanoid::Def(bone).radius);
    // The capsule's axis ends are the joint and the tail.
    EXPECT_TRUE(d.model.MultiplyPoint({0, d.capsuleHalfLength, 0}) == tail) << b;
    EXPECT_TRUE(d.model.MultiplyPoint({0, -d.capsuleHalfLength, 0}) == joint) << b;
  }
  auto colorOf = [&](Humanoid::Bone b) { return list.opaque[static_cast<std::size_t>(b)].color; };
  EXPECT_EQ(colorOf(Humanoid::Bone::Spine), (Color{0.2f, 0.4f, 0.9f, 1}));
  EXPECT_EQ(colorOf(Humanoid::Bone::UpperArmL), colorOf(Humanoid::Bone::Spine));
  EXPECT_NE(colorOf(Humanoid::Bone::Head), colorOf(Humanoid::Bone::Spine));
  EXPECT_NE(colorOf(Humanoid::Bone::UpperLegR), colorOf(Humanoid::Bone::Spine));
  EXPECT_NE(colorOf(Humanoid::Bone::UpperLegR), colorOf(Humanoid::Bone::Head));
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
  EXPECT_EQ(list.lines.size(), 18u);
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
