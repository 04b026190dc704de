// Camera rigs driven by real pointer input through the event system, and the follow helpers.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/ui_elements.h"
#include "presentation/camera_rigs.h"

namespace {

using Runtime::Vector2;
using Runtime::Vector3;
using namespace Zentrik::Helpers;

// Builds small scenes in an engine made anew for each test, steps frames and compares the
// resulting transforms with positions worked out by hand. Drag tests send a press, several moves
// and a release through engine.input(), with a Step() after each so that the rigs see the finger
// travel. The follow, look-at and rotation tests use no pointer and only move objects or let
// frames pass. Fields that a component reads on waking have to be set while its object is
// inactive, which AddAuthored takes care of. Loops share one engine, so each round destroys the
// components or objects it added.
class RigTest : public ::testing::Test {
 protected:
  Runtime::GameObject* Object(const char* name, Vector3 position = {}) {
    Runtime::GameObject* go = engine.CreateGameObject(name);
    go->transform()->SetPosition(position);
    return go;
  }
  // A component woken after `setup` ran, as if authored in the scene.
  template <class T, class F>
  T* AddAuthored(Runtime::GameObject* go, F&& setup) {
    // Adding to an inactive object holds back the component's wake-up, so `setup` can fill in the
    // fields first. SetActive(true) then wakes it with those values; on an active object it would
    // wake with its defaults.
    go->SetActive(false);
    T* c = go->AddComponent<T>();
    setup(*c);
    go->SetActive(true);
    return c;
  }

  // Members are destroyed in reverse order, so the capture, declared before the engine, is still
  // in place while the engine shuts down.
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
};

// A top-down main camera over the floor and a full-screen play area collecting fingers.
class DragTest : public RigTest {
 protected:
  void SetUp() override {
    Runtime::GameObject* area = Object("PlayArea");
    area->AddComponent<Runtime::UIElement>();
    area->AddComponent<Touch::TouchDragArea>();
    cam = Object("Camera", {0, 10, 3});
    cam->SetTag("MainCamera");
    // A pitch of 90 degrees points the camera straight down, so a drag across the screen becomes a
    // move in x and z over the floor.
    cam->transform()->SetEulerAngles({90, 0, 0});
    cam->AddComponent<Runtime::Camera>();
  }
  // Casts the pixel's ray onto the horizontal plane through the origin. EXPECT_TRUE is used
  // because gtest's ASSERT macros need a function returning void; a miss is recorded as a failure
  // and the function still returns a point.
  Vector3 FloorUnder(Vector2 screen) const {
    const Runtime::Ray ray =
        cam->GetComponent<Runtime::Camera>()->ScreenPointToRay({screen.x, screen.y, 0});
    float enter = 0;
    EXPECT_TRUE(Runtime::Plane(Vector3::Up(), Vector3{}).Raycast(ray, enter));
    return ray.GetPoint(enter);
  }
  // Presses at `from`, moves to `to` in `steps` frames and keeps the finger down.
  void DragHeld(Vector2 from, Vector2 to, int steps) {
    // The press gets a frame of its own, so the drag begins at `from`. With 4 steps from (640,
    // 360) to (760, 280) the moves land on (670, 340), (700, 320), (730, 300) and (760, 280), the
    // last one exactly on `to`.
    engine.input().PointerDown(from);
    engine.Step();
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      engine.input().PointerMove(from + (to - from) * t);
      engine.Step();
    }
  }
  void Release(Vector2 at) {
    engine.input().PointerUp(at);
    engine.Step();
  }

  Runtime::GameObject* cam = nullptr;
  const Vector2 centre{640, 360};
};

// A negative Dampening moves the camera at once, while 10 spreads the move over later frames. Both
// must end with the floor point grabbed at the press lying under the finger.
TEST_F(DragTest, TheFloorUnderTheFingerStaysUnderItAtOnceOrAfterTheGlide) {
  for (float dampening : {-1.0f, 10.0f}) {
    SCOPED_TRACE(dampening);
    // The round before left the camera where its drag ended, so the start is restored before the
    // new rig is added.
    cam->transform()->SetPosition({0, 10, 3});
    auto* rig = cam->AddComponent<CameraMoveSmooth>();
    rig->Dampening = dampening;
    const Vector2 to = centre + Vector2{120, -80};
    // Has to be read before the drag, because the same pixel shows another floor point once the
    // camera has moved.
    const Vector3 grabbed = FloorUnder(centre);
    DragHeld(centre, to, 4);
    if (dampening < 0) {
      EXPECT_EQ(FloorUnder(to), grabbed);
      EXPECT_EQ(rig->RemainingDelta(), Vector3{});
    } else {
      EXPECT_GT(Vector3::Distance(FloorUnder(to), grabbed), 0.1f) << "still gliding";
      // The finger is still down and no longer moving, so these frames only work off the rest of
      // the glide.
      engine.RunFrames(120);
      EXPECT_EQ(FloorUnder(to), grabbed);
    }
    EXPECT_FLOAT_EQ(cam->transform()->position().y, 10) << "a floor drag never changes height";
    Release(to);
    // Taken after the release has had its frame; any drift in the next five frames would mean that
    // motion outlives the finger.
    const Vector3 rest = cam->transform()->position();
    engine.RunFrames(5);
    EXPECT_EQ(cam->transform()->position(), rest);
    // Without this the next round would have two rigs moving the same camera.
    engine.DestroyImmediate(rig);
  }
}

// The button's anchors span a quarter of the screen and the press at (100, 100) lands on it, so
// the play area must not collect that finger, even though the drag goes on for 200 pixels.
TEST_F(DragTest, FingersStartedOverAnotherInterfaceElementAreIgnored) {
  Runtime::GameObject* button = Object("Button");
  auto* rect = button->AddComponent<Runtime::UIElement>();
  rect->AnchorMin = {0, 0};
  rect->AnchorMax = {0.5f, 0.5f};
  button->AddComponent<Runtime::Button>();
  auto* rig = cam->AddComponent<CameraMoveSmooth>();
  // With no glide, an accepted drag would show in the position straight away, so an unchanged
  // position proves that the finger was ignored.
  rig->Dampening = -1;
  DragHeld({100, 100}, {300, 200}, 3);
  EXPECT_EQ(cam->transform()->position(), (Vector3{0, 10, 3}));
}

// Only Type and Dampening are set here, so the limits stay at zero. In X mode x is held at 0 and z
// keeps its starting 3; in Z mode z itself is clamped, which takes the camera from 3 to 0.
TEST_F(DragTest, RailWithLimitsAtZeroPinsXAndInZModeZ) {
  struct Case {
    MovingType type;
    Vector3 expected;  // the camera starts at (0, 10, 3)
  };
  for (const Case& c : {Case{MovingType::X, {0, 10, 3}}, Case{MovingType::Z, {0, 10, 0}}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    cam->transform()->SetPosition({0, 10, 3});
    auto* rig = AddAuthored<FixedCameraMoveSmooth>(cam, [&](FixedCameraMoveSmooth& r) {
      r.Type = c.type;
      r.Dampening = -1;
    });
    // The drag pushes along both screen axes, so an axis that is not pinned would show up in the
    // position.
    DragHeld(centre, centre + Vector2{150, 120}, 3);
    EXPECT_EQ(cam->transform()->position(), c.expected);
    Release(centre + Vector2{150, 120});
    engine.DestroyImmediate(rig);
  }
}

TEST_F(DragTest, XRailFollowsXWithinItsLimitsAndKeepsTheStartingZ) {
  AddAuthored<FixedCameraMoveSmooth>(cam, [](FixedCameraMoveSmooth& r) {
    r.Type = MovingType::X;
    // Limits this wide do not bind in this drag, so z staying at 3 comes from X mode itself and
    // not from a clamp.
    r.MinPosition = -100, r.MaxPosition = 100;
    r.MinXPosition = -2, r.MaxXPosition = 100;
    r.Dampening = -1;
  });
  const Vector3 grabbed = FloorUnder(centre);
  // Finger down-screen means the camera goes toward +z, which the rail forbids; left means +x.
  DragHeld(centre, centre + Vector2{-50, 200}, 3);
  const Vector3 p = cam->transform()->position();
  EXPECT_FLOAT_EQ(p.z, 3);
  EXPECT_FLOAT_EQ(p.y, 10);
  // Only x is compared: the rail holds z back, so the grabbed point cannot stay under the finger
  // in that direction.
  EXPECT_NEAR(FloorUnder(centre + Vector2{-50, 200}).x, grabbed.x, 1e-4) << "x follows the finger";
  EXPECT_GT(p.x, 0.1f);
  // A drag the other way stops at the x limit of -2.
  Release(centre + Vector2{-50, 200});
  // Dragging right pulls the camera toward -x. The 600 pixels ask for more travel than the rail
  // allows, so the clamp at MinXPosition decides where it stops.
  DragHeld(centre, centre + Vector2{600, 0}, 3);
  EXPECT_FLOAT_EQ(cam->transform()->position().x, -2);
}

// The offset between follower and target is fixed when the component wakes. Each step then moves
// every axis toward target plus offset by a fraction that depends on Direction and SmoothSpeed and
// is held between 0 and 1.
TEST_F(RigTest, ScriptFollowMovesOnlyOnItsAxesByItsClampedFraction) {
  struct Case {
    Vector3 direction;
    float smooth;
    Vector3 expected;  // follower starts at (1, 2, 3), target moves from 0 to (5, 7, 9)
  };
  // The goal is (5, 7, 9) + (1, 2, 3) = (6, 9, 12). A speed of 0.5 goes halfway, to (3.5, 5.5,
  // 7.5), and a speed of 3 acts like 1. In the last row the -1 leaves x at 1, and the 2 on z
  // reaches 12 without overshooting.
  const Case cases[] = {
      {{1, 0, 1}, 1, {6, 2, 12}}, {{1, 0, 1}, 3, {6, 2, 12}}, {{1, 1, 1}, 0.5f, {3.5f, 5.5f, 7.5f}},
      {{1, 0, 1}, 0, {1, 2, 3}},  {{0, 0, 0}, 1, {1, 2, 3}},  {{-1, 0, 2}, 1, {1, 2, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.smooth);
    Runtime::GameObject* target = Object("Target");
    Runtime::GameObject* follower = Object("Follower", {1, 2, 3});
    auto* follow = AddAuthored<ScriptFollow>(follower, [&](ScriptFollow& f) {
      // The target must be known before the wake-up, because `dif` is checked below before any
      // frame has run.
      f.GO = target->transform();
      f.Direction = c.direction;
      f.SmoothSpeed = c.smooth;
    });
    EXPECT_EQ(follow->dif, (Vector3{1, 2, 3}));
    target->transform()->SetPosition({5, 7, 9});
    engine.Step();
    EXPECT_EQ(follower->transform()->position(), c.expected);
    engine.DestroyImmediate(target);
    engine.DestroyImmediate(follower);
  }
}

TEST_F(RigTest, ScriptFollowWithoutATargetWaitsForSetFollowGO) {
  Runtime::GameObject* target = Object("Target", {10, 0, 0});
  Runtime::GameObject* follower = Object("Follower", {1, 2, 3});
  auto* follow = follower->AddComponent<ScriptFollow>();
  follow->Direction = {1, 1, 1};
  follow->SmoothSpeed = 1;
  engine.RunFrames(3);
  EXPECT_FALSE(follow->DifCalculated());
  EXPECT_EQ(follower->transform()->position(), (Vector3{1, 2, 3}));

  // Setting the target takes the offset at once: (1, 2, 3) - (10, 0, 0) = (-9, 2, 3). With the
  // target at (20, 1, 0) the goal becomes (11, 3, 3), reached in one step at speed 1.
  follow->SetFollowGO(target->transform());
  EXPECT_EQ(follow->dif, (Vector3{-9, 2, 3}));
  target->transform()->SetPosition({20, 1, 0});
  engine.Step();
  EXPECT_EQ(follower->transform()->position(), (Vector3{11, 3, 3}));

  // The plain difference would again be (-9, 2, 3); passing true sets its x to 0 and leaves y and
  // z alone.
  follow->RecalculateDif(true);
  EXPECT_EQ(follow->dif, (Vector3{0, 2, 3}));
}

TEST_F(RigTest, LookAtScriptTurnsOnlyOnceItHasAPoint) {
  Runtime::GameObject* point = Object("Point", {10, 0, 0});
  Runtime::GameObject* looker = Object("Looker");
  auto* look = looker->AddComponent<LookAtScript>();
  // Frames without a point must leave the rotation alone, so the looker still faces forward when
  // the point is set.
  engine.RunFrames(5);
  EXPECT_EQ(looker->transform()->forward(), Vector3::Forward());
  look->SetPoint(point->transform());
  engine.RunFrames(5);
  EXPECT_EQ(looker->transform()->forward(), Vector3::Right());
}

TEST_F(RigTest, CameraFollowScriptFacesItsPointAndSettlesOnItsTarget) {
  Runtime::GameObject* lookAt = Object("LookAt", {0, 0, 0});
  Runtime::GameObject* follow = Object("Follow", {0, 5, -5});
  Runtime::GameObject* camera = Object("Camera", {0, 5, -20});
  auto* rig = camera->AddComponent<CameraFollowScript>();
  rig->LookAtPoint = lookAt->transform();
  rig->FollowPoint = follow->transform();
  rig->SmoothTime = 0.3f;
  engine.RunFrames(2);
  // The camera starts at z = -20 and its target is at z = -5, so the whole way is 15; a value
  // strictly between 0 and 15 shows it is under way.
  const float travelled = 20 - std::fabs(camera->transform()->position().z);
  EXPECT_GT(travelled, 0);
  EXPECT_LT(travelled, 15) << "it glides, it does not jump";
  engine.RunFrames(600);
  EXPECT_EQ(camera->transform()->position(), follow->transform()->position());
  // From (0, 5, -5) to the origin the direction is (0, -5, 5), which normalises to the same vector
  // as (0, -1, 1).
  EXPECT_EQ(camera->transform()->forward(), (Vector3{0, -1, 1}).Normalized());
}

TEST_F(RigTest, RotatorSpinsAboutItsLocalAxesByItsSpeedTimesFrameTime) {
  Runtime::GameObject* go = Object("Spinner");
  go->transform()->SetEulerAngles({0, 0, 90});  // local y now points along world -x
  go->AddComponent<ZentrikCore::Scripts::Components::Rotator>()->EulerSpeed = {0, 45, 0};
  double seconds = 0;
  for (int i = 0; i < 40; ++i) {
    engine.Step();
    seconds += engine.time().deltaTime;
  }
  // The spin is multiplied on the right, which applies it about the object's own axes. In the
  // reverse order it would turn about world y and forward would end up elsewhere.
  const Runtime::Quaternion expected =
      Runtime::Quaternion::Euler({0, 0, 90}) *
      Runtime::Quaternion::Euler({0, 45 * static_cast<float>(seconds), 0});
  EXPECT_EQ(go->transform()->forward(), expected * Vector3::Forward());
  // Makes sure enough time has passed for the comparison to mean something: at 45 degrees a
  // second, half a second is already 22.5 degrees.
  EXPECT_GT(seconds, 0.5);
}

}  // namespace
