/*
 * Checks object reuse by two kinds of pool and by a timed effect that returns itself. One pool
 * reads its templates from the children of a parent object, keeps spares by template name and
 * hands out the latest one returned; Init must run before anything is taken. The other is keyed by
 * the template object passed in and hands out the oldest spare. Objects come back switched off.
 * The effect receives its pool in Show and goes back once its life time has passed in engine
 * frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/helpers/pool.h"
#include "framework/helpers/pool_helper.h"
#include "framework/helpers/simple_fx.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"

using Runtime::GameObject;
using Zentrik::Helpers::Pool;
using Zentrik::Helpers::PoolHelper;
using ZentrikCore::Components::SimpleFX;

namespace StockTest {

class PooledThing : public Runtime::Component {
  RUNTIME_TYPE(PooledThing, "StockTest.PooledThing")
};

// A component that holds its pool as a field, as the game's controller does.
class PoolOwner : public Runtime::Component {
  RUNTIME_TYPE(PoolOwner, "StockTest.PoolOwner")
 public:
  PoolHelper<PooledThing> Things;
  // The test of a cloned owner depends on this: the pool is reported as a field, so the clone's
  // pool can point into the clone's own tree.
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Things", Things); }
};

}  // namespace StockTest

namespace {

using StockTest::PooledThing;

class PoolHelperTest : public ::testing::Test {
 protected:
  PoolHelperTest() {
    // The templates must be in place before Init, which reads the types from the parent's
    // children. Init itself is left to the tests, as they need different sizes or none.
    parent = engine.CreateGameObject("Pool");
    for (const char* name : names) {
      engine.CreateGameObject(name, parent->transform())->AddComponent<PooledThing>();
    }
    pool.PoolParent = parent->transform();
  }
  void TearDown() override { Runtime::Random::ClearForced(); }

  std::vector<const char*> names = {"A", "B"};
  Runtime::Engine engine;
  GameObject* parent = nullptr;
  PoolHelper<PooledThing> pool;
};

TEST_F(PoolHelperTest, InitFillsEveryTypeWithSwitchedOffClonesUnderTheParent) {
  pool.Init(3);
  EXPECT_EQ(pool.EntityTypes(), (std::vector<std::string>{"A", "B"}));
  // The size counts the template: 3 per type means one template and 2 clones, so 2 types give 6
  // children. The order is A, B, two A clones, two B clones, hence index 2 below.
  ASSERT_EQ(parent->transform()->childCount(), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_FALSE(parent->transform()->GetChild(i)->gameObject()->activeSelf()) << i;
  EXPECT_EQ(parent->transform()->GetChild(2)->gameObject()->GetName(), "A(Clone)");
}

TEST_F(PoolHelperTest, InstantiateIsLastInFirstOutAndNeverHandsOutTheTemplate) {
  pool.Init(3);
  GameObject* tmpl = parent->transform()->GetChild(0)->gameObject();
  GameObject* clone1 = parent->transform()->GetChild(2)->gameObject();
  GameObject* clone2 = parent->transform()->GetChild(3)->gameObject();
  EXPECT_EQ(pool.Instantiate("A")->gameObject(), clone2);
  EXPECT_EQ(pool.Instantiate("A")->gameObject(), clone1);
  // Both clones are out and just the template is left. The pool then adds a clone and hands that
  // out, in the second round as well, so the template stays off and available for copying.
  for (int i = 0; i < 2; ++i) {
    const int before = parent->transform()->childCount();
    PooledThing* grown = pool.Instantiate("A");
    EXPECT_EQ(parent->transform()->childCount(), before + 1);  // a new clone first
    EXPECT_NE(grown->gameObject(), tmpl);
    EXPECT_TRUE(grown->gameObject()->activeSelf());
  }
  EXPECT_FALSE(tmpl->activeSelf());
}

TEST_F(PoolHelperTest, InstantiateCanLeaveTheObjectOffAndReturnRefilesIt) {
  pool.Init(3);
  PooledThing* off = pool.Instantiate("B", false);
  EXPECT_FALSE(off->gameObject()->activeSelf());
  PooledThing* a = pool.Instantiate(std::string("A"));
  GameObject* elsewhere = engine.CreateGameObject("elsewhere");
  a->transform()->SetParent(elsewhere->transform());
  pool.Return(a);
  EXPECT_FALSE(a->gameObject()->activeSelf());
  EXPECT_EQ(a->transform()->parent(), parent->transform());
  EXPECT_EQ(pool.Instantiate("A"), a);
}

TEST_F(PoolHelperTest, RandomInstantiateDrawsAType) {
  pool.Init(2);
  Runtime::Random::PushForcedValue(0.75f);  // index 1 of 2
  EXPECT_EQ(pool.Instantiate()->gameObject()->GetName(), "B(Clone)");
}

TEST_F(PoolHelperTest, ReturnFilesUnderTheFirstTypeThatPrefixesTheName) {
  // Waiter before Waiter2 in child order: a Waiter2 clone is filed under Waiter.
  parent->transform()->GetChild(0)->gameObject()->SetName("Waiter");
  parent->transform()->GetChild(1)->gameObject()->SetName("Waiter2");
  pool.Init(2);
  PooledThing* w2 = pool.Instantiate("Waiter2");
  // Return goes by the object's name, not by the type it was requested as: Waiter2(Clone) starts
  // with Waiter, so it lands on top of that pile and the next Waiter request gets it.
  pool.Return(w2);
  EXPECT_EQ(pool.Instantiate("Waiter"), w2);
}

TEST_F(PoolHelperTest, ReturnOfAnUnknownObjectLogsAndFilesNothing) {
  pool.Init(2);
  auto* stray = engine.CreateGameObject("Stray")->AddComponent<PooledThing>();
  Runtime::ScopedLogCapture log;
  pool.Return(stray);
  EXPECT_EQ(log->Messages(Runtime::LogChannel::Error),
            (std::vector<std::string>{"Not found type for " + stray->ToString()}));
  // An unknown object is still switched off and moved under the parent; it just does not become a
  // spare.
  EXPECT_FALSE(stray->gameObject()->activeSelf());
  EXPECT_EQ(stray->transform()->parent(), parent->transform());
  EXPECT_NE(pool.Instantiate("A"), stray);
}

TEST_F(PoolHelperTest, CallerErrorsThrowInsteadOfMisbehaving) {
  EXPECT_THROW(pool.Instantiate(), std::out_of_range);  // no types yet
  pool.Init(2);
  EXPECT_THROW(pool.Instantiate("C"), std::out_of_range);
  EXPECT_THROW(pool.Init(2), std::logic_error);
  EXPECT_THROW(pool.Return(nullptr), std::invalid_argument);

  PoolHelper<PooledThing> unset;
  EXPECT_THROW(unset.Init(), std::invalid_argument);
  // One child without the wanted component is enough to make Init refuse the parent.
  engine.CreateGameObject("NoThing", parent->transform());
  PoolHelper<PooledThing> bad;
  bad.PoolParent = parent->transform();
  EXPECT_THROW(bad.Init(), std::invalid_argument);
}

TEST_F(PoolHelperTest, DestroyedSparesAreSkipped) {
  pool.Init(3);
  PooledThing* top = pool.Instantiate("A");
  // Puts the object on top of the pile, so that destroying it leaves a dead entry exactly where
  // the next request looks.
  pool.Return(top);
  engine.DestroyImmediate(top->gameObject());
  PooledThing* next = pool.Instantiate("A");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(Runtime::IsAlive(next));
}

TEST(PoolHelperField, PoolParentIsSetFromData) {
  Runtime::Engine engine;
  GameObject* owner = engine.CreateGameObject("Owner");
  // A child of the owner, so cloning the owner copies it too and the pool's reference can move to
  // the copy. Init(2) then adds one clone there, 1 + 1 = 2, while the original keeps its single
  // child.
  GameObject* templates = engine.CreateGameObject("Templates", owner->transform());
  engine.CreateGameObject("T", templates->transform())->AddComponent<PooledThing>();
  auto* holder = owner->AddComponent<StockTest::PoolOwner>();
  holder->Things.PoolParent = templates->transform();
  // A clone of the owner points its pool at its own copy of the templates.
  GameObject* copy = engine.Instantiate(owner);
  auto* copied = copy->GetComponent<StockTest::PoolOwner>();
  ASSERT_TRUE(copied->Things.PoolParent);
  EXPECT_EQ(copied->Things.PoolParent->parent(), copy->transform());
  copied->Things.Init(2);
  EXPECT_EQ(copied->Things.PoolParent->childCount(), 2);
  EXPECT_EQ(templates->transform()->childCount(), 1);
}

// ---------------------------------------------------------------- Pool asset

TEST(PoolAsset, HandsOutFirstInFirstOutAndFreshClonesWhenEmpty) {
  Runtime::Engine engine;
  GameObject* tmpl = engine.CreateGameObject("Fx");
  GameObject* holder = engine.CreateGameObject("Holder");
  auto pool = std::make_shared<Pool>();
  EXPECT_THROW(pool->Create(tmpl), std::out_of_range);

  // Here the size counts clones alone, as the template stays outside the holder.
  pool->Instantiate(tmpl, 2, holder->transform());
  ASSERT_EQ(holder->transform()->childCount(), 2);
  GameObject* first = holder->transform()->GetChild(0)->gameObject();
  GameObject* second = holder->transform()->GetChild(1)->gameObject();
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(pool->Create(tmpl), first);
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(pool->Create(tmpl), second);

  // An empty queue is no error once the template is known: Create clones it, switched on and
  // without a parent.
  GameObject* fresh1 = pool->Create(tmpl);
  GameObject* fresh2 = pool->Create(tmpl);
  EXPECT_NE(fresh1, fresh2);
  EXPECT_TRUE(fresh1->activeSelf());
  EXPECT_EQ(fresh1->transform()->parent(), nullptr);

  pool->Return(tmpl, first);
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(first->transform()->parent(), holder->transform());  // parent untouched
  EXPECT_EQ(pool->Create(tmpl), first);

  // Makes the template unknown again, so Create throws as it did before the first Instantiate.
  pool->Clear();
  EXPECT_THROW(pool->Create(tmpl), std::out_of_range);
  EXPECT_THROW(pool->Instantiate(tmpl, -1), std::invalid_argument);
}

TEST(PoolAsset, CreateTypedGivesTheComponent) {
  Runtime::Engine engine;
  GameObject* tmpl = engine.CreateGameObject("Thing");
  tmpl->AddComponent<PooledThing>();
  Pool pool;
  pool.Instantiate(tmpl, 1);
  PooledThing* thing = pool.Create<PooledThing>(tmpl);
  ASSERT_NE(thing, nullptr);
  EXPECT_NE(thing->gameObject(), tmpl);
}

// ---------------------------------------------------------------- SimpleFX

class SimpleFXTest : public ::testing::Test {
 protected:
  SimpleFXTest() {
    parent = engine.CreateGameObject("Fx");
    engine.CreateGameObject("Spark", parent->transform())->AddComponent<SimpleFX>();
    pool.PoolParent = parent->transform();
    pool.Init(2);
  }
  Runtime::Engine engine;
  GameObject* parent = nullptr;
  PoolHelper<SimpleFX> pool;
};

TEST_F(SimpleFXTest, ReturnsToItsPoolAfterItsLifeTime) {
  SimpleFX* fx = pool.Instantiate("Spark");
  EXPECT_FLOAT_EQ(fx->LifeTime, 2);
  fx->Show({1, 2, 3}, pool);
  EXPECT_TRUE(fx->transform()->position() == Runtime::Vector3(1, 2, 3));
  engine.RunFrames(110);  // about 1.8 s
  EXPECT_TRUE(fx->gameObject()->activeSelf());
  engine.RunFrames(20);  // past 2 s
  EXPECT_FALSE(fx->gameObject()->activeSelf());
  EXPECT_EQ(pool.Instantiate("Spark"), fx);
}

TEST_F(SimpleFXTest, StaysOutWithoutLifeTimeOrWhenShownSwitchedOff) {
  SimpleFX* forever = pool.Instantiate("Spark");
  forever->LifeTime = 0;
  forever->Show({0, 0, 0}, pool);
  SimpleFX* off = pool.Instantiate("Spark", false);
  off->Show({0, 0, 0}, pool);
  engine.RunFrames(200);
  EXPECT_TRUE(forever->gameObject()->activeSelf());
  // Show starts the timer, switching on does not: an object shown while off gets none, and turning
  // it on later changes nothing. 200 frames are 3.3 s, well past the default 2 s.
  off->gameObject()->SetActive(true);
  engine.RunFrames(200);
  EXPECT_TRUE(off->gameObject()->activeSelf());
}

TEST(SimpleFXPoolGone, TimerDoesNotTouchAPoolThatIsGone) {
  Runtime::Engine engine;
  GameObject* parent = engine.CreateGameObject("Fx");
  engine.CreateGameObject("Spark", parent->transform())->AddComponent<SimpleFX>();
  SimpleFX* fx = nullptr;
  {
    PoolHelper<SimpleFX> pool;
    pool.PoolParent = parent->transform();
    pool.Init(2);
    fx = pool.Instantiate("Spark");
    fx->Show({0, 0, 0}, pool);
  }
  // The pool ended with the block, while the effect lives on in the engine. When its 2 s have
  // passed there is nothing to return to, so it stays on.
  engine.RunFrames(200);
  EXPECT_TRUE(fx->gameObject()->activeSelf());
}

}  // namespace
