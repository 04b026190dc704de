/*
 * Exercises a ragdoll puppet through the objects it puts in the scene: one child per bone, each
 * with a rigid body and a marker that points back to the puppet. The root's motion and the
 * animation give a target pose, the ragdoll follows it during physics steps, and the result is
 * written back to the limb transforms, which the tests read. Limbs can be used as soon as the
 * component is added, but the ragdoll and its bodies wait for a physics step, so the tests run the
 * engine before they touch those.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "physics_test_scene.h"

using namespace PhysicsComponentsTest;
using Humanoid::Bone;

namespace {

// Every test here starts with one floor body, which the body counts include: 12 means the floor
// and the 11 limbs of one puppet.
class PuppetScene : public PhysicsScene {
 protected:
  void SetUp() override {
    PhysicsScene::SetUp();
    AddFloor(false);  // the waiters' floor holds them up silently
  }

  // The object is placed before the puppet is added. On return the limbs exist and the mode is
  // set, but no step has run, so ragdoll() is not ready yet.
  RagdollPuppet* AddPuppet(const char* name, Vector3 at, Physics::RagdollMode mode,
                           bool withAnimator = true) {
    GameObject* go = engine.CreateGameObject(name);
    go->transform()->SetPosition(at);
    if (withAnimator) go->AddComponent<Animator>();
    auto* puppet = go->AddComponent<RagdollPuppet>();
    puppet->SetMode(mode);
    return puppet;
  }

  // The head's transform marks one end of the bone. TailOf works out the other end from position
  // and rotation, so the result drops when the head tilts as well as when it sinks.
  static float HeadTop(const RagdollPuppet& p) {
    const Transform& head = *p.Limb(Bone::Head)->transform();
    return Humanoid::TailOf(Bone::Head, {head.position(), head.rotation()}).y;
  }
  static float PelvisHeight(const RagdollPuppet& p) {
    return p.Limb(Bone::Pelvis)->transform()->position().y;
  }
};

TEST_F(PuppetScene, LimbsAreNamedChildObjectsWithRigidBodiesThatFollowTheKinematicPose) {
  RagdollPuppet* puppet = AddPuppet("Waiter", {1, 0, 2}, Physics::RagdollMode::Kinematic, false);
  GameObject* root = puppet->gameObject();
  ASSERT_EQ(root->transform()->childCount(), 11);
  std::vector<Rigidbody*> bodies = root->GetComponentsInChildren<Rigidbody>();
  ASSERT_EQ(bodies.size(), 11u);
  for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
    GameObject* limb = puppet->Limb(static_cast<Bone>(b));
    EXPECT_EQ(limb->GetName(), Humanoid::Bones()[b].name);
    EXPECT_EQ(limb->transform()->parent(), root->transform());
    EXPECT_EQ(limb->GetComponent<RagdollLimb>()->Puppet.get(), puppet);
    EXPECT_TRUE(limb->GetComponent<Rigidbody>()->IsRagdollLimb());
  }
  engine.RunFrames(2);  // the ragdoll is made at the next physics step
  ASSERT_NE(puppet->ragdoll(), nullptr);
  // A set drops duplicates, so 11 entries prove that no two limbs share a body.
  std::set<std::uint32_t> ids;
  for (Rigidbody* rb : bodies) ids.insert(rb->body().value);
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_TRUE(bodies[0]->isKinematic());

  // The navigation agent moves and turns the root; the limbs are placed exactly on the pose.
  for (int frame = 1; frame <= 60; ++frame) {
    root->transform()->SetPosition({1, 0, 2 + 1.2f * static_cast<float>(frame) / 60});
    root->transform()->SetEulerAngles({0, 0.5f * static_cast<float>(frame), 0});
    engine.Step();
  }
  Physics::BonePose bones = puppet->ragdoll()->GetBoneTransforms();
  Physics::BonePose target = puppet->TargetPose();
  for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
    const Transform& t = *puppet->Limb(static_cast<Bone>(b))->transform();
    EXPECT_LT(Vector3::Distance(t.position(), bones[b].position), 1e-4f);
    EXPECT_TRUE(t.rotation() == bones[b].rotation);
    // Within one frame of the root's motion (fixed steps and frames do not line up).
    EXPECT_LT(Vector3::Distance(t.position(), target[b].position), 0.05f);
  }
  // Kinematic limbs are placed, not pushed, yet their bodies must report the speed of that motion.
  EXPECT_GT(bodies[0]->velocity().z, 1.0f);
}

TEST_F(PuppetScene, DeadPuppetFallsLimpWhileTheRootStays) {
  RagdollPuppet* puppet = AddPuppet("Waiter", {0, 0, 0}, Physics::RagdollMode::Active);
  RunSeconds(0.5f);
  EXPECT_GT(HeadTop(*puppet), 1.6f);
  puppet->SetState(Physics::RagdollState::Dead);
  // A knock at the spine, so that the limp body topples instead of sinking straight down.
  puppet->Limb(Bone::Spine)->GetComponent<Rigidbody>()->AddImpulse({0, 0, 8});
  // Stops as soon as the pelvis is low, and gives up at the limit of 120.
  bool down = engine.RunUntil([&] { return PelvisHeight(*puppet) < 0.35f; }, 120);
  EXPECT_TRUE(down) << PelvisHeight(*puppet);
  RunSeconds(1);
  EXPECT_LT(PelvisHeight(*puppet), 0.35f);
  // The lower bound catches a body that has sunk into the floor, which the upper bound alone would
  // accept.
  EXPECT_GT(PelvisHeight(*puppet), 0.05f);
  // Limbs are written back from physics but the root is not, so it stays at exactly zero while the
  // body falls.
  EXPECT_TRUE(puppet->transform()->position() == Vector3::Zero());
  EXPECT_EQ(puppet->ragdoll()->State(), Physics::RagdollState::Dead);
}

TEST_F(PuppetScene, ActivePuppetFollowingTheIdleAnimationStaysUpAndFollowsItsRoot) {
  RagdollPuppet* puppet = AddPuppet("Waiter", {0, 0, 0}, Physics::RagdollMode::Active);
  GameObject* root = puppet->gameObject();
  // Higher than any head here, so the first measured value replaces it.
  float lowest = 10;
  for (int frame = 0; frame < 180; ++frame) {
    engine.Step();
    if (frame > 0) lowest = std::min(lowest, HeadTop(*puppet));
  }
  EXPECT_GT(lowest, 1.6f);
  EXPECT_GT(puppet->Limb(Bone::Head)->transform()->position().y, 1.4f);
  EXPECT_FALSE(puppet->Limb(Bone::Pelvis)->GetComponent<Rigidbody>()->isKinematic());

  // Walked 1.5 m by its agent: the driven limbs come along.
  for (int frame = 1; frame <= 60; ++frame) {
    root->transform()->SetPosition({0, 0, 1.5f * static_cast<float>(frame) / 60});
    engine.Step();
  }
  // Active limbs are driven towards the pose and trail a moving root; this gives them time to
  // catch up.
  RunSeconds(0.5f);
  Vector3 pelvis = puppet->Limb(Bone::Pelvis)->transform()->position();
  EXPECT_NEAR(pelvis.z, 1.5f, 0.1f);
  EXPECT_GT(HeadTop(*puppet), 1.6f);
}

TEST_F(PuppetScene, LimbTouchingAnotherPuppetsLimbHearsItOnTheLimbObject) {
  RagdollPuppet* a = AddPuppet("A", {0, 0, 0}, Physics::RagdollMode::Active);
  RagdollPuppet* b = AddPuppet("B", {0, 0, 1.5f}, Physics::RagdollMode::Active);
  std::vector<CollisionLog*> logsOfA;
  for (GameObject* limb : a->Limbs()) logsOfA.push_back(limb->AddComponent<CollisionLog>());
  RunSeconds(0.3f);
  // B walks into A (their trunks are 0.28 m thick).
  for (int frame = 1; frame <= 60; ++frame) {
    // B ends 1.35 nearer, with 0.15 between the roots. That is less than the trunk thickness of
    // 0.28, so the two cannot pass this point without touching.
    b->transform()->SetPosition({0, 0, 1.5f - 1.35f * static_cast<float>(frame) / 60});
    engine.Step();
  }
  int fromB = 0, fromOwn = 0;

  for (CollisionLog* l : logsOfA)
    for (const auto& h : l->hits) {
      // The other object may be gone, and the floor has no RagdollLimb; both give a null marker
      // and are skipped.
      auto* marker = h.other ? h.other->GetComponent<RagdollLimb>() : nullptr;
      if (marker && marker->Puppet.get() == b && h.enter) {
        ++fromB;
        EXPECT_EQ(h.rigidbody, h.other->GetComponent<Rigidbody>());
      }
      // Counts ends as well as begins, so any report at all between A's own limbs fails the test.
      if (marker && marker->Puppet.get() == a) ++fromOwn;
    }
  EXPECT_GT(fromB, 0);
  EXPECT_EQ(fromOwn, 0);  // a puppet's own limbs never meet
}

TEST_F(PuppetScene, InstantiatedTreeIsAnIndependentWorkingCopy) {
  GameObject* rig = engine.CreateGameObject("Rig");
  GameObject* crate = engine.CreateGameObject("Crate", rig->transform());
  crate->transform()->SetLocalPosition({2, 1, 0});
  crate->AddComponent<BoxCollider>()->Size = {0.4f, 0.4f, 0.4f};
  crate->AddComponent<Rigidbody>();
  GameObject* waiter = engine.CreateGameObject("Waiter", rig->transform());
  waiter->AddComponent<Animator>();
  auto* puppet = waiter->AddComponent<RagdollPuppet>();
  puppet->SetMode(Physics::RagdollMode::Active);
  // Gives the original live bodies before it is copied, so the copy has something it could wrongly
  // share.
  RunSeconds(0.2f);

  GameObject* copy = engine.Instantiate(rig);
  // Moved before the next step, so the copy's bodies are made at z 5 and not inside the original.
  copy->transform()->SetPosition({0, 0, 5});
  Transform* copyWaiter = copy->transform()->Find("Waiter");
  ASSERT_NE(copyWaiter, nullptr);
  auto* copyPuppet = copyWaiter->gameObject()->GetComponent<RagdollPuppet>();
  EXPECT_EQ(copyWaiter->childCount(), 11);  // the copied limbs are taken over, not doubled
  for (GameObject* limb : copyPuppet->Limbs()) {
    EXPECT_EQ(limb->transform()->parent(), copyWaiter);
    EXPECT_EQ(limb->GetComponent<RagdollLimb>()->Puppet.get(), copyPuppet);
  }
  engine.RunFrames(2);
  // The floor, then a crate and 11 limbs for each of the two trees: 25.
  EXPECT_EQ(PhysicsSystem::Of(engine).world().BodyCount(), 1u + 2u * 12u);
  Rigidbody* copyCrate = copy->transform()->Find("Crate")->gameObject()->GetComponent<Rigidbody>();
  EXPECT_NE(copyCrate->body(), crate->GetComponent<Rigidbody>()->body());
  EXPECT_NE(copyPuppet->Limb(Bone::Pelvis)->GetComponent<Rigidbody>()->body(),
            puppet->Limb(Bone::Pelvis)->GetComponent<Rigidbody>()->body());

  // The copy's waiter dies and falls; the original stands on.
  copyPuppet->SetState(Physics::RagdollState::Dead);
  copyPuppet->Limb(Bone::Spine)->GetComponent<Rigidbody>()->AddImpulse({0, 0, 8});
  RunSeconds(2);
  EXPECT_LT(PelvisHeight(*copyPuppet), 0.35f);
  EXPECT_GT(HeadTop(*puppet), 1.6f);
  // Half the crate's edge of 0.4: it has dropped from y 1 and rests on the floor.
  EXPECT_NEAR(copyCrate->transform()->position().y, 0.2f, 0.03f);
  EXPECT_NEAR(copyCrate->transform()->position().z, 5.0f, 0.05f);
  EXPECT_NEAR(crate->transform()->position().z, 0.0f, 0.05f);
}

TEST_F(PuppetScene, DisabledPuppetRemovesItsRagdollAndRebuildsWhereItIsWhenEnabled) {
  RagdollPuppet* puppet = AddPuppet("Waiter", {0, 0, 0}, Physics::RagdollMode::Kinematic);
  RunSeconds(0.2f);
  PhysicsSystem& physics = PhysicsSystem::Of(engine);
  EXPECT_EQ(physics.world().BodyCount(), 12u);
  puppet->gameObject()->SetActive(false);
  // Checked without a step in between: switching off removes the bodies at once, whereas making
  // them again below takes a step.
  EXPECT_EQ(physics.world().BodyCount(), 1u);
  EXPECT_EQ(puppet->ragdoll(), nullptr);
  puppet->transform()->SetPosition({3, 0, 0});
  puppet->gameObject()->SetActive(true);
  RunSeconds(0.1f);
  EXPECT_EQ(physics.world().BodyCount(), 12u);
  EXPECT_NEAR(puppet->Limb(Bone::Pelvis)->transform()->position().x, 3.0f, 1e-3f);

  puppet->SetLayer(7);
  EXPECT_EQ(puppet->Limb(Bone::Head)->layer(), 7);
  // The limb objects have the new layer straight away; their bodies receive it with the next
  // steps.
  RunSeconds(0.05f);
  EXPECT_EQ(physics.world().Layer(puppet->Limb(Bone::Head)->GetComponent<Rigidbody>()->body()), 7);
  EXPECT_THROW(puppet->SetLayer(32), std::out_of_range);
}

// Limbs take the write-back of a step when they are first read: looking at them late (after the
// root walked on, through an item on a limb, after changing one) gives the very values, to the
// bit, that looking at them after every step gives.
TEST(PuppetWriteBack, LimbsReadLateHoldTheSameValuesAsLimbsReadAfterEveryStep) {
  RegisterComponentTypes();
  // Runs the same scene from scratch and returns the final values. The flag changes nothing but
  // whether limbs are read after each step, so any difference in the result comes from reading
  // late.
  auto walk = [](bool lookEveryFrame) {
    ScopedLogCapture log;
    Engine engine;
    GameObject* floor = engine.CreateGameObject("Floor");
    floor->transform()->SetPosition({0, -0.5f, 0});
    floor->AddComponent<BoxCollider>()->Size = {40, 1, 40};
    GameObject* root = engine.CreateGameObject("Waiter");
    root->AddComponent<Animator>();
    auto* puppet = root->AddComponent<RagdollPuppet>();
    puppet->SetMode(Physics::RagdollMode::Active);
    // Hung on a limb, so reading the tray's position must first bring that limb up to date.
    Transform* tray =
        engine.CreateGameObject("Tray", puppet->Limb(Bone::LowerArmR)->transform())->transform();
    tray->SetLocalPosition({0, -0.26f, 0.04f});
    std::vector<float> kept, looked;
    auto look = [&](std::vector<float>& out) {
      for (GameObject* limb : puppet->Limbs()) {
        const Transform& t = *limb->transform();
        // World and local positions are both recorded: they are tied together by the root's pose,
        // so converting with the wrong root pose would show in one of them.
        for (Vector3 v : {t.position(), t.localPosition()}) out.insert(out.end(), {v.x, v.y, v.z});
        const Quaternion q = t.rotation();
        out.insert(out.end(), {q.x, q.y, q.z, q.w});
      }
      const Vector3 p = tray->position();
      out.insert(out.end(), {p.x, p.y, p.z});
    };
    for (int frame = 1; frame <= 90; ++frame) {
      engine.Step();
      if (lookEveryFrame) look(looked);
      // Walked on by its agent after the step, before anyone looks.
      root->transform()->SetPosition({0, 0, 1.5f * static_cast<float>(frame) / 60});
      root->transform()->SetEulerAngles({0, 0.7f * static_cast<float>(frame), 0});
      // Changes a limb whose step result may still be waiting; the change must land on top of that
      // result in both runs.
      if (frame == 40) puppet->Limb(Bone::Head)->transform()->SetLocalEulerAngles({0, 30, 0});
      if (frame == 60) {
        // In the late run this is the first read through the tray, with many steps gone by since
        // the start.
        const Vector3 p = tray->position();
        kept.insert(kept.end(), {p.x, p.y, p.z});
      }
    }
    look(kept);
    puppet->SetEnabled(false);  // what is still waiting is taken on the way out
    look(kept);
    // Makes sure the runs compared a standing puppet and not two identical heaps.
    EXPECT_GT(puppet->Limb(Bone::Head)->transform()->position().y, 1.3f);
    return kept;
  };
  const std::vector<float> early = walk(true), late = walk(false);
  ASSERT_EQ(early.size(), late.size());
  // Exact comparison on purpose: a tolerance would hide a conversion done at the wrong moment.
  EXPECT_EQ(early, late);
}
}  // namespace
