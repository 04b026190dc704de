/*
 * Simulates colliders and rigid bodies inside a full engine and checks where they come to rest and
 * which contacts they report. Tests build objects in code, run the engine for a while, then read
 * transforms, the body count of the physics world and the CollisionLog components. A log's
 * Sequence writes a contact's begin as + and its end as -, and can be narrowed to one other
 * object. Changes made through components or transforms reach the physics world when it next
 * synchronises, so a test runs the engine, or calls Sync, before it looks at bodies. The last test
 * sets up its own engine because it needs scene loads.
 */
#include <gtest/gtest.h>

#include "physics_test_scene.h"

using namespace PhysicsComponentsTest;

namespace {

TEST_F(PhysicsScene, BallFallsOnFloorAndBothHearOneBeginThenOneEndWhenLifted) {
  GameObject* floor = AddFloor();
  GameObject* ball = AddBall({0, 2, 0});
  auto* ballLog = ball->GetComponent<CollisionLog>();
  auto* rb = ball->GetComponent<Rigidbody>();
  RunSeconds(2);
  EXPECT_NEAR(ball->transform()->position().y, 0.25f, 0.03f);
  EXPECT_LT(rb->velocity().Magnitude(), 0.05f);
  // A single + after two seconds: a contact that goes on is not reported again.
  EXPECT_EQ(ballLog->Sequence(), "+");
  EXPECT_EQ(floorLog->Sequence(), "+");
  const auto& seen = ballLog->hits.at(0);
  EXPECT_EQ(seen.other.get(), floor);
  EXPECT_EQ(seen.transform, floor->transform());
  EXPECT_EQ(seen.collider, floor->GetComponent<BoxCollider>());
  // The floor has a collider but no Rigidbody, so the ball's side sees null here, while the
  // floor's side sees the ball's body.
  EXPECT_EQ(seen.rigidbody, nullptr);
  EXPECT_GT(seen.normal.y, 0.9f);  // from the floor towards the ball
  const auto& felt = floorLog->hits.at(0);
  EXPECT_EQ(felt.other.get(), ball);
  EXPECT_EQ(felt.rigidbody, rb);
  EXPECT_EQ(felt.collider, ball->GetComponent<SphereCollider>());
  // The normal points towards the object that receives the report, so the two sides see opposite
  // signs.
  EXPECT_LT(felt.normal.y, -0.9f);

  // Lifted away (moved by hand, held up): one end on each side.
  rb->UseGravity = false;
  ball->transform()->SetPosition({0, 3, 0});
  RunSeconds(0.5f);
  EXPECT_NEAR(ball->transform()->position().y, 3.0f, 1e-3f);
  EXPECT_EQ(ballLog->Sequence(floor), "+-");
  EXPECT_EQ(floorLog->Sequence(ball), "+-");
  // Let go: it falls and a new contact begins.
  rb->UseGravity = true;
  RunSeconds(1.5f);
  EXPECT_EQ(ballLog->Sequence(floor), "+-+");
}

TEST_F(PhysicsScene, SilentFloorHoldsTheBallUpAndReportsNothing) {
  AddFloor(false);
  GameObject* ball = AddBall({0, 1, 0});
  RunSeconds(2);
  EXPECT_NEAR(ball->transform()->position().y, 0.25f, 0.03f);
  // The ball carries a log of its own and still hears nothing, so the contact is silent on both
  // sides and not just on the floor's.
  EXPECT_EQ(ball->GetComponent<CollisionLog>()->Sequence(), "");
  EXPECT_EQ(floorLog->Sequence(), "");
}

TEST_F(PhysicsScene, DisabledColliderNeitherHoldsNorReports) {
  GameObject* floor = AddFloor();
  GameObject* resting = AddBall({0, 1, 0}, "Resting");
  GameObject* ghost = AddBall({3, 1, 0}, "Ghost");
  ghost->GetComponent<SphereCollider>()->SetEnabled(false);
  RunSeconds(1.5f);
  EXPECT_LT(ghost->transform()->position().y, -2.0f);  // fell through
  EXPECT_EQ(ghost->GetComponent<CollisionLog>()->Sequence(), "");
  EXPECT_EQ(floorLog->Sequence(ghost), "");
  EXPECT_EQ(floorLog->Sequence(resting), "+");

  // Switching the floor's collider off ends the contact on both sides; the ball drops.
  floor->GetComponent<BoxCollider>()->SetEnabled(false);
  RunSeconds(1);
  EXPECT_EQ(resting->GetComponent<CollisionLog>()->Sequence(floor), "+-");
  EXPECT_EQ(floorLog->Sequence(resting), "+-");
  EXPECT_LT(resting->transform()->position().y, -1.0f);
  // The ray ends at y -0.2, just below the floor's top at 0, so it would hit the floor if the
  // collider were still there. The ball has already dropped below y -1, out of reach.
  EXPECT_FALSE(physics().Raycast({0, 5, 0}, Vector3::Down(), 5.2f).has_value());
}

TEST_F(PhysicsScene, LayerMatrixKeepsLayersApart) {
  AddFloor();
  GameObject* onLayer8 = AddBall({0, 1, 0}, "Eight");
  onLayer8->SetLayer(8);
  GameObject* onLayer9 = AddBall({3, 1, 0}, "Nine");
  onLayer9->SetLayer(9);
  // Authored in the scene: 0 and 8 never meet.
  GameObject* settings = engine.CreateGameObject("Physics");
  // Two cases in one list: {0, 8} is valid, and {3, 40} must be reported without stopping the
  // valid pair from taking effect.
  settings->AddComponent<PhysicsSettings>()->IgnoredLayerPairs = {{0, 8}, {3, 40}};
  // The pairs were assigned after AddComponent had returned, so the component is switched off and
  // on to have them applied.
  settings->GetComponent<PhysicsSettings>()->SetEnabled(false);
  settings->GetComponent<PhysicsSettings>()->SetEnabled(true);
  EXPECT_TRUE(log->Contains(LogChannel::Error, "physics layer 40 is outside 0-31"));
  // Asked in the reverse order of the authored pair, since the matrix has to be symmetric.
  EXPECT_FALSE(physics().LayersCollide(8, 0));
  RunSeconds(1.5f);
  EXPECT_LT(onLayer8->transform()->position().y, -2.0f);
  EXPECT_EQ(onLayer8->GetComponent<CollisionLog>()->Sequence(), "");
  EXPECT_EQ(floorLog->Sequence(onLayer9), "+");

  // Set on the system at run time: a pair already touching ends.
  physics().SetLayersCollide(9, 0, false);
  RunSeconds(1);
  EXPECT_EQ(floorLog->Sequence(onLayer9), "+-");
  EXPECT_LT(onLayer9->transform()->position().y, -1.0f);
  EXPECT_THROW(physics().SetLayersCollide(-1, 0, true), std::out_of_range);
}

TEST_F(PhysicsScene, RigidbodyAddedAtRunTimeMakesStaticCollidersFallFromWhereTheyAre) {
  AddFloor(false);
  GameObject* tray = engine.CreateGameObject("Tray");
  tray->transform()->SetPosition({1, 1.5f, 0});
  tray->AddComponent<BoxCollider>()->Size = {0.6f, 0.04f, 0.4f};
  GameObject* cup = engine.CreateGameObject("Cup", tray->transform());
  // Half the tray's thickness (0.02) plus the cup's radius (0.05) makes 0.07, so the cup sits
  // exactly on the tray's top.
  cup->transform()->SetLocalPosition({0.1f, 0.07f, 0});
  cup->AddComponent<SphereCollider>()->Radius = 0.05f;
  RunSeconds(0.5f);
  EXPECT_EQ(physics().world().BodyCount(), 3u);  // floor, tray and cup, all static
  EXPECT_NEAR(tray->transform()->position().y, 1.5f, 1e-5f);

  auto* rb = tray->AddComponent<Rigidbody>();
  rb->Mass = 0.5f;
  RunSeconds(0.05f);
  // The cup has no Rigidbody of its own, so its collider joins the nearest body above it and the
  // two static bodies become one: 3 falls to 2.
  EXPECT_EQ(physics().world().BodyCount(), 2u);  // one body of both colliders
  EXPECT_EQ(rb->colliders().size(), 2u);
  EXPECT_LT(tray->transform()->position().y, 1.5f);
  EXPECT_NEAR(tray->transform()->position().x, 1.0f, 1e-3f);  // no push: it just drops
  RunSeconds(2);
  // Resting on the floor, on the tray or on the cup (whichever landed first).
  EXPECT_LT(tray->transform()->position().y, 0.2f);
  EXPECT_GT(tray->transform()->position().y, 0.0f);
  // The distance is compared, not the offset, because the tray may turn as it lands; a rigid pair
  // keeps about 0.122 between the centres in any orientation.
  EXPECT_NEAR(Vector3::Distance(cup->transform()->position(), tray->transform()->position()),
              Vector3(0.1f, 0.07f, 0).Magnitude(), 1e-4f);  // carried along as a child
}

// The waiter's fall: the carried tray and the cup on it are re-parented out of the hand, their
// colliders switched on and each given a rigid body of its own.
TEST_F(PhysicsScene, ThrownTrayAndCupBecomeSeparateBodies) {
  AddFloor(false);
  GameObject* root = engine.CreateGameObject("Waiter");
  GameObject* hand = engine.CreateGameObject("Hand", root->transform());
  hand->transform()->SetPosition({0, 1.2f, 0});
  GameObject* tray = engine.CreateGameObject("Tray", hand->transform());
  auto* trayBox = tray->AddComponent<BoxCollider>();
  trayBox->Size = {0.6f, 0.04f, 0.4f};
  trayBox->SetEnabled(false);
  GameObject* cup = engine.CreateGameObject("Cup", tray->transform());
  cup->transform()->SetLocalPosition({0, 0.08f, 0});
  auto* cupBall = cup->AddComponent<SphereCollider>();
  cupBall->Radius = 0.05f;
  cupBall->SetEnabled(false);
  RunSeconds(0.2f);

  // The order matters. While the tray is handled the cup is still its child, so the inner loop
  // switches on the cup's collider too, and the cup is re-parented and given its own body in the
  // next pass. No step runs in between, so physics sees just the final arrangement, in which
  // neither object is below the other.
  for (GameObject* thrown : {tray, cup}) {
    thrown->transform()->SetParent(root->transform(), true);
    for (Collider* c : thrown->GetComponentsInChildren<Collider>(true)) c->SetEnabled(true);
    thrown->AddComponent<Rigidbody>();
  }
  RunSeconds(0.05f);
  EXPECT_EQ(tray->GetComponent<Rigidbody>()->colliders(), std::vector<Collider*>{trayBox});
  EXPECT_EQ(cup->GetComponent<Rigidbody>()->colliders(), std::vector<Collider*>{cupBall});
  // The floor, the tray and the cup.
  EXPECT_EQ(physics().world().BodyCount(), 3u);
  RunSeconds(2);
  // Half the tray's thickness of 0.04: it lies flat on the floor.
  EXPECT_NEAR(tray->transform()->position().y, 0.02f, 0.02f);
  EXPECT_LT(cup->transform()->position().y, 0.2f);
}

// The component's flag reaches the body when it is made and when it changes later; a small ball
// thrown down at 15 m/s onto a 0.1 m slab stops on it only with the flag.
TEST_F(PhysicsScene, ContinuousCollisionFlagStopsAFastSmallBallOnAThinSlab) {
  GameObject* slab = engine.CreateGameObject("Slab");
  // The centre lies half the thickness below zero, which puts the slab's top at y 0.
  slab->transform()->SetPosition({0, -0.05f, 0});
  slab->AddComponent<BoxCollider>()->Size = {4, 0.1f, 4};
  GameObject* ball = engine.CreateGameObject("Ball");
  ball->AddComponent<SphereCollider>()->Radius = 0.03f;
  auto* rb = ball->AddComponent<Rigidbody>();
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "swept" : "not swept");
    rb->ContinuousCollision = on;
    ball->transform()->SetPosition({0, 0.5f, 0});
    // Hands the new position and flag to the body before the velocity is set, and in the first
    // pass makes the body that SetVelocity and the flag check below rely on.
    physics().Sync();
    // With a step of 1/60 s the ball covers 0.25 m at a time, more than the slab and the ball's
    // diameter together (0.16 m), so it can jump from one side to the other without ever
    // overlapping.
    rb->SetVelocity({0, -15, 0});
    EXPECT_EQ(physics().world().ContinuousCollision(rb->body()), on);
    RunSeconds(0.5f);
    if (on) {
      EXPECT_GT(ball->transform()->position().y, 0.0f);
    } else {
      EXPECT_LT(ball->transform()->position().y, -0.5f);
    }
  }
}

TEST_F(PhysicsScene, DisablingTheRigidbodyEndsContactsAndLeavesStaticColliders) {
  GameObject* floor = AddFloor();
  GameObject* ball = AddBall({0, 1, 0});
  GameObject* box = engine.CreateGameObject("Box");
  box->transform()->SetPosition({2, 0.2f, 0});
  box->AddComponent<BoxCollider>()->Size = {0.4f, 0.4f, 0.4f};
  auto* boxBody = box->AddComponent<Rigidbody>();
  RunSeconds(1.5f);
  EXPECT_EQ(floorLog->Sequence(ball), "+");
  EXPECT_EQ(floorLog->Sequence(box), "+");

  ball->GetComponent<Rigidbody>()->SetEnabled(false);
  RunSeconds(0.5f);
  EXPECT_EQ(floorLog->Sequence(ball), "+-");
  EXPECT_EQ(ball->GetComponent<CollisionLog>()->Sequence(floor), "+-");
  Vector3 at = ball->transform()->position();
  EXPECT_NEAR(at.y, 0.25f, 0.03f);  // a static sphere now, where the body was
  // The ray starts above the ball and would reach the floor too; the ball is nearer, so it has to
  // be the hit.
  auto hit = physics().Raycast({0, 3, 0}, Vector3::Down(), 5);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->gameObject, ball);
  EXPECT_EQ(hit->rigidbody, nullptr);

  // A destroyed component takes its body with it; the survivor hears the end.
  engine.Destroy(boxBody);
  RunSeconds(0.5f);
  EXPECT_EQ(floorLog->Sequence(box), "+-");
  // The floor, the ball and the box, the last two now static.
  EXPECT_EQ(physics().world().BodyCount(), 3u);
}

TEST_F(PhysicsScene, KinematicBodyFollowsItsTransformAndPushes) {
  AddFloor(false);
  GameObject* ball = AddBall({0, 0.25f, 0});
  GameObject* paddle = engine.CreateGameObject("Paddle");
  paddle->transform()->SetPosition({-1, 0.3f, 0});
  paddle->AddComponent<BoxCollider>()->Size = {0.2f, 0.6f, 1};
  auto* rb = paddle->AddComponent<Rigidbody>();
  rb->IsKinematic = true;
  auto* paddleLog = paddle->AddComponent<CollisionLog>();
  RunSeconds(0.2f);
  for (int frame = 0; frame < 60; ++frame) {
    // Moves 0.025 a frame and stops at x 0.475 on frame 59. The paddle's front face is then at
    // 0.575, so a ball of radius 0.25 must have been pushed beyond 0.6.
    paddle->transform()->SetPosition({-1 + 1.5f * static_cast<float>(frame) / 60, 0.3f, 0});
    engine.Step();
  }
  EXPECT_TRUE(rb->isKinematic());
  // The body may trail its transform by a frame's motion, 0.025, which the tolerance just covers.
  EXPECT_NEAR(physics().world().GetTransform(rb->body()).position.x,
              paddle->transform()->position().x, 0.03f);
  EXPECT_GT(ball->transform()->position().x, 0.6f);
  // Looks at the first event alone, because the ball may roll ahead and be caught again.
  EXPECT_EQ(paddleLog->Sequence(ball).substr(0, 1), "+");
}

TEST_F(PhysicsScene, BadColliderSizeIsReportedOnceAndTheRestRuns) {
  AddFloor(false);
  GameObject* bad = engine.CreateGameObject("Flat");
  bad->AddComponent<BoxCollider>()->Size = {1, 0, 1};
  GameObject* ball = AddBall({0, 1, 0});
  RunSeconds(1);
  // Counted rather than searched for: the bad collider stays in the scene for the whole second and
  // must not log its message at every step.
  EXPECT_EQ(log->Count(LogChannel::Error,
                       "BoxCollider on 'Flat': box size (scaled) must be "
                       "positive"),
            1u);
  EXPECT_NEAR(ball->transform()->position().y, 0.25f, 0.03f);
}

TEST(PhysicsSystem, WorldIsMadeAnewForEachSceneAndSurvivorsKeepWorking) {
  ScopedLogCapture log;
  Engine engine;
  RegisterComponentTypes();
  engine.RegisterScene({"Room", -1, [](Engine& e) {
                          GameObject* floor = e.CreateGameObject("Floor");
                          floor->transform()->SetPosition({0, -0.5f, 0});
                          floor->AddComponent<BoxCollider>()->Size = {20, 1, 20};
                        }});
  engine.LoadScene(0);
  GameObject* keeper = engine.CreateGameObject("Keeper");
  keeper->transform()->SetPosition({0, 1, 0});
  keeper->AddComponent<SphereCollider>()->Radius = 0.25f;
  keeper->AddComponent<Rigidbody>();
  engine.DontDestroyOnLoad(keeper);
  engine.RunFrames(60);
  PhysicsSystem& physics = PhysicsSystem::Of(engine);
  // Set before the second load, so that the last check can tell whether the new world received it.
  physics.SetLayersCollide(3, 4, false);
  std::uint64_t generation = physics.generation();
  EXPECT_EQ(physics.world().BodyCount(), 2u);

  // Lifted again before the load, so it has to fall and land in the new world; a body left behind
  // in the old one would not bring it down to 0.25.
  keeper->transform()->SetPosition({0, 2, 0});
  engine.LoadScene(0);
  EXPECT_GT(physics.generation(), generation);
  engine.RunFrames(90);
  EXPECT_EQ(physics.world().BodyCount(), 2u);  // the new floor and the survivor, nothing stale
  EXPECT_NEAR(keeper->transform()->position().y, 0.25f, 0.03f);
  EXPECT_FALSE(physics.world().LayersCollide(3, 4));  // the matrix carries over
}

}  // namespace
