/*
 * Drives navigation agents through a real engine, frame by frame, and compares the agent's own
 * position with the transform it moves. The fixture lays out a floor, an obstacle and one agent
 * before each of its tests, which then set a destination, step the engine and read positions back.
 * The two tests outside the fixture build their own engine, to cover a world with no floor and a
 * floor that changes with the loaded scene.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/components/components.h"
#include "platform/core/log.h"

using namespace Runtime;

namespace {

// A 10 x 10 floor at the origin with a 2 x 1 x 4 table in the middle, built in code.
class NavScene : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterComponentTypes();
    GameObject* floor = engine.CreateGameObject("Floor");
    floor->AddComponent<NavMeshFloor>()->Size = {10, 10};
    table = engine.CreateGameObject("Table");
    auto* obstacle = table->AddComponent<NavMeshObstacle>();
    // Half the height of 1, so the box stands on the floor from y 0 to 1.
    obstacle->Center = {0, 0.5f, 0};
    obstacle->Size = {2, 1, 4};
    waiter = engine.CreateGameObject("Waiter");
    waiter->transform()->SetPosition({-3, 0, 0});
    agent = waiter->AddComponent<NavMeshAgent>();
    agent->SetSpeed(2);
  }
  // True when p lies inside the table's footprint.
  static bool InsideTable(Vector3 p) { return std::fabs(p.x) < 1.0f && std::fabs(p.z) < 2.0f; }

  // Declared before the engine, so it is constructed first and destroyed last and can record
  // whatever the engine logs in between.
  ScopedLogCapture log;
  Engine engine;
  GameObject* table = nullptr;
  GameObject* waiter = nullptr;
  NavMeshAgent* agent = nullptr;
};

TEST_F(NavScene, AgentWalksAroundObstacleAndTransformFollows) {
  ASSERT_TRUE(agent->SetDestination({3, 0, 0}));
  EXPECT_FALSE(agent->pathPending());
  EXPECT_GT(agent->remainingDistance(), 6.0f);  // the detour is longer than the straight line
  EXPECT_TRUE(agent->destination() == Vector3(3, 0, 0));
  bool moved = false;
  // The frame limit ends the test if the agent gets stuck; the frame == 0 clause makes sure at
  // least one step runs even if the distance already reads 0.
  for (int frame = 0; frame < 600 && (agent->remainingDistance() > 0 || frame == 0); ++frame) {
    engine.Step();
    Vector3 p = waiter->transform()->position();
    ASSERT_FALSE(InsideTable(p)) << "frame " << frame << " at " << p.x << ", " << p.z;
    EXPECT_TRUE(p == agent->agent().Position());
    EXPECT_TRUE(waiter->transform()->forward() == agent->agent().Rotation() * Vector3::Forward());
    // The start is x -3, so this needs 0.1 of real travel.
    moved |= p.x > -2.9f;
  }
  EXPECT_TRUE(moved);
  EXPECT_GT(waiter->transform()->forward().x, 0.3f);  // turned from +z towards its travel
  EXPECT_NEAR(waiter->transform()->position().x, 3.0f, 0.05f);
  EXPECT_NEAR(waiter->transform()->position().z, 0.0f, 0.05f);
  EXPECT_FLOAT_EQ(agent->remainingDistance(), 0.0f);
  EXPECT_TRUE(log->Messages(LogChannel::Exception).empty());
}

TEST_F(NavScene, DisabledAgentKeepsPlaceAndWarpsToTransformWhenEnabled) {
  ASSERT_TRUE(agent->SetDestination({3, 0, 3}));
  engine.RunFrames(20);
  agent->SetEnabled(false);
  Vector3 held = waiter->transform()->position();
  engine.RunFrames(30);
  EXPECT_TRUE(waiter->transform()->position() == held);
  EXPECT_TRUE(agent->velocity() == Vector3::Zero());

  // Moved by someone else while off (a ragdoll getting up elsewhere): the agent starts there.
  waiter->transform()->SetPosition({-2, 0, -4});
  agent->SetEnabled(true);
  EXPECT_NEAR(agent->agent().Position().x, -2.0f, 1e-3f);
  EXPECT_NEAR(agent->agent().Position().z, -4.0f, 1e-3f);
  ASSERT_TRUE(agent->SetDestination({-2, 0, 4}));
  engine.RunFrames(5);
  EXPECT_GT(waiter->transform()->position().z, -4.0f);
  EXPECT_FALSE(InsideTable(waiter->transform()->position()));
}

TEST_F(NavScene, RebuildPicksUpMovedObstacleAndWarpRejectsFarPoints) {
  ASSERT_TRUE(agent->Warp({-3, 0, 0}));
  // Straight across while the table is out of the way.
  table->transform()->SetPosition({0, 0, 20});
  ASSERT_TRUE(NavigationSystem::Of(engine).Rebuild(engine));
  ASSERT_TRUE(agent->SetDestination({3, 0, 0}));
  // From x -3 to x 3 is exactly 6, so no detour is left in the path.
  EXPECT_NEAR(agent->remainingDistance(), 6.0f, 0.05f);
  // The floor ends at 5 on both axes; a refused warp must leave the transform where it was.
  EXPECT_FALSE(agent->Warp({50, 0, 50}));
  EXPECT_TRUE(waiter->transform()->position() == Vector3(-3, 0, 0));
  EXPECT_THROW(agent->SetSpeed(-1), std::invalid_argument);
  EXPECT_FLOAT_EQ(agent->speed(), 2.0f);
}

TEST(NavigationSystem, NoFloorGivesAWarningAndAnAgentOffTheMesh) {
  ScopedLogCapture log;
  Engine engine;
  RegisterComponentTypes();
  auto* agent = engine.CreateGameObject("Lost")->AddComponent<NavMeshAgent>();
  EXPECT_FALSE(agent->SetDestination({1, 0, 1}));
  EXPECT_FALSE(agent->isOnNavMesh());
  engine.RunFrames(3);
  EXPECT_TRUE(agent->transform()->position() == Vector3::Zero());
  EXPECT_TRUE(log->Contains(LogChannel::Warning, "no active NavMeshFloor"));
}

}  // namespace

namespace {

TEST(NavigationSystem, RebuildsForEveryLoadedScene) {
  ScopedLogCapture log;
  Engine engine;
  // The lambda captures size by value because it runs at LoadScene, after the loop variable is
  // gone.
  for (float size : {4.0f, 12.0f})
    engine.RegisterScene(
        {"Room", -1, [size](Engine& e) {
           e.CreateGameObject("Floor")->AddComponent<NavMeshFloor>()->Size = {size, size};
           e.CreateGameObject("Waiter")->AddComponent<NavMeshAgent>();
         }});
  engine.LoadScene(0);
  auto* system = engine.GetSystem<NavigationSystem>();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->mesh()->Generation(), 1u);
  // A floor of size 4 reaches 2 from its centre, so 5 is off it; the second scene's 12 reaches 6
  // and includes it.
  EXPECT_FALSE(system->mesh()->IsOnMesh({5, 0, 5}));
  engine.LoadScene(1);
  EXPECT_EQ(system->mesh()->Generation(), 2u);
  EXPECT_TRUE(system->mesh()->IsOnMesh({5, 0, 5}));
  auto* agent = engine.Find("Waiter")->GetComponent<NavMeshAgent>();
  EXPECT_TRUE(agent->SetDestination({5, 0, 5}));
}

}  // namespace
