// The camera framing follows the floors: it works their corners out again only when a floor
// moved, changed size or came or went, and then places the camera anew.

#include "presentation/camera_framing.h"

#include <gtest/gtest.h>

#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

using Runtime::Vector3;

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    floorObject = engine.CreateGameObject("Floor");
    floor = floorObject->AddComponent<Runtime::NavMeshFloor>();
    floor->Size = {6, 4};
    camera = engine.CreateGameObject("Camera");
    camera->SetTag("MainCamera");
    camera->transform()->SetPosition({0, 8, -6});
    camera->transform()->SetEulerAngles({50, 0, 0});
    camera->AddComponent<Runtime::Camera>();
    camera->AddComponent<Brovana::Presentation::CameraFraming>();
    engine.RunFrames(2);
  }
  Vector3 Eye() const { return camera->transform()->position(); }
  // The framed eye after a frame, and that it stays put in the frames after.
  Vector3 Settled() {
    engine.RunFrames(1);
    const Vector3 eye = Eye();
    engine.RunFrames(2);
    EXPECT_EQ(Eye(), eye);
    return eye;
  }

  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  Runtime::GameObject* floorObject = nullptr;
  Runtime::NavMeshFloor* floor = nullptr;
  Runtime::GameObject* camera = nullptr;
};

TEST_F(FramingTest, CameraFollowsAFloorThatMovesGrowsOrGoes) {
  const Vector3 start = Settled();

  floorObject->transform()->SetPosition({3, 0, 2});
  const Vector3 moved = Settled();
  EXPECT_NEAR(moved.x - start.x, 3, 1e-3f);

  floor->Size = {12, 8};
  const Vector3 grown = Settled();
  EXPECT_GT((grown - moved).Magnitude(), 1.0f) << "a bigger floor is framed from further away";

  // A second floor comes, then goes again: the framing takes both, then the one left.
  Runtime::GameObject* other = engine.CreateGameObject("Other");
  other->transform()->SetPosition({20, 0, 0});
  other->AddComponent<Runtime::NavMeshFloor>()->Size = {4, 4};
  const Vector3 both = Settled();
  EXPECT_GT(both.x, grown.x + 5);
  other->SetActive(false);
  const Vector3 back = Settled();
  EXPECT_NEAR(back.x, grown.x, 1e-3f);
  EXPECT_NEAR(back.z, grown.z, 1e-3f);
}

}  // namespace
