// The guests' thanks: once the waiter has served a table, the guests at that table raise an arm
// (the hand comes up past the shoulders), and guests at tables still waiting keep their hands
// down.

#include <map>

#include "game/e2e/e2e_fixture.h"
#include "platform/animation/humanoid_animator.h"
#include "platform/components/animator.h"
#include "presentation/served_waves.h"

namespace GameE2E {
namespace {

namespace Humanoid = Runtime::Humanoid;
using Brovana::PathFollower;
using Brovana::Entities::EntityEndPoint;

// How far the right hand is above the base of the neck, in metres (negative: below it).
float HandRaise(const PathFollower& guest) {
  const auto& pose = guest.GetComponent<Runtime::Animator>()->Pose();
  const Runtime::Transform& t = *guest.transform();
  const auto bones = Humanoid::Evaluate(pose, t.position(), t.rotation());
  const Vector3 hand = Runtime::Animation::HandPosition(pose, t.position(), t.rotation());
  return hand.y - bones[static_cast<std::size_t>(Humanoid::Bone::Head)].position.y;
}

class ServedWavesTest : public GameTest {};

TEST_F(ServedWavesTest, TheServedTableWavesAndTablesStillWaitingDoNot) {
  StartAt(1);  // one waiter, three tables
  std::vector<EntityEndPoint*> tables;
  for (EntityPathCreator* c : Creators())
    for (const auto& e : c->EndPoints) tables.push_back(e.get());
  ASSERT_GE(tables.size(), 2u);
  // A waiting table's guests also wave now and then at random; stopped here, so a raised hand
  // can only be the serving's.
  for (EntityEndPoint* t : tables) engine->StopRoutines(t);
  std::vector<Plan> plans = Plans();
  ASSERT_FALSE(plans.empty());
  driver->DrawPlan(plans.front());

  std::map<const PathFollower*, float> idle;
  for (EntityEndPoint* t : tables)
    for (const auto& g : t->Citizens) idle[g.get()] = HandRaise(*g);
  ASSERT_GE(idle.size(), tables.size());
  for (const auto& [guest, raise] : idle) EXPECT_LT(raise, 0) << "a hand is up before serving";

  EntityEndPoint* served = nullptr;
  for (int frame = 0; frame < 60 * 30 && !served; ++frame) {
    engine->RunFrames(1);
    for (EntityEndPoint* t : tables)
      if (t->EndPointState == EndPointState::COMPLETE) served = t;
  }
  ASSERT_NE(served, nullptr) << "no table was served";

  // The next 1.5 s: every guest of the served table raises an arm at some point; a guest of a
  // table not served (yet) never does.
  std::map<const PathFollower*, float> highest;
  for (int frame = 0; frame < 90; ++frame) {
    engine->RunFrames(1);
    for (EntityEndPoint* t : tables) {
      if (t != served && t->EndPointState == EndPointState::COMPLETE) continue;  // served since
      for (const auto& g : t->Citizens) {
        auto [it, added] = highest.emplace(g.get(), HandRaise(*g));
        if (!added) it->second = std::max(it->second, HandRaise(*g));
      }
    }
  }
  ASSERT_FALSE(served->Citizens.empty());
  for (const auto& g : served->Citizens)
    EXPECT_GT(highest[g.get()], 0.05f) << "a served guest kept the hand down";
  int waiting = 0;
  for (EntityEndPoint* t : tables) {
    if (t == served || t->EndPointState == EndPointState::COMPLETE) continue;
    for (const auto& g : t->Citizens) {
      EXPECT_LT(highest[g.get()], 0) << "a guest of a waiting table raised a hand";
      ++waiting;
    }
  }
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(engine->FindObjectOfType<Brovana::Presentation::ServedWaves>()->Pending(), 0u);
}

}  // namespace
}  // namespace GameE2E
