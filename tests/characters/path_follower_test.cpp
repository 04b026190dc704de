/*
 * Runs a PathFollower in real engine frames and checks what it leaves in its agent and animator.
 * Tests build a character, give it a route through SetPath or as authored points, then set a speed
 * and step. Handing out the last point already ends the following, so IsWaiting turns true while
 * that point is still the destination, and later speed requests leave the speed at 0.
 */
#include <gtest/gtest.h>

#include "characters/character_types.h"
#include "characters/path_follower.h"
#include "platform/components/components.h"
#include "platform/core/log.h"

namespace {

using Brovana::PathFollower;
using Runtime::GameObject;
using Runtime::Vector3;

// A 20 x 20 floor and one character (agent, animator, follower) built with lifecycle held back.
class FollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Brovana::RegisterCharacterTypes();
    engine.CreateGameObject("Floor")->AddComponent<Runtime::NavMeshFloor>()->Size = {20, 20};
  }

  // The route must be attached before EndBuild, so that the follower finds it when it wakes. Agent
  // and animator then refer to the character built last.
  PathFollower* MakeCharacter(Vector3 at, const std::vector<Vector3>& authored = {}) {
    engine.BeginBuild();
    GameObject* go = engine.CreateGameObject("Character");
    go->transform()->SetPosition(at);
    agent = go->AddComponent<Runtime::NavMeshAgent>();
    agent->SetSpeed(2.5f);
    animator = go->AddComponent<Runtime::Animator>();
    auto* follower = go->AddComponent<PathFollower>();
    if (!authored.empty()) {
      GameObject* route = engine.CreateGameObject("Route");
      for (Vector3 p : authored)
        engine.CreateGameObject("Point", route->transform())->transform()->SetPosition(p);
      follower->Path = route->transform();
    }
    engine.EndBuild({go});
    return follower;
  }

  bool Walking() const { return animator->GetBool(PathFollower::AnimIdRunning()); }
  float Forward() const { return animator->GetFloat(PathFollower::AnimIdForward()); }

  // Declared before the engine, so it is constructed first and outlives the engine's teardown.
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  Runtime::NavMeshAgent* agent = nullptr;
  Runtime::Animator* animator = nullptr;
};

TEST_F(FollowerTest, OnePointRouteEndsFollowingAtOnce) {
  PathFollower* f = MakeCharacter({0, 0, 0});
  f->SetPath({{3, 0, 2}}, true);
  EXPECT_TRUE(agent->destination() == Vector3(3, 0, 2));
  EXPECT_FALSE(agent->autoBraking());
  EXPECT_TRUE(f->IsWaiting());
  f->SetSpeed(5);
  EXPECT_FLOAT_EQ(agent->speed(), 0.0f);
  engine.Step();
  EXPECT_FALSE(Walking());
  // A standing character has Forward at 1, not 0, so Walking is what tells standing from moving.
  EXPECT_FLOAT_EQ(Forward(), 1.0f);
}

TEST_F(FollowerTest, LoopHandsTheFirstPointAgainAndNeverStops) {
  PathFollower* f = MakeCharacter({0, 0, 0});
  f->Loop = true;
  const std::vector<Vector3> route{{3, 0, 0}, {3, 0, 3}};
  f->SetPath(route, false);
  // The expected indexes are 0, 1, 0, 1, 0: for the third hand-out (3 - 1) % 2 = 0, the first
  // point again.
  for (int handed = 1; handed <= 5; ++handed) {
    EXPECT_TRUE(agent->destination() == route[size_t(handed - 1) % 2]) << handed;
    EXPECT_FALSE(f->IsWaiting());
    f->GoToNextPoint();
  }
}

// Speed 0 keeps the character standing even while following; a speed lets it walk the route
// and the last point ends the following.
TEST_F(FollowerTest, WalksOnlyWithSpeedAndStopsAfterTheLastPoint) {
  PathFollower* f = MakeCharacter({-4, 0, 0});
  f->SetPath({{-2, 0, 0}, {0, 0, 0}, {2, 0, 0}}, true);
  engine.RunFrames(3);
  EXPECT_FALSE(Walking());
  EXPECT_FLOAT_EQ(Forward(), 1.0f);
  // SetPath already handed out point 0, so the index stands at the next one, and three frames of
  // standing have not advanced it.
  EXPECT_EQ(f->DestPathPoint(), 1);

  f->SetSpeed(2.5f);
  engine.RunFrames(30);
  EXPECT_TRUE(Walking());
  EXPECT_NEAR(Forward(), agent->velocity().Magnitude() * f->RunningSpeed, 1e-4f);
  // The limit of 600 frames is ten seconds; the 4 units from x = -4 to x = 0 take 1.6 s at full
  // speed.
  ASSERT_TRUE(engine.RunUntil([&] { return f->IsWaiting(); }, 600));
  f->SetSpeed(2.5f);
  EXPECT_FLOAT_EQ(agent->speed(), 0.0f);
  engine.Step();
  EXPECT_FALSE(Walking());
  // Handing the last point stopped the walk about where the one before it was reached.
  EXPECT_LT(Vector3::Distance(f->transform()->position(), {0, 0, 0}), agent->radius() + 0.2f);

  agent->SetEnabled(false);
  f->SetPath({{-3, 0, 0}, {3, 0, 0}}, false);
  f->SetSpeed(2.5f);
  engine.Step();
  EXPECT_FALSE(Walking());  // a disabled agent (a fallen waiter) never walks
  EXPECT_FLOAT_EQ(Forward(), 1.0f);
}

TEST_F(FollowerTest, ServingHoldsSpeedAtZeroUntilOneSecondAfterTheTurn) {
  PathFollower* f = MakeCharacter({0, 0, 0});
  f->SetPath({{0, 0, 5}, {0, 0, -5}}, true);
  f->SetAnimationInteract({4, 0, 0});
  f->SetSpeed(5);
  EXPECT_FLOAT_EQ(agent->speed(), 0.0f);
  EXPECT_TRUE(f->Interacting());

  // The turn starts on the next frame and lasts half a second; then one more second.
  engine.RunFrames(60 + 24);  // 1.4 s
  f->SetSpeed(5);
  EXPECT_FLOAT_EQ(agent->speed(), 0.0f);
  EXPECT_EQ(animator->humanoid().ActiveGesture(), Runtime::Animation::Gesture::Interact);
  engine.RunFrames(18);  // 1.7 s
  EXPECT_FALSE(f->Interacting());
  f->SetSpeed(5);
  EXPECT_FLOAT_EQ(agent->speed(), 5.0f);
}

TEST_F(FollowerTest, StuckAgentSkipsToTheNextPoint) {
  PathFollower* f = MakeCharacter({-4, 0, -4});
  agent->SetAcceleration(1e-7f);  // walking but not getting anywhere
  f->SetPath({{4, 0, 4}, {-4, 0, 4}, {4, 0, -4}}, false);
  f->SetSpeed(2);
  engine.Step();  // the first frame records the position
  EXPECT_TRUE(agent->destination() == Vector3(4, 0, 4));
  // With a position to compare against, each further frame finds no progress and hands out the
  // next point.
  engine.Step();
  EXPECT_TRUE(agent->destination() == Vector3(-4, 0, 4));
  engine.Step();
  EXPECT_TRUE(agent->destination() == Vector3(4, 0, -4));
  EXPECT_TRUE(f->IsWaiting());
}

// The start s is appended as a fourth point, so the route returns there without an authored point
// for it.
TEST_F(FollowerTest, AuthoredRouteEndsWhereTheCharacterStood) {
  const Vector3 a{2, 0, 0}, b{2, 0, 3}, c{-2, 0, 3}, s{-1, 0, -1};
  PathFollower* f = MakeCharacter(s, {a, b, c});
  ASSERT_EQ(f->Route().size(), 4u);
  EXPECT_TRUE(f->Route()[0] == a && f->Route()[1] == b && f->Route()[2] == c && f->Route()[3] == s);
  EXPECT_TRUE(agent->destination() == a);
  EXPECT_FLOAT_EQ(agent->speed(), 2.5f);  // the authored speed is kept
}

TEST_F(FollowerTest, SeatedGuestWavesSeated) {
  PathFollower* guest = MakeCharacter({0, 0, 0});
  guest->IsSitting = true;
  guest->SetAnimationWave();
  EXPECT_TRUE(animator->GetTrigger(PathFollower::AnimIdWaveSitting()));
  EXPECT_FALSE(animator->GetTrigger(PathFollower::AnimIdWave()));
  guest->IsSitting = false;
  // No frame has run since the seated wave, whose trigger could still be set, so only the standing
  // one is checked.
  guest->SetAnimationWave();
  EXPECT_TRUE(animator->GetTrigger(PathFollower::AnimIdWave()));
}

TEST_F(FollowerTest, CreationSetsCargoAndSittingFromTheFields) {
  // Built by hand because MakeCharacter ends the build before returning, too late for HasCargo to
  // be seen at creation. This character also has no agent.
  engine.BeginBuild();
  GameObject* go = engine.CreateGameObject("Waiter");
  auto* anim = go->AddComponent<Runtime::Animator>();
  auto* f = go->AddComponent<PathFollower>();
  f->HasCargo = true;
  engine.EndBuild({go});
  EXPECT_TRUE(anim->GetBool(PathFollower::AnimIdHasCargo()));
  EXPECT_FALSE(anim->GetBool(PathFollower::AnimIdSitting()));
  EXPECT_TRUE(f->IsWaiting());
}

}  // namespace
