// The hierarchy flattener, the world-space progress bar and the steering joystick's readings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/ui_elements.h"
#include "presentation/camera_rigs.h"
#include "presentation/joysticks.h"
#include "presentation/presentation_types.h"
#include "presentation/scene_components.h"

namespace {

using Runtime::Vector2;
using Runtime::Vector3;
using ZentrikCore::Scripts::Components::ProgressBarWorldSpace;

// Adds components to objects in a fresh engine and checks the state they leave in transforms,
// materials, the log and stick readings. The unwrapper and the progress bar do their work as they
// are added, so their tests read results without stepping a frame. The joystick fixture builds on
// this one and does need frames: it sends pointer events through engine.input(), steps after each
// and then reads the axes. The type registry test uses no fixture; it looks types up by name and
// then clones a component in an engine of its own.
class SceneComponentsTest : public ::testing::Test {
 protected:
  // The position is local, so the parent's offset, turn and scale all act on where the child ends
  // up in the world.
  Runtime::GameObject* Child(Runtime::GameObject* parent, const std::string& name, Vector3 local) {
    Runtime::GameObject* go = engine.CreateGameObject(name, parent->transform());
    go->transform()->SetLocalPosition(local);
    return go;
  }
  static std::vector<std::string> ChildNames(const Runtime::Transform* t) {
    std::vector<std::string> names;
    for (int i = 0; i < t->childCount(); ++i)
      names.push_back(t->GetChild(i)->gameObject()->GetName());
    return names;
  }

  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
};

TEST_F(SceneComponentsTest, UnwrapperGathersTheLeavesInDepthFirstOrderKeepingTheirPlacement) {
  struct Case {
    bool nested;  // b becomes an inner node holding b1, b2
    std::vector<std::string> gathered;
  };
  for (const Case& c :
       {Case{false, {"a", "b", "c", "d"}}, Case{true, {"a", "b1", "b2", "c", "d"}}}) {
    SCOPED_TRACE(c.nested);
    Runtime::GameObject* world = engine.CreateGameObject("World");
    world->transform()->SetPosition({1, 0, 0});
    // Offset, turn and scale on the parents make local and world values differ, so leaves moved
    // with only their local values kept would land elsewhere, with a scale of 1.
    Runtime::GameObject* holder = Child(world, "Holder", {0, 2, 0});
    holder->transform()->SetLocalEulerAngles({0, 90, 0});
    holder->transform()->SetLocalScale({2, 2, 2});
    std::vector<Runtime::GameObject*> leaves;
    Runtime::GameObject* b = nullptr;
    for (const char* name : {"a", "b", "c", "d"}) {
      // The running leaf count serves as x and keeps the siblings apart. In the flat case c sits
      // at 2; in the nested case b1 and b2 have been counted by then, so c sits at 3.
      Runtime::GameObject* go = Child(holder, name, {static_cast<float>(leaves.size()), 0, 1});
      if (std::string(name) == "b" && c.nested) {
        // As an inner node b is not recorded as a leaf; its two children take its place in the
        // expected order.
        b = go;
        leaves.push_back(Child(go, "b1", {0, 1, 0}));
        leaves.push_back(Child(go, "b2", {0, 0, 1}));
      } else {
        leaves.push_back(go);
      }
    }
    // World positions have to be noted before the unwrapper is added, because adding it already
    // moves the leaves.
    std::vector<Vector3> before;
    for (auto* leaf : leaves) before.push_back(leaf->transform()->position());
    // One leaf is enough for the rotation: none of them has a turn of its own, so they all share
    // the holder's.
    const Runtime::Quaternion turn = leaves[0]->transform()->rotation();

    auto* unwrapper = holder->AddComponent<Zentrik::Helpers::Unwrapper>();
    Runtime::Transform* np = unwrapper->NewParent();
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->gameObject()->GetName(), "new_parent");
    EXPECT_EQ(np->parent(), world->transform()) << "a sibling of the unwrapper's object";
    // The new parent sits at the world origin although World is at (1, 0, 0), so its local
    // position must make up for that offset.
    EXPECT_EQ(np->position(), Vector3{});
    EXPECT_EQ(ChildNames(np), c.gathered);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      EXPECT_EQ(leaves[i]->transform()->position(), before[i]) << i;
      EXPECT_EQ(leaves[i]->transform()->lossyScale(), (Vector3{2, 2, 2}));
    }
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(Runtime::Quaternion::Dot(leaves[0]->transform()->rotation(), turn)), 1,
                1e-5);
    EXPECT_EQ(holder->transform()->parent(), world->transform()) << "its own object stays";
    // Only leaves are moved. The inner node b stays under the holder, left without children; in
    // the flat case nothing remains there.
    EXPECT_EQ(ChildNames(holder->transform()),
              c.nested ? std::vector<std::string>{"b"} : std::vector<std::string>{});
    if (b) {
      EXPECT_EQ(b->transform()->childCount(), 0);
    }
    // The holder, the gathered leaves and the new parent all hang below World, so this clears the
    // whole round.
    engine.DestroyImmediate(world);
  }
}

TEST_F(SceneComponentsTest, UnwrapperWithoutChildrenOnlyCreatesTheHolder) {
  Runtime::GameObject* lone = engine.CreateGameObject("Lone");
  auto* unwrapper = lone->AddComponent<Zentrik::Helpers::Unwrapper>();
  // The new parent is made a sibling, and the sibling of an object at the root has no parent
  // either.
  EXPECT_EQ(unwrapper->NewParent()->parent(), nullptr);
  EXPECT_EQ(unwrapper->NewParent()->childCount(), 0);
  EXPECT_EQ(lone->transform()->childCount(), 0);
}

TEST_F(SceneComponentsTest, ProgressBarsStartEmptyAndFillIndependentlyOfTheirSharedMaterial) {
  auto asset = std::make_shared<Runtime::MaterialAsset>();
  // The authored 0.7 must neither show on a fresh bar nor be overwritten by one, so it tells the
  // shared material apart from the bars' own.
  asset->Floats.push_back({"_fillPercent", 0.7f});
  const int fill = ProgressBarWorldSpace::FillPercent();
  EXPECT_EQ(fill, Runtime::Render::PropertyToID("_fillPercent"));

  std::vector<ProgressBarWorldSpace*> bars;
  std::vector<Runtime::MeshRenderer*> renderers;
  for (const char* name : {"BarA", "BarB"}) {
    Runtime::GameObject* go = engine.CreateGameObject(name);
    renderers.push_back(go->AddComponent<Runtime::MeshRenderer>());
    // The material is assigned before the bar is added, because the bar sets its fill to 0 as it
    // wakes.
    renderers.back()->Material = asset;
    bars.push_back(go->AddComponent<ProgressBarWorldSpace>());
  }
  for (auto* r : renderers) EXPECT_EQ(r->material()->GetFloat(fill), 0);
  // Each renderer hands out its own copy of the material, which is why 0.3 on one bar and 1.5 on
  // the other leave the shared 0.7 untouched.
  EXPECT_NE(renderers[0]->material(), asset->Material());

  bars[0]->SetValue(0.3f);
  bars[1]->SetValue(1.5f);  // unclamped
  EXPECT_FLOAT_EQ(renderers[0]->material()->GetFloat(fill), 0.3f);
  EXPECT_FLOAT_EQ(renderers[1]->material()->GetFloat(fill), 1.5f);
  EXPECT_FLOAT_EQ(asset->Material()->GetFloat(fill), 0.7f);
}

TEST_F(SceneComponentsTest, ProgressBarWithoutARendererSaysSo) {
  // Adding the bar still succeeds and only logs an error that names the object; the exception
  // comes later, when a value is set.
  auto* bar = engine.CreateGameObject("Bare")->AddComponent<ProgressBarWorldSpace>();
  EXPECT_TRUE(log->Contains(Runtime::LogChannel::Error, "no mesh renderer on Bare"));
  EXPECT_THROW(bar->SetValue(1), std::logic_error);
}

TEST(PresentationTypes, KnownByTheirDottedNamesWithTheirAuthoredFields) {
  // Lookup by name depends on this registration, so it has to run before the first Find.
  Brovana::RegisterPresentationTypes();
  for (const char* name :
       {"Zentrik.Helpers.CameraFollowScript", "Zentrik.Helpers.CameraMoveSmooth",
        "Zentrik.Helpers.FixedCameraMoveSmooth", "Zentrik.Helpers.ScriptFollow",
        "Zentrik.Helpers.LookAtScript", "ZentrikCore.Scripts.Components.Rotator",
        "Zentrik.Helpers.Unwrapper", "ZentrikCore.Scripts.Components.ProgressBarWorldSpace",
        "BaseJoystick", "HorizontalJoystick", "Touch.FloatingJoystick", "Touch.TouchCameraDrag",
        "Touch.TouchDragArea"}) {
    const Runtime::TypeInfo* type = Runtime::TypeRegistry::Find(name);
    ASSERT_NE(type, nullptr) << name;
    // A type entry with a factory can be constructed from its name, which a scene file relies on.
    EXPECT_TRUE(type->factory) << name;
  }
  // A clone carries the authored tunables.
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  Runtime::GameObject* go = engine.CreateGameObject("Rail");
  auto* rail = go->AddComponent<Zentrik::Helpers::FixedCameraMoveSmooth>();
  rail->Type = Zentrik::Helpers::MovingType::Z;
  rail->MaxXPosition = 4;
  rail->Dampening = 3;
  rail->Sensitivity = 2;
  // The clone is taken after the fields are set. A field it failed to copy shows up here as long
  // as its default differs from the value given above.
  auto* copy = engine.Instantiate(go)->GetComponent<Zentrik::Helpers::FixedCameraMoveSmooth>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Type, Zentrik::Helpers::MovingType::Z);
  EXPECT_EQ(copy->MaxXPosition, 4);
  EXPECT_EQ(copy->Dampening, 3);
  EXPECT_EQ(copy->Sensitivity, 2);
}

// Adds a joystick to the base fixture's engine and records every call of its listener in `told`,
// so a test can check how often and in which order presses were reported.
class JoystickTest : public SceneComponentsTest {
 protected:
  void SetUp() override {
    Runtime::GameObject* go = engine.CreateGameObject("Joystick");
    go->AddComponent<Runtime::UIElement>();
    stick = go->AddComponent<HorizontalJoystick>();
    stick->OnPointerDownListener = [this](bool down) { told.push_back(down); };
  }
  // The stick's base appears where the finger goes down, so the press comes first at `centre` and
  // the move after it is the deflection. With a radius of 100, an offset of (0, -50) means half
  // up.
  void Press(Vector2 offset = {}) {
    engine.input().PointerDown(centre);
    engine.Step();
    if (offset.x != 0 || offset.y != 0) {
      engine.input().PointerMove(centre + offset);
      engine.Step();
    }
  }
  void Release() {
    engine.input().PointerUp(centre);
    engine.Step();
  }

  HorizontalJoystick* stick = nullptr;
  std::vector<bool> told;
  const Vector2 centre{300, 400};
};

TEST_F(JoystickTest, VerticalReadingAcrossPressAndRelease) {
  engine.Step();
  EXPECT_FLOAT_EQ(stick->Vertical(), 0) << "untouched";
  Press();
  EXPECT_TRUE(stick->IsPointerDown);
  EXPECT_EQ(stick->BasePosition(), centre) << "the base appears under the finger";
  // A pressed stick adds 0.25 to its upward deflection, so it reads 0.25 when centred. At full
  // deflection the sum of 1.25 is held at 1.
  EXPECT_FLOAT_EQ(stick->Vertical(), 0.25f) << "pressed, centred";
  engine.input().PointerMove(centre + Vector2{0, -150});  // beyond full deflection, screen up
  engine.Step();
  // The qualified call bypasses HorizontalJoystick's override and gives the plain deflection,
  // which is limited to 1 although the finger is 150 pixels away.
  EXPECT_FLOAT_EQ(stick->Touch::FloatingJoystick::Vertical(), 1);
  EXPECT_FLOAT_EQ(stick->Vertical(), 1) << "pressed, full up";
  Release();
  EXPECT_FALSE(stick->IsPointerDown);
  // A centred stick has three readings: 0 before the first touch, 0.25 while pressed and 0.4 after
  // a release.
  EXPECT_FLOAT_EQ(stick->Vertical(), 0.4f) << "released, centred";
  // The listener hears of changes only; the move while pressed adds no entry.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(JoystickTest, SidewaysCountsOnlyWhileTheStickPointsUp) {
  struct Case {
    Vector2 offset;  // pixels, radius 100, screen y down
    bool snapX;
    float min, max;
    float expected;
  };
  // The upward part is y + 0.25, held between 0 and 1 and mapped onto min to max; half of |x| is
  // added while the stick points up. The first row gives 0.5 + 0.25 = 0.75 and adds 0.5 for the
  // snapped x of 1. In the last row -0.8 + 0.25 is below 0, so it counts as 0.
  const Case cases[] = {
      {{80, -50}, true, 0, 1, 1.25f},    // stick (1 snapped, 0.5): 0.5 + 0.75
      {{-40, -30}, false, 0, 1, 0.75f},  // (-0.4, 0.3): 0.2 + 0.55
      {{60, 20}, false, 1, 3, 1.1f},     // (0.6, -0.2): x ignored, 1 + 0.05 * 2
      {{-60, 80}, true, 0, 1, 0},        // pointing down clamps the vertical part at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x << "," << c.offset.y);
    stick->SnapX = c.snapX;
    stick->VerticalMinValue = c.min;
    stick->VerticalMaxValue = c.max;
    Press(c.offset);
    EXPECT_NEAR(stick->Vertical(), c.expected, 1e-5);
    // Direction() is built from the adjusted readings, so the sideways share shows in its y as
    // well.
    EXPECT_FLOAT_EQ(stick->Direction().y, stick->Vertical());
    EXPECT_FLOAT_EQ(stick->Direction().x, stick->Horizontal());
    // Each row needs a new press to place the base at `centre` again, so the finger has to be
    // lifted first.
    Release();
  }
}

}  // namespace
