// The fail screen's second chances, through the real input path: Retry brings every route back
// (and a redraw replaces only its own waiter's), Hint appears after two losses and shows a ghost
// line, Skip after five and moves on as if the level had been played.

#include "e2e_fixture.h"
#include "game/controllers/fail_screen_actions.h"
#include "platform/components/render_components.h"

namespace GameE2E {
namespace {

using Brovana::Controllers::LevelMemory;

class SecondChances : public GameTest {
 protected:
  // Both waiters straight to their tables: their lines cross half way, at the same moment.
  void DrawCrossingLines() {
    std::vector<std::vector<Vector3>> lines;
    for (EntityPathCreator* c : Creators())
      lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
    driver->DrawRoutes(lines);
  }
  std::vector<std::vector<Vector3>> Routes() const {
    std::vector<std::vector<Vector3>> out;
    for (EntityPathCreator* c : Creators()) out.push_back(c->Path);
    return out;
  }
  bool Drawing() {
    return Controller().Machine().CurrentState() == Controller().StateDrawing.get();
  }
  bool Shown(const Runtime::Ref<Runtime::GameObject>& go) const {
    return go && go->activeInHierarchy();
  }
  // Retry on the fail screen, then Go: the same routes walk again.
  void RetryAndGo() {
    Runtime::Ref<GameController> old(&Controller());  // a new one may reuse the address
    Click(Controller().ButtonRetry.get());
    ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
    ASSERT_TRUE(driver->WaitForDrawing());
    Click(Controller().ScreenRetry->transform()->Find("ButtonGo")->gameObject());
  }
};

TEST_F(SecondChances, RetryRestoresEveryRouteAndARedrawReplacesOnlyItsOwn) {
  StartAt(kCrossingLevel);
  DrawCrossingLines();
  const std::vector<std::vector<Vector3>> drawn = Routes();
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  EXPECT_TRUE(Shown(Controller().ButtonRetry));
  EXPECT_FALSE(Shown(Controller().ButtonHint));
  EXPECT_FALSE(Shown(Controller().ButtonSkip));

  Runtime::Ref<GameController> old(&Controller());  // a new one may reuse the address
  Click(Controller().ButtonRetry.get());
  ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Routes(), drawn);
  for (EntityPathCreator* c : Creators())
    for (const auto& e : c->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_MOVE);
  // Every table waits, yet the walk waits for the player.
  engine->RunFrames(120);
  EXPECT_TRUE(Drawing());
  EXPECT_TRUE(Shown(Controller().ScreenRetry));

  // Redraw the second waiter around the outside: only its route changes, and the walk then
  // starts as usual.
  EntityPathCreator* second = Creators()[1];
  const Vector3 start = second->StartPoint->position();
  const Vector3 table = second->EndPoints.front()->transform()->position();
  driver->Drag({start, Vector3{start.x, 0, table.z}, table});
  EXPECT_EQ(Routes()[0], drawn[0]);
  EXPECT_NE(Routes()[1], drawn[1]);
  EXPECT_FALSE(Shown(Controller().ScreenRetry));
  EXPECT_TRUE(engine->RunUntil([&] { return !Drawing(); }, 10));
}

TEST_F(SecondChances, RestartForgetsTheRoutesAndGoWalksTheRestoredOnes) {
  StartAt(kCrossingLevel);
  DrawCrossingLines();
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  RetryAndGo();
  EXPECT_FALSE(Drawing());
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost) << "the same routes meet again";

  ASSERT_TRUE(driver->PressRestart());
  ASSERT_TRUE(driver->WaitForDrawing());
  for (EntityPathCreator* c : Creators()) EXPECT_TRUE(c->Path.empty());
  EXPECT_FALSE(Shown(Controller().ScreenRetry));
}

TEST_F(SecondChances, HintAfterTwoLossesSkipAfterFiveAndSkipCountsAsPlayed) {
  StartAt(kCrossingLevel);
  DrawCrossingLines();
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  for (int loss = 2; loss <= LevelMemory::kLossesForSkip; ++loss) {
    RetryAndGo();
    ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost) << "loss " << loss;
    EXPECT_EQ(Shown(Controller().ButtonHint), loss >= 2) << "loss " << loss;
    EXPECT_EQ(Shown(Controller().ButtonSkip), loss >= 5) << "loss " << loss;
  }

  // Hint: the level again, the routes kept, one waiter's planned route as a ghost line.
  Runtime::Ref<GameController> old(&Controller());  // a new one may reuse the address
  Click(Controller().ButtonHint.get());
  ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
  ASSERT_TRUE(driver->WaitForDrawing());
  Runtime::Transform* ghost = Controller().DrawingController->transform()->Find("HintGhostLine");
  ASSERT_NE(ghost, nullptr);
  auto* line = ghost->gameObject()->GetComponent<Runtime::LineRenderer>();
  ASSERT_NE(line, nullptr);
  EXPECT_GT(line->positionCount(), 2);
  const auto* record = LevelMemory::Instance().Find(kCrossingLevel);
  ASSERT_NE(record, nullptr);
  ASSERT_GE(record->hintCreator, 0);
  // The ghost starts on the hinted waiter's marker.
  const Vector3 marker =
      Creators()[static_cast<std::size_t>(record->hintCreator)]->StartPoint->position();
  EXPECT_LT(Runtime::Vector3::Distance(line->GetPosition(0), Vector3{marker.x, 0.01f, marker.z}),
            1.0f);
  // Colour is never alone: the ghost has its waiter's line pattern, as the waiter's own line.
  const auto* own = Creators()[static_cast<std::size_t>(record->hintCreator)]->PathRenderer.get();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(line->Pattern, own->Pattern);

  // Lose once more and skip.
  Click(Controller().ScreenRetry->transform()->Find("ButtonGo")->gameObject());
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  old = Runtime::Ref<GameController>(&Controller());
  Click(Controller().ButtonSkip.get());
  ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Controller().GameState->CurrentLevel, kCrossingLevel + 1);
  ASSERT_TRUE(SavedProgress().has_value());
  EXPECT_EQ(SavedProgress()->CurrentLevel, kCrossingLevel + 1);
  auto finishes = Events("level_finish");
  ASSERT_EQ(finishes.size(), 7u);  // six losses, then the skip
  EXPECT_EQ(Param(finishes.back(), "result"), "skip");
  EXPECT_EQ(Param(finishes[5], "result"), "lose");
  EXPECT_EQ(LevelMemory::Instance().Find(kCrossingLevel), nullptr);
}

TEST(RouteDifference, GrowsWithTheDistanceBetweenTwoRoutes) {
  using Brovana::Controllers::RouteDifference;
  const std::vector<Vector3> a{{0, 0, 0}, {4, 0, 0}};
  EXPECT_NEAR(RouteDifference(a, a), 0.0f, 1e-5f);
  EXPECT_NEAR(RouteDifference(a, {{0, 0, 1}, {4, 0, 1}}), 1.0f, 1e-4f);
  EXPECT_LT(RouteDifference(a, {{0, 0, 1}, {4, 0, 1}}), RouteDifference(a, {{0, 0, 2}, {4, 0, 2}}));
  EXPECT_GT(RouteDifference(a, {}), 1000.0f);
}

}  // namespace
}  // namespace GameE2E
