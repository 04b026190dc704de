// Which bundled level a progress counter plays: the tutorials once, then the ordinary levels in a
// loop, with the pass number reported.

#include "e2e_fixture.h"

namespace GameE2E {
namespace {

struct ChoiceCase {
  int counter;
  const char* level;  // name of the level object shown
  int loop;
  int reportedNumber;
};

class E2ELevelChoiceTest : public GameTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(E2ELevelChoiceTest, CounterShowsItsLevelAlone) {
  const ChoiceCase& c = GetParam();
  StartAt(c.counter);
  GameController& gc = Controller();
  Runtime::Transform* shown = gc.SessionData->Level.get();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->gameObject()->GetName(), c.level);
  EXPECT_EQ(gc.SessionData->LevelLoop, c.loop);
  EXPECT_EQ(gc.TextLevel->text, "Level " + std::to_string(c.counter + 1));

  // Only the chosen level is active, and only its parent.
  const bool tutorial = c.counter < kTutorials;
  EXPECT_EQ(gc.ParentTutorialLevels->gameObject()->activeSelf(), tutorial);
  EXPECT_EQ(gc.ParentLevels->gameObject()->activeSelf(), !tutorial);
  Runtime::Transform* list = tutorial ? gc.ParentTutorialLevels.get() : gc.ParentLevels.get();
  ASSERT_EQ(list->childCount(), tutorial ? kTutorials : kOrdinary);
  for (int i = 0; i < list->childCount(); ++i)
    EXPECT_EQ(list->GetChild(i)->gameObject()->activeSelf(), list->GetChild(i) == shown) << i;

  auto starts = Events("level_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Param(starts[0], "level_loop"), std::to_string(c.loop));
  EXPECT_EQ(Param(starts[0], "level_count"), std::to_string(c.counter + 1));
  EXPECT_EQ(Param(starts[0], "level_number"), std::to_string(c.reportedNumber));

  // Every waiter stands on its own start marker.
  for (EntityPathCreator* pc : Creators()) {
    ASSERT_NE(pc->Waiter.get(), nullptr);
    Vector3 d = pc->Waiter->transform()->position() - pc->StartPoint->position();
    EXPECT_LT(Vector3(d.x, 0, d.z).Magnitude(), 0.05f) << pc->gameObject()->GetName();
  }
}

INSTANTIATE_TEST_SUITE_P(
    BundledLevels, E2ELevelChoiceTest,
    ::testing::Values(ChoiceCase{0, "Tutorial 1", 1, 1}, ChoiceCase{2, "Tutorial 3", 1, 3},
                      ChoiceCase{kTutorials, "Around the counter", 1, 4},
                      ChoiceCase{kTutorials + kOrdinary - 1, "Grand opening", 1, 43},
                      // After the last ordinary level the list starts again; tutorials do not.
                      ChoiceCase{kTutorials + kOrdinary, "Around the counter", 2, 4},
                      ChoiceCase{kTutorials + 3 * kOrdinary + 4, "Crossing", 4, 8}));

}  // namespace
}  // namespace GameE2E

namespace GameE2E {
namespace {

using E2ESceneTest = GameTest;

// Drags are made in screen pixels: everything a player must touch has to be on a 1280 x 720
// screen, and the camera has to see the whole room.
TEST_F(E2ESceneTest, TheCameraShowsTheWholeRoomAndEveryMarkerAndRing) {
  StartAt(0);
  ASSERT_EQ(engine->screenWidth(), 1280);
  ASSERT_EQ(engine->screenHeight(), 720);
  auto onScreen = [&](Vector3 p, float margin) {
    Runtime::Vector2 s = driver->ToScreen(p);
    return s.x >= margin && s.x <= 1280 - margin && s.y >= margin && s.y <= 720 - margin;
  };
  for (float x : {-6.0f, 6.0f})
    for (float z : {-4.0f, 4.0f}) EXPECT_TRUE(onScreen({x, 0, z}, 0)) << x << ", " << z;
  for (int counter = 0; counter < kTutorials + kOrdinary; ++counter) {
    if (counter > 0) {
      Controller().GameState->CurrentLevel = counter;
      engine->SendApplicationPause(true);
      ASSERT_TRUE(driver->Reload());
      ASSERT_TRUE(driver->WaitForDrawing());
    }
    for (const auto& task : driver->ReadLevel()) {
      EXPECT_TRUE(onScreen(task.start, 40)) << counter << " " << task.name;
      for (const Vector3& t : task.tables)
        EXPECT_TRUE(onScreen(t, 40)) << counter << " " << task.name;
    }
  }
}

}  // namespace
}  // namespace GameE2E
