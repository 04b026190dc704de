#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "characters/character_types.h"
#include "characters/enable_random_child.h"
#include "characters/entity_puppet.h"
#include "characters/thrown_prop.h"
#include "framework/common/tool_box.h"
#include "framework/helpers/timer_helper.h"
#include "platform/components/components.h"
#include "platform/components/physics_components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/core/log.h"
#include "platform/core/random.h"

namespace {

using Brovana::Entities::EntityPuppet;
using Runtime::GameObject;
using Runtime::Vector3;
using Runtime::Physics::RagdollMode;
using Runtime::Physics::RagdollState;
using ZentrikCore::Components::RigidbodyAgent;

constexpr int kRagdollLayer = 8;
constexpr int kCarriedLayer = 9;

// Waiters built as the template describes them: puppet and follower on the root, the agent on
// "Walker" below it, and under that the ragdoll with its animator and the group agent on "Body"
// (the limbs hang directly below it) and the tray with two items, colliders off, on a layer of
// its own. The floor holds them up silently.
class PuppetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Brovana::RegisterCharacterTypes();
    GameObject* floor = engine.CreateGameObject("Floor");
    floor->transform()->SetPosition({0, -0.5f, 0});
    auto* box = floor->AddComponent<Runtime::BoxCollider>();
    box->Size = {40, 1, 40};
    box->ReportContacts = false;
  }
  void TearDown() override {
    Zentrik::Common::ToolBox::Clear();
    Runtime::Random::ClearForced();
  }

  EntityPuppet* MakeWaiter(Vector3 at, float ignoreSeconds = -1.0f, const char* name = "Waiter") {
    engine.BeginBuild();
    GameObject* root = engine.CreateGameObject(name);
    root->transform()->SetPosition(at);
    auto* puppet = root->AddComponent<EntityPuppet>();
    puppet->IgnorCollisionsTime = ignoreSeconds;
    root->AddComponent<Brovana::PathFollower>()->HasCargo = true;
    GameObject* walker = engine.CreateGameObject("Walker", root->transform());
    walker->AddComponent<Runtime::NavMeshAgent>();
    GameObject* body = engine.CreateGameObject("Body", walker->transform());
    body->AddComponent<Runtime::RagdollPuppet>()->Layer = kRagdollLayer;
    body->AddComponent<Runtime::Animator>();
    body->AddComponent<RigidbodyAgent>();
    GameObject* tray = engine.CreateGameObject("Tray", walker->transform());
    tray->transform()->SetLocalPosition({0.3f, 1.1f, 0.5f});
    tray->SetLayer(kCarriedLayer);
    auto* trayBox = tray->AddComponent<Runtime::BoxCollider>();
    trayBox->Size = {0.4f, 0.02f, 0.3f};
    trayBox->SetEnabled(false);
    for (const char* item : {"Cup", "Plate"}) {
      GameObject* go = engine.CreateGameObject(item, tray->transform());
      go->transform()->SetLocalPosition({0, 0.06f, 0});
      go->SetLayer(kCarriedLayer);
      auto* sphere = go->AddComponent<Runtime::SphereCollider>();
      sphere->Radius = 0.05f;
      sphere->SetEnabled(false);
    }
    puppet->HandObject = tray->transform();
    engine.EndBuild({root});
    return puppet;
  }

  static GameObject* Body(EntityPuppet* p) {
    return p->transform()->Find("Walker")->Find("Body")->gameObject();
  }
  static RigidbodyAgent* Group(EntityPuppet* p) { return Body(p)->GetComponent<RigidbodyAgent>(); }
  static GameObject* Limb(EntityPuppet* p, Runtime::Humanoid::Bone b) {
    return Body(p)->GetComponent<Runtime::RagdollPuppet>()->Limb(b);
  }

  // A contact as the physics system delivers it: to every component of the limb's object.
  static void Touch(GameObject* limb, GameObject* other, bool begin) {
    Runtime::Collision c;
    c.gameObject = other;
    c.transform = other->transform();
    for (const auto& comp : limb->components())
      if (begin)
        comp->OnCollisionEnter(c);
      else
        comp->OnCollisionExit(c);
  }

  // Records the group's events as "+" and "-".
  std::string Record(RigidbodyAgent* group) {
    auto trace = std::make_shared<std::string>();
    group->OnEventCollisionEnter.Subscribe([trace](const Runtime::Collision&) { *trace += "+"; });
    group->OnEventCollisionExit.Subscribe([trace](const Runtime::Collision&) { *trace += "-"; });
    traces.push_back(trace);
    return {};
  }
  const std::string& Trace(size_t i) const { return *traces[i]; }

  size_t CollisionLines(const std::string& other) {
    const auto lines = log->Messages(Runtime::LogChannel::Info);
    return size_t(std::count(lines.begin(), lines.end(), "collision with " + other));
  }
  void RunSeconds(float s) { engine.RunFrames(int(s * 60.0f + 0.5f)); }

  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  std::vector<std::shared_ptr<std::string>> traces;
};

using Bone = Runtime::Humanoid::Bone;

TEST_F(PuppetTest, FirstCollisionFellsTheWaiterAndThrowsTrayAndItems) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  Runtime::Transform* tray = waiter->HandObject.get();
  EXPECT_EQ(waiter->Agent->transform()->gameObject()->GetName(), "Walker");
  EXPECT_EQ(waiter->PathFollower.get(), waiter->GetComponent<Brovana::PathFollower>());
  engine.RunFrames(2);
  ASSERT_FALSE(waiter->IsDead());
  EXPECT_TRUE(waiter->Agent->enabled());

  // A ball dropped into the waiter's chest: a real contact of a kinematic limb.
  GameObject* ball = engine.CreateGameObject("Ball");
  ball->transform()->SetPosition(Limb(waiter, Bone::Spine)->transform()->position() +
                                 Vector3{0, 0.1f, 0.1f});
  ball->AddComponent<Runtime::SphereCollider>()->Radius = 0.15f;
  ball->AddComponent<Runtime::Rigidbody>();
  ASSERT_TRUE(engine.RunUntil([&] { return waiter->IsDead(); }, 30));
  EXPECT_EQ(CollisionLines("Ball"), 1u);

  // The tray and each item are free bodies of their own under the waiter's root.
  std::vector<Runtime::Transform*> thrown{tray, waiter->transform()->Find("Cup"),
                                          waiter->transform()->Find("Plate")};
  for (Runtime::Transform* t : thrown) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent(), waiter->transform()) << t->gameObject()->GetName();
    EXPECT_EQ(t->gameObject()->layer(), 0) << t->gameObject()->GetName();
    EXPECT_NE(t->gameObject()->GetComponent<Runtime::Rigidbody>(), nullptr);
    EXPECT_TRUE(t->gameObject()->GetComponent<Runtime::Collider>()->enabled());
  }
  EXPECT_EQ(tray->childCount(), 0);
  const float trayHeight = tray->position().y;
  engine.Step();
  EXPECT_FALSE(waiter->Agent->enabled());  // from the next frame on
  RunSeconds(1.5f);
  EXPECT_LT(tray->position().y, trayHeight - 0.5f);  // it fell

  // A second collision changes nothing.
  GameObject* wall = engine.CreateGameObject("Wall");
  Touch(Limb(waiter, Bone::Head), wall, false);  // whatever contacts are open end first
  Touch(Limb(waiter, Bone::Head), wall, true);
  EXPECT_EQ(CollisionLines("Wall"), 0u);
  EXPECT_EQ(tray->parent(), waiter->transform());
}

// A thrown object thrown again (a waiter felled by its own tray before it was dead, a revived
// waiter's second fall) keeps its one rigid body: a second body made of no colliders fell
// through everything and dragged the tray along with it.
TEST_F(PuppetTest, ThrowingAThrownObjectAgainKeepsItsOneBody) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  Runtime::Transform* tray = waiter->HandObject.get();
  engine.Step();
  waiter->DropHandObject();
  engine.Step();
  waiter->DropHandObject();
  waiter->ThrowObject(waiter->transform()->Find("Cup"));
  for (Runtime::Transform* t : {tray, waiter->transform()->Find("Cup")})
    EXPECT_EQ(t->gameObject()->GetComponents<Runtime::Rigidbody>().size(), 1u)
        << t->gameObject()->GetName();
  RunSeconds(3.0f);
  EXPECT_NEAR(tray->position().y, 0.01f, 0.05f) << "the tray is not on the floor";
}

// A thrown object goes on the puppet's ThrownLayer and gets the body its ThrownProp describes,
// tumbling away from the waiter; a ThrownLayer outside 0-31 is reported and layer 0 is used.
TEST_F(PuppetTest, ThrownObjectsTakeTheirPropSettingsAndTheThrownLayer) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  waiter->ThrownLayer = 11;
  Runtime::Transform* cup = waiter->HandObject->Find("Cup");
  auto* prop = cup->gameObject()->AddComponent<Brovana::Entities::ThrownProp>();
  prop->Mass = 0.25f;
  prop->AngularDrag = 2.0f;
  prop->Tumble = 5.0f;
  engine.Step();
  waiter->DropHandObject();
  auto* body = cup->gameObject()->GetComponent<Runtime::Rigidbody>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(cup->gameObject()->layer(), 11);
  EXPECT_EQ(waiter->HandObject->gameObject()->layer(), 11);
  EXPECT_FLOAT_EQ(body->Mass, 0.25f);
  EXPECT_FLOAT_EQ(body->AngularDrag, 2.0f);
  EXPECT_TRUE(body->ContinuousCollision);
  // The cup is at (0.3, 0.5) of the waiter: its top turns that way, about the level axis across.
  const Vector3 spin = body->angularVelocity();
  const Vector3 axis = Vector3(0.5f, 0, -0.3f).Normalized();
  EXPECT_NEAR(spin.x, 5.0f * axis.x, 1e-4f);
  EXPECT_NEAR(spin.y, 0.0f, 1e-4f);
  EXPECT_NEAR(spin.z, 5.0f * axis.z, 1e-4f);
  // No ThrownProp: the default body.
  auto* plate =
      waiter->transform()->Find("Plate")->gameObject()->GetComponent<Runtime::Rigidbody>();
  EXPECT_FLOAT_EQ(plate->Mass, 1.0f);
  EXPECT_FALSE(plate->ContinuousCollision);

  EntityPuppet* bad = MakeWaiter({3, 0, 0}, -1.0f, "Bad");
  bad->ThrownLayer = 40;
  bad->DropHandObject();
  EXPECT_EQ(bad->HandObject->gameObject()->layer(), 0);
  EXPECT_TRUE(log->Contains(Runtime::LogChannel::Error, "ThrownLayer 40 is outside 0-31"));
}

TEST_F(PuppetTest, WaiterWithoutTrayFallsWithoutThrowing) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  Runtime::Transform* tray = waiter->HandObject.get();
  waiter->HandObject = nullptr;
  engine.Step();
  GameObject* obstacle = engine.CreateGameObject("Chair");
  Touch(Limb(waiter, Bone::LowerLegL), obstacle, true);
  EXPECT_TRUE(waiter->IsDead());
  EXPECT_EQ(CollisionLines("Chair"), 1u);
  EXPECT_EQ(tray->childCount(), 2);
  EXPECT_EQ(tray->GetComponent<Runtime::Rigidbody>(), nullptr);
}

// A contact begun inside the window is ignored for good and, while it lasts, keeps the group
// from reporting further beginnings; the first new contact afterwards fells the waiter.
TEST_F(PuppetTest, IgnoreWindowAfterCreation) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0}, 2.0f);
  EXPECT_TRUE(waiter->IgnoreCollisions);
  GameObject* a = engine.CreateGameObject("ChairA");
  GameObject* b = engine.CreateGameObject("ChairB");
  RunSeconds(0.5f);
  Touch(Limb(waiter, Bone::UpperLegL), a, true);
  EXPECT_FALSE(waiter->IsDead());
  RunSeconds(1.7f);
  EXPECT_FALSE(waiter->IgnoreCollisions);
  Touch(Limb(waiter, Bone::UpperLegR), b, true);  // counted, but the group is already in contact
  EXPECT_FALSE(waiter->IsDead());
  Touch(Limb(waiter, Bone::UpperLegL), a, false);
  Touch(Limb(waiter, Bone::UpperLegR), b, false);
  Touch(Limb(waiter, Bone::UpperLegR), b, true);
  EXPECT_TRUE(waiter->IsDead());
  EXPECT_EQ(CollisionLines("ChairB"), 1u);
  EXPECT_EQ(CollisionLines("ChairA"), 0u);

  // Taken into play again, the window does not open anew.
  waiter->gameObject()->SetActive(false);
  waiter->gameObject()->SetActive(true);
  EXPECT_FALSE(waiter->IgnoreCollisions);
}

// A fall also moves the limbs onto FallenLayer; taken into play again, they stand on the layer
// they were built on.
TEST_F(PuppetTest, TakenIntoPlayAgainRevivesKinematicThenActive) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  waiter->FallenLayer = 12;
  auto* ragdoll = waiter->Ragdoll.get();
  EXPECT_EQ(ragdoll->mode(), RagdollMode::Kinematic);
  Touch(Limb(waiter, Bone::Pelvis), engine.CreateGameObject("Table"), true);
  ASSERT_TRUE(waiter->IsDead());
  engine.Step();
  EXPECT_EQ(Limb(waiter, Bone::Head)->layer(), 12);

  waiter->gameObject()->SetActive(false);  // back to the pool...
  RunSeconds(0.5f);
  waiter->gameObject()->SetActive(true);  // ...and out again
  EXPECT_FALSE(waiter->IsDead());
  EXPECT_EQ(Limb(waiter, Bone::Head)->layer(), kRagdollLayer);
  EXPECT_EQ(ragdoll->mode(), RagdollMode::Kinematic);
  engine.Step();
  EXPECT_TRUE(waiter->Agent->enabled());
  RunSeconds(2.9f);
  EXPECT_EQ(ragdoll->mode(), RagdollMode::Kinematic);
  RunSeconds(0.2f);
  EXPECT_EQ(ragdoll->mode(), RagdollMode::Active);
}

TEST_F(PuppetTest, GroupReportsFirstBeginningAndLastEndingOnly) {
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  RigidbodyAgent* group = Group(waiter);
  EXPECT_EQ(group->Children().size(), size_t(Runtime::Humanoid::kBoneCount));
  Record(group);
  GameObject* obstacle = engine.CreateGameObject("Counter");

  // Limbs of one ragdoll share their parent: their contacts are the group's own.
  Touch(Limb(waiter, Bone::LowerArmL), Limb(waiter, Bone::Spine), true);
  EXPECT_EQ(Trace(0), "");
  EXPECT_EQ(group->ChildrenInCollision(), 0);

  Touch(Limb(waiter, Bone::LowerArmL), obstacle, true);
  Touch(Limb(waiter, Bone::LowerArmR), obstacle, true);
  EXPECT_EQ(Trace(0), "+");
  EXPECT_EQ(group->ChildrenInCollision(), 2);
  Touch(Limb(waiter, Bone::LowerArmL), obstacle, false);
  EXPECT_EQ(Trace(0), "+");
  Touch(Limb(waiter, Bone::LowerArmR), obstacle, false);
  EXPECT_EQ(Trace(0), "+-");

  // Enabled again: a second body agent on every limb; a contact still begins once.
  group->SetEnabled(false);
  group->SetEnabled(true);
  GameObject* arm = Limb(waiter, Bone::UpperArmL);
  EXPECT_EQ(arm->GetComponents<RigidbodyAgent>().size(), 2u);
  Touch(arm, obstacle, true);
  EXPECT_EQ(Trace(0), "+-+");
  EXPECT_EQ(group->ChildrenInCollision(), 2);
}

// Through the physics system: two waiters whose arms overlap meet once they are simulated (3 s
// after being taken into play); each group reports one beginning and both fall.
TEST_F(PuppetTest, LimbsOfTwoWaitersMeetThroughPhysics) {
  EntityPuppet* a = MakeWaiter({0, 0, 0}, -1.0f, "WaiterA");
  EntityPuppet* b = MakeWaiter({0.45f, 0, 0}, -1.0f, "WaiterB");
  b->transform()->SetEulerAngles({0, 180, 0});
  Record(Group(a));
  Record(Group(b));
  RunSeconds(2.5f);
  EXPECT_EQ(Trace(0), "");  // kinematic ragdolls never meet
  EXPECT_FALSE(a->IsDead() || b->IsDead());
  ASSERT_TRUE(engine.RunUntil([&] { return a->IsDead() && b->IsDead(); }, 60));
  EXPECT_EQ(Trace(0).substr(0, 1), "+");
  EXPECT_EQ(std::count(Trace(0).begin(), Trace(0).end(), '+'), 1);
  EXPECT_EQ(std::count(Trace(1).begin(), Trace(1).end(), '+'), 1);
  const auto lines = log->Messages(Runtime::LogChannel::Info);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("collision with ", 0) == 0; }),
            2);
}

TEST_F(PuppetTest, SetPositionHidesMovesAndShowsAgainHalfASecondLater) {
  GameObject* timers = engine.CreateGameObject("TimerHelper");
  Zentrik::Common::ToolBox::Add(timers->AddComponent<Zentrik::Helpers::TimerHelper>());
  EntityPuppet* waiter = MakeWaiter({0, 0, 0});
  GameObject* spot = engine.CreateGameObject("Spot");
  spot->transform()->SetPosition({2, 0, 3});
  spot->transform()->SetEulerAngles({0, 90, 0});
  waiter->SetPosition(spot->transform());
  EXPECT_FALSE(waiter->gameObject()->activeSelf());
  EXPECT_TRUE(waiter->transform()->position() == Vector3(2, 0, 3));
  EXPECT_TRUE(waiter->Agent->transform()->localPosition() == Vector3(0, 0, 0));
  EXPECT_TRUE(Body(waiter)->transform()->position() == Vector3(2, 0, 3));
  RunSeconds(0.4f);
  EXPECT_FALSE(waiter->gameObject()->activeSelf());
  RunSeconds(0.2f);
  EXPECT_TRUE(waiter->gameObject()->activeSelf());
}

TEST_F(PuppetTest, EnableRandomChildShowsExactlyOne) {
  GameObject* parent = engine.CreateGameObject("Looks");
  parent->SetActive(false);
  for (const char* n : {"A", "B", "C"}) engine.CreateGameObject(n, parent->transform());
  parent->AddComponent<Brovana::EnableRandomChild>();
  Runtime::Random::PushForcedValue(0.99f);
  parent->SetActive(true);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(parent->transform()->GetChild(i)->gameObject()->activeSelf(), i == 2) << i;

  GameObject* empty = engine.CreateGameObject("Empty");
  empty->AddComponent<Brovana::EnableRandomChild>();  // nothing to show, nothing happens
  EXPECT_TRUE(empty->activeSelf());
}

}  // namespace
