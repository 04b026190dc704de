// A level won and a level lost in the shipped scene, end to end: drags through the input queue,
// the moving phase, the screens, the save, the analytics events and the buttons.

#include "e2e_fixture.h"

namespace GameE2E {
namespace {

using E2EOutcomeTest = GameTest;

void ExpectLevelParams(const Runtime::Services::RecordingAnalytics::Event& e, int number, int count,
                       int loop) {
  EXPECT_EQ(GameTest::Param(e, "level_number"), std::to_string(number));
  EXPECT_EQ(GameTest::Param(e, "level_name"), "level_" + std::to_string(number));
  EXPECT_EQ(GameTest::Param(e, "level_count"), std::to_string(count));
  EXPECT_EQ(GameTest::Param(e, "level_loop"), std::to_string(loop));
}

TEST_F(E2EOutcomeTest, WonLevelSavesReportsShowsCompleteAndContinueLoadsTheNext) {
  StartAt(0);
  std::vector<Plan> plans = Plans();
  ASSERT_FALSE(plans.empty());
  driver->DrawPlan(plans.front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);

  EXPECT_TRUE(Controller().ScreenComplete->activeSelf());
  EXPECT_FALSE(Controller().ScreenRestart->activeSelf());
  EXPECT_FALSE(Controller().MoveController->gameObject()->activeSelf());
  for (EntityPathCreator* c : Creators())
    for (const auto& e : c->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::COMPLETE);

  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, 1);

  ASSERT_EQ(analytics->Events().size(), 2u);
  EXPECT_EQ(analytics->Events()[0].name, "level_start");
  EXPECT_EQ(analytics->Events()[1].name, "level_finish");
  ExpectLevelParams(analytics->Events()[0], 1, 1, 1);
  ExpectLevelParams(analytics->Events()[1], 1, 1, 1);
  EXPECT_EQ(Param(analytics->Events()[1], "result"), "win");
  ASSERT_EQ(social->AppEvents().size(), 2u);
  EXPECT_EQ(social->AppEvents()[1].name, "level_finish");

  ASSERT_TRUE(driver->PressContinue());
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Controller().GameState->CurrentLevel, 1);
  EXPECT_EQ(Controller().TextLevel->text, "Level 2");
  EXPECT_EQ(Controller().SessionData->Level->gameObject()->GetName(), "Tutorial 2");
  auto starts = Events("level_start");
  ASSERT_EQ(starts.size(), 2u);
  ExpectLevelParams(starts[1], 2, 2, 1);
}

TEST_F(E2EOutcomeTest, CollisionFellsTheWaitersThrowsTheTraysAndRestartsTheSameLevel) {
  StartAt(kCrossingLevel);
  std::vector<EntityPathCreator*> creators = Creators();
  ASSERT_EQ(creators.size(), 2u);
  // Both lines straight to their tables: they cross half way, at the same moment.
  ASSERT_TRUE(WalkStraightUntilAFall()) << "the waiters never met";
  const double fellAt = engine->time().realtimeSinceStartup;
  EXPECT_TRUE(log->Contains(Runtime::LogChannel::Info, "collision with"));

  // One more frame lets a second waiter's own contact arrive; then look at the fallen.
  engine->RunFrames(2);
  for (EntityPathCreator* c : creators) {
    Brovana::Entities::EntityPuppet* w = c->Waiter.get();
    if (!w->IsDead()) continue;
    EXPECT_FALSE(w->Agent->enabled());
    Runtime::Transform* tray = w->HandObject.get();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->parent(), w->transform()) << "the tray hangs loose from the waiter's root";
    EXPECT_NE(tray->gameObject()->GetComponent<Runtime::Rigidbody>(), nullptr);
    EXPECT_EQ(tray->gameObject()->layer(), Brovana::kThrownLayer);
    int items = 0;
    for (const char* name : {"Cup", "Plate", "Bottle"}) {
      Runtime::Transform* item = w->transform()->Find(name);
      ASSERT_NE(item, nullptr) << name << " is not parented to the waiter's root";
      ++items;
      EXPECT_NE(item->gameObject()->GetComponent<Runtime::Rigidbody>(), nullptr) << name;
      for (auto* col : item->gameObject()->GetComponents<Runtime::Collider>())
        EXPECT_TRUE(col->enabled()) << name;
    }
    EXPECT_EQ(items, 3);
  }

  // The restart screen comes one second of real time after the fall.
  engine->RunUntil([&] { return engine->time().realtimeSinceStartup >= fellAt + 0.9; }, 200);
  EXPECT_FALSE(Controller().ScreenRestart->activeSelf());
  ASSERT_EQ(driver->WaitForOutcome(60), Outcome::Lost);
  EXPECT_NEAR(engine->time().realtimeSinceStartup - fellAt, 1.0, 0.05);
  EXPECT_FALSE(Controller().ScreenComplete->activeSelf());

  auto finishes = Events("level_finish");
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(Param(finishes[0], "result"), "lose");
  ExpectLevelParams(finishes[0], kCrossingLevel + 1, kCrossingLevel + 1, 1);
  EXPECT_FALSE(SavedProgress().has_value() && SavedProgress()->CurrentLevel != kCrossingLevel);

  ASSERT_TRUE(driver->PressRestart());
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Controller().GameState->CurrentLevel, kCrossingLevel);
  EXPECT_EQ(Controller().SessionData->Level->gameObject()->GetName(), "Crossing");
  EXPECT_EQ(Events("level_start").size(), 1u) << "a retry reports no second start";
  for (EntityPathCreator* c : Creators()) EXPECT_FALSE(c->Waiter->IsDead());
}

// A cup thrown at each wall of the room stays inside, and so do its drops: they bounce back or
// stop there instead of flying out over the low walls and falling past the floor's edge.
TEST_F(E2EOutcomeTest, ThrownCupsStayInsideTheRoomsWalls) {
  const Vector3 towards[4] = {{6, 2, 0}, {-6, 2, 0}, {0, 2, 6}, {0, 2, -6}};
  for (const Vector3& v : towards) {
    SCOPED_TRACE(testing::Message() << "thrown at " << v.x << ", " << v.z);
    StartAt(0);
    ASSERT_FALSE(Creators().empty());
    Brovana::Entities::EntityPuppet* w = Creators().front()->Waiter.get();
    w->DropHandObject();
    Runtime::Transform* cup = w->transform()->Find("Cup");
    ASSERT_NE(cup, nullptr);
    auto* body = cup->gameObject()->GetComponent<Runtime::Rigidbody>();
    ASSERT_NE(body, nullptr);
    // On its own: the other pieces would stop it on its way out.
    for (Runtime::Transform* other :
         {w->HandObject.get(), w->transform()->Find("Plate"), w->transform()->Find("Bottle")})
      other->gameObject()->SetActive(false);
    engine->RunFrames(1);
    body->SetVelocity(v);
    // Its drops land on the floor and stop at the walls too.
    auto* spill = cup->gameObject()->GetComponent<Runtime::SpillEmitter>();
    ASSERT_NE(spill, nullptr);
    int drops = 0;
    for (int frame = 0; frame < 60; ++frame) {
      engine->RunFrames(1);
      for (const Runtime::Render::Particle& d : spill->effect().Particles()) {
        const Vector3 at = spill->origin() + d.position;
        ASSERT_LE(std::fabs(at.x), 6.0f);
        ASSERT_LE(std::fabs(at.z), 4.0f);
        ASSERT_GE(at.y, 0.0f);
        ++drops;
      }
    }
    EXPECT_GT(drops, 0) << "the thrown cup spilled nothing";
    engine->RunFrames(60 * 2);
    const Vector3 p = cup->position();
    EXPECT_LT(std::fabs(p.x), 6.0f);
    EXPECT_LT(std::fabs(p.z), 4.0f);
    EXPECT_GT(p.y, -0.2f) << "the cup fell past the floor";
  }
}

TEST_F(E2EOutcomeTest, PausingSavesAndResumingDoesNot) {
  StartAt(0);
  EXPECT_FALSE(SavedProgress().has_value());
  engine->SendApplicationPause(false);
  EXPECT_FALSE(SavedProgress().has_value());
  engine->SendApplicationPause(true);
  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, 0);
  EXPECT_GT(saved->AppClosedDateTime.ticks, Runtime::DateTime::MinValue().ticks);
}

}  // namespace
}  // namespace GameE2E
