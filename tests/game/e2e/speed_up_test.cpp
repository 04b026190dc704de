// Holding the hold panel or Space fast-forwards the walking phase: the level ends in fewer
// frames with the same result, and a fall's delay is not shortened.

#include "e2e_fixture.h"
#include "game/states/walking_speed.h"

namespace GameE2E {
namespace {

enum class Hold { None, Panel, Space };

// Frames from the start of the moving phase to the screen of the outcome.
struct WalkRun {
  Outcome outcome;
  int frames;
};

class SpeedRun : public GameTest {
 protected:
  WalkRun PlayFirstPlan(int counter, Hold hold) {
    StartAt(counter);
    std::vector<Plan> plans = Plans();
    if (plans.empty()) throw std::logic_error("no plan");
    driver->DrawPlan(plans.front());
    auto* moving = Controller().StateMoving.get();
    EXPECT_TRUE(
        engine->RunUntil([&] { return Controller().Machine().CurrentState() == moving; }, 600));
    const long long start = engine->time().frameCount;
    const Runtime::Vector2 centre{engine->screenWidth() / 2.0f, engine->screenHeight() / 2.0f};
    if (hold == Hold::Panel) engine->input().PointerDown(centre);
    if (hold == Hold::Space) engine->input().KeyDown(Runtime::kKeySpace);
    WalkRun r{driver->WaitForOutcome(60 * 60), 0};
    r.frames = static_cast<int>(engine->time().frameCount - start);
    return r;
  }
};

TEST_F(SpeedRun, HoldingThePanelOrSpaceEndsTheWalkSoonerWithTheSameResult) {
  const WalkRun normal = PlayFirstPlan(kTutorials, Hold::None);
  ASSERT_EQ(normal.outcome, Outcome::Won);
  for (Hold hold : {Hold::Panel, Hold::Space}) {
    TearDown();
    SetUp();
    const WalkRun fast = PlayFirstPlan(kTutorials, hold);
    EXPECT_EQ(fast.outcome, Outcome::Won);
    // The walking runs 2.5 times as fast; the start delay and a waiter's serve at a table (one
    // second of real time) do not.
    EXPECT_LT(fast.frames, normal.frames * 0.75) << "normal " << normal.frames;
    EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f) << "a won level runs at normal speed";
  }
}

// A sped-up waiter still stands for its serve at each table (real time); that pause is service,
// not a waiter stuck for good, so a route that wins at normal speed wins held too.
TEST_F(SpeedRun, EveryEarlyLevelWonAtNormalSpeedIsWonWithSpaceHeld) {
  for (int counter = 0; counter < kTutorials + 4; ++counter) {
    if (counter > 0) {
      TearDown();
      SetUp();
    }
    const WalkRun normal = PlayFirstPlan(counter, Hold::None);
    ASSERT_EQ(normal.outcome, Outcome::Won) << "counter " << counter;
    TearDown();
    SetUp();
    const WalkRun fast = PlayFirstPlan(counter, Hold::Space);
    EXPECT_EQ(fast.outcome, Outcome::Won) << "counter " << counter;
  }
}

TEST_F(SpeedRun, TheHoldPromptSaysSoAndTheSpeedIsOnlyForTheWalk) {
  StartAt(0);
  auto* text = Controller().MoveController->PanelHoldToMove->GetComponent<Runtime::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Hold to speed up");
  EXPECT_FLOAT_EQ(Brovana::States::WalkingTimeScale(true, true), 2.5f);
  EXPECT_FLOAT_EQ(Brovana::States::WalkingTimeScale(false, true), 1.0f);
  EXPECT_FLOAT_EQ(Brovana::States::WalkingTimeScale(true, false), 1.0f);
  // Space held while drawing changes nothing.
  engine->input().KeyDown(Runtime::kKeySpace);
  engine->RunFrames(5);
  EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
}

TEST_F(SpeedRun, AFallStopsTheSpeedUpAndItsReportStillWaitsOneRealSecond) {
  StartAt(kCrossingLevel);
  std::vector<EntityPathCreator*> creators = Creators();
  std::vector<std::vector<Vector3>> lines;
  for (EntityPathCreator* c : creators)
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  engine->input().KeyDown(Runtime::kKeySpace);
  auto anyDead = [&] {
    for (EntityPathCreator* c : creators)
      if (c->Waiter->IsDead()) return true;
    return false;
  };
  ASSERT_TRUE(
      engine->RunUntil([&] { return anyDead() || engine->time().timeScale > 1.0f; }, 60 * 10));
  EXPECT_FLOAT_EQ(engine->time().timeScale, 2.5f);
  ASSERT_TRUE(engine->RunUntil(anyDead, 60 * 10)) << "the waiters never met";
  const double fellAt = engine->time().realtimeSinceStartup;
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
  ASSERT_EQ(driver->WaitForOutcome(60 * 5), Outcome::Lost);
  EXPECT_NEAR(engine->time().realtimeSinceStartup - fellAt, 1.0, 2.5 / 60.0);
}

}  // namespace
}  // namespace GameE2E
