// What a fall throws, in the shipped scene: the tray and every item on it land on the floor
// inside the room's walls and come to rest, however fast they are thrown, and they never fell
// a waiter (only a waiter's own collision does).

#include <cmath>

#include "e2e_fixture.h"
#include "platform/components/physics_components.h"
#include "platform/components/render_components.h"

namespace GameE2E {
namespace {

using Brovana::Entities::EntityPuppet;

constexpr const char* kItems[] = {"Cup", "Plate", "Bottle"};

class ThrownPropsTest : public GameTest {
 protected:
  // The tray and the items a fallen waiter threw (parented to its root).
  static std::vector<Runtime::Transform*> Thrown(EntityPuppet* w) {
    std::vector<Runtime::Transform*> out{w->HandObject.get()};
    for (const char* name : kItems) out.push_back(w->transform()->Find(name));
    return out;
  }
  static Runtime::Rigidbody* Body(Runtime::Transform* t) {
    return t ? t->gameObject()->GetComponent<Runtime::Rigidbody>() : nullptr;
  }

  // Where a thrown body must be: on the floor (not under it), inside the walls.
  void ExpectInTheRoom(Runtime::Transform* t) const {
    ASSERT_NE(t, nullptr);
    const std::string name = t->gameObject()->GetName();
    const auto* walls = engine->FindObjectOfType<Runtime::RoomWalls>();
    ASSERT_NE(walls, nullptr);
    const Runtime::Vector2 half = walls->FloorSize() * 0.5f;
    const Vector3 c = walls->transform()->position();
    const Vector3 p = t->position();
    EXPECT_GT(p.y, c.y - 0.005f) << name << " is under the floor";
    EXPECT_LT(p.y, c.y + 0.6f) << name << " is not on the floor";
    EXPECT_LT(std::fabs(p.x - c.x), half.x) << name << " left the room";
    EXPECT_LT(std::fabs(p.z - c.z), half.y) << name << " left the room";
  }
  static void ExpectAtRest(Runtime::Transform* t) {
    Runtime::Rigidbody* body = Body(t);
    ASSERT_NE(body, nullptr);
    EXPECT_LT(body->velocity().Magnitude(), 0.05f) << t->gameObject()->GetName() << " still moves";
    EXPECT_LT(body->angularVelocity().Magnitude(), 0.2f)
        << t->gameObject()->GetName() << " still turns";
  }
};

// The tray dropped by a standing waiter: before, its pieces landed on the waiter's own limbs
// (both on layers that collide), which felled it; the fall threw the tray a second time and the
// second body, holding no collider, fell through the floor to y = -43 in 3 s.
TEST_F(ThrownPropsTest, TrayDroppedByAStandingWaiterLandsAndTheWaiterStaysUp) {
  StartAt(0);
  EntityPuppet* w = Creators().front()->Waiter.get();
  w->DropHandObject();
  Seconds(3.0);
  EXPECT_FALSE(w->IsDead()) << "its own thrown tray felled the waiter";
  for (Runtime::Transform* t : Thrown(w)) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->gameObject()->GetComponents<Runtime::Rigidbody>().size(), 1u);
    EXPECT_EQ(t->gameObject()->layer(), Brovana::kThrownLayer);
    ExpectInTheRoom(t);
  }
  // A plate that landed leaning on the tray's rim may take a moment to slide off.
  Seconds(2.0);
  for (Runtime::Transform* t : Thrown(w)) ExpectAtRest(t);
}

struct Throw {
  const char* name;
  Vector3 direction;  // made 12 m/s long
};

// Each piece thrown at 12 m/s (faster than a fall throws anything) at each wall, low and high,
// and at the floor, straight and slanting: it stays in the room, on the floor, and comes to rest.
TEST_F(ThrownPropsTest, EachPieceThrownAtTwelveMetresASecondLandsInTheRoom) {
  const Throw walls[] = {
      {"right wall", {1, 0.15f, 0}},
      {"left wall", {-1, 0.15f, 0}},
      {"far wall", {0, 0.15f, 1}},
      {"near wall", {0, 0.15f, -1}},
  };
  const Throw more[] = {
      {"right wall, up", {1, 0.5f, 0}}, {"far wall, up", {0, 0.5f, 1}},       {"floor", {0, -1, 0}},
      {"floor, slanting", {1, -1, 1}},  {"floor, near corner", {-1, -1, -1}},
  };
  std::vector<Throw> throws(std::begin(walls), std::end(walls));
  throws.insert(throws.end(), std::begin(more), std::end(more));
  for (const Throw& th : throws) {
    SCOPED_TRACE(th.name);
    StartAt(0);
    EntityPuppet* w = Creators().front()->Waiter.get();
    w->DropHandObject();
    engine->RunFrames(1);
    const std::vector<Runtime::Transform*> thrown = Thrown(w);
    for (std::size_t i = 0; i < thrown.size(); ++i) {
      // One piece at a time, so that they do not stop each other; the rest are held aside.
      for (std::size_t k = 0; k < thrown.size(); ++k)
        if (k != i) thrown[k]->gameObject()->SetActive(false);
      Runtime::Transform* t = thrown[i];
      SCOPED_TRACE(t->gameObject()->GetName());
      t->SetPosition(w->transform()->position() + Vector3{0, 1.1f, 0});
      Body(t)->SetVelocity(th.direction.Normalized() * 12.0f);
      Body(t)->SetAngularVelocity({4, 0, 3});
      Seconds(4.0);
      ExpectInTheRoom(t);
      ExpectAtRest(t);
      for (std::size_t k = 0; k < thrown.size(); ++k) thrown[k]->gameObject()->SetActive(true);
    }
  }

  // The other rooms: the four pieces at once, each at a wall of its own, the piece that flies
  // at a wall turning with each room.
  const std::pair<const char*, int> rooms[] = {{"room_deep (level 14)", kTutorials + 13},
                                               {"room_wide (level 24)", kTutorials + 23},
                                               {"room_large (level 36)", kTutorials + 35}};
  for (std::size_t r = 0; r < std::size(rooms); ++r) {
    SCOPED_TRACE(rooms[r].first);
    StartAt(rooms[r].second);
    const Runtime::Vector2 floor = engine->FindObjectOfType<Runtime::RoomWalls>()->FloorSize();
    ASSERT_GT(floor.x * floor.y, 12.0f * 8.0f) << "the level is not in a room of its own";
    EntityPuppet* w = Creators().front()->Waiter.get();
    w->DropHandObject();
    engine->RunFrames(1);
    const std::vector<Runtime::Transform*> thrown = Thrown(w);
    for (std::size_t i = 0; i < thrown.size(); ++i) {
      const Vector3 d = walls[(i + r) % std::size(walls)].direction.Normalized();
      thrown[i]->SetPosition(w->transform()->position() + Vector3{0, 1.1f, 0} + d * 0.4f);
      Body(thrown[i])->SetVelocity(d * 12.0f);
    }
    Seconds(4.0);
    for (Runtime::Transform* t : thrown) {
      ExpectInTheRoom(t);
      ExpectAtRest(t);
    }
  }
}

// A real crossing: the first collision fells the waiters as before, the level is lost one
// second later, and 3 s after the fall everything they threw lies still on the floor inside
// the walls. A piece thrown at the other waiter while it still stands passes it by.
TEST_F(ThrownPropsTest, CrossingFallThrowsEverythingOntoTheFloorAndFellsNobodyElse) {
  StartAt(kCrossingLevel);
  std::vector<EntityPathCreator*> creators = Creators();
  ASSERT_EQ(creators.size(), 2u);

  // First, before anyone walks: one waiter's cup thrown hard at the other, standing waiter.
  EntityPuppet* thrower = creators[0]->Waiter.get();
  EntityPuppet* target = creators[1]->Waiter.get();
  Seconds(3.2);  // both ragdolls simulated (active), as when they walk
  thrower->ThrowObject(thrower->HandObject->Find("Cup"));
  Runtime::Transform* cup = thrower->transform()->Find("Cup");
  ASSERT_NE(cup, nullptr);
  const Vector3 chest = target->transform()->position() + Vector3{0, 1.2f, 0};
  cup->SetPosition(chest - Vector3{0.8f, 0, 0});
  engine->RunFrames(1);
  Body(cup)->SetVelocity({8, 0, 0});
  Seconds(1.0);
  EXPECT_FALSE(target->IsDead()) << "a thrown cup felled a waiter";
  EXPECT_FALSE(thrower->IsDead());
  ASSERT_TRUE(driver->Reload());
  ASSERT_TRUE(driver->WaitForDrawing());

  creators = Creators();
  ASSERT_TRUE(WalkStraightUntilAFall()) << "the waiters never met";
  const double fellAt = engine->time().realtimeSinceStartup;
  ASSERT_EQ(driver->WaitForOutcome(90), Outcome::Lost);
  EXPECT_NEAR(engine->time().realtimeSinceStartup - fellAt, 1.0, 0.05);
  engine->RunUntil([&] { return engine->time().realtimeSinceStartup >= fellAt + 3.0; }, 60 * 3);
  // The cups and bottles tipped over as they fell, and lie spilled.
  int spilled = 0;
  for (EntityPathCreator* c : creators)
    for (const char* name : {"Cup", "Bottle"})
      if (Runtime::Transform* t = c->Waiter->transform()->Find(name))
        spilled += t->gameObject()->GetComponent<Runtime::SpillEmitter>()->spilled() ? 1 : 0;
  EXPECT_GE(spilled, 2) << "what the waiters threw hardly spilled";
  int fallen = 0;
  for (EntityPathCreator* c : creators) {
    if (!c->Waiter->IsDead()) continue;
    ++fallen;
    for (Runtime::Transform* t : Thrown(c->Waiter.get())) {
      ASSERT_NE(t, nullptr);
      ExpectInTheRoom(t);
    }
  }
  EXPECT_EQ(fallen, 2) << "the lines cross: both waiters fall";
  Seconds(3.0);
  // Still by now, the pieces that landed on a fallen waiter too: the fallen waiters have come
  // to rest (asleep), so nothing on the fail screen creeps.
  for (EntityPathCreator* c : creators) {
    for (Runtime::Transform* t : Thrown(c->Waiter.get())) ExpectAtRest(t);
    const Runtime::Physics::Ragdoll* ragdoll = c->Waiter->Ragdoll->ragdoll();
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_TRUE(ragdoll->Asleep()) << c->Waiter->gameObject()->GetName() << " still moves";
  }
}

// A waiter that has fallen is something to hit: a cup thrown at a lying waiter's chest stops
// there instead of passing through it, and the standing rule is unchanged (a fallen waiter is
// still only felled by its own collision, which it had).
TEST_F(ThrownPropsTest, APieceThrownAtAFallenWaiterHitsItsLimbs) {
  StartAt(kCrossingLevel);
  ASSERT_TRUE(WalkStraightUntilAFall()) << "the waiters never met";
  Seconds(3.0);
  const std::vector<EntityPathCreator*> creators = Creators();
  EntityPuppet* lying = creators[1]->Waiter.get();
  ASSERT_TRUE(lying->IsDead());
  Runtime::Transform* cup = creators[0]->Waiter->transform()->Find("Cup");
  ASSERT_NE(cup, nullptr);
  const Runtime::GameObject* spine = lying->Ragdoll->Limb(Runtime::Humanoid::Bone::Spine);
  ASSERT_NE(spine, nullptr);
  const Vector3 chest = spine->transform()->position();
  ASSERT_LT(chest.y, 0.5f) << "the waiter is not lying";
  cup->SetPosition(chest + Vector3{-0.5f, 0.05f, 0});
  engine->RunFrames(1);
  Body(cup)->SetVelocity({6, 0, 0});
  Body(cup)->SetAngularVelocity({});
  engine->RunFrames(8);  // 0.13 s: 0.8 m at that speed, well past the chest if nothing stops it
  EXPECT_LT(cup->position().x, chest.x + 0.1f) << "the cup passed through the fallen waiter";
}

}  // namespace
}  // namespace GameE2E
