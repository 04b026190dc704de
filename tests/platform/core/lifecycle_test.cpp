/*
 * Checks which callbacks a component gets, and in what order, from creation through frames,
 * switching, pausing, scene loads and destruction. Most tests attach Recorder components, drive
 * the engine by hand and compare the shared journal with an exact list. The fixture empties the
 * journal before each test, and tests clear it again midway so that a comparison covers only the
 * latest phase.
 */
#include <gtest/gtest.h>

#include "core_test_types.h"
#include "platform/core/log.h"

using namespace Runtime;
using CoreTest::Recorder;

namespace {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { Recorder::Journal().clear(); }
  std::vector<std::string>& J() { return Recorder::Journal(); }
  Recorder* Add(GameObject* go, const char* label) {
    auto* r = go->AddComponent<Recorder>();
    r->Label = label;
    return r;
  }
  // Members are destroyed in reverse order, so the capture is still in place while the engine
  // shuts down.
  ScopedLogCapture log;
  Engine engine;
};

TEST_F(LifecycleTest, FirstFrameOrderAndPerFrameMoments) {
  GameObject* go = engine.CreateGameObject("A");
  // Added to an active object: created and enabled at once, started before the first update.
  Add(go, "a");
  EXPECT_EQ(J(), (std::vector<std::string>{":Awake", ":OnEnable"}));  // label set after Awake
  J().clear();
  // The default step of 0.02 s is longer than a 1/60 s frame, so without this a single frame would
  // not be sure to hold a FixedUpdate.
  engine.time().fixedDeltaTime = 1.0f / 60.0f;  // one fixed step per frame
  engine.Step();
  EXPECT_EQ(J(),
            (std::vector<std::string>{"a:Start", "a:FixedUpdate", "a:Update", "a:LateUpdate"}));
}

// The frame loop walks a component only for the moments its type declares; a class that adds
// one without a runtime type of its own, or declares one privately, still gets it.
TEST_F(LifecycleTest, EachComponentGetsTheFrameMomentsItDeclares) {
  struct LateOnly : Component {
    RUNTIME_TYPE(LateOnly, "CoreTest.LateOnly")
   public:
    void LateUpdate() override { Recorder::Journal().push_back("late:LateUpdate"); }
  };
  // Inherits the runtime type of LateOnly, which declares only LateUpdate, so its Update runs only
  // if the engine looks beyond that declaration.
  struct Unregistered : LateOnly {
    void Update() override { Recorder::Journal().push_back("unregistered:Update"); }
  };
  class Private : public Component {
    RUNTIME_TYPE(Private, "CoreTest.Private")
   private:
    // Private access does not stop a virtual call made through Component, but it does hide the
    // member from code that names it on this class.
    void FixedUpdate() override { Recorder::Journal().push_back("private:FixedUpdate"); }
  };
  EXPECT_EQ(LateOnly::StaticType().frameMoments, kLateUpdateMoment);
  EXPECT_EQ(Recorder::StaticType().frameMoments, kAllFrameMoments);
  GameObject* go = engine.CreateGameObject("A");
  go->AddComponent<LateOnly>();
  go->AddComponent<Unregistered>();
  go->AddComponent<Private>();
  engine.time().fixedDeltaTime = 1.0f / 60.0f;
  engine.Step();
  // Moments go in frame order across all components. LateUpdate appears twice because Unregistered
  // inherits it from LateOnly.
  EXPECT_EQ(J(), (std::vector<std::string>{"private:FixedUpdate", "unregistered:Update",
                                           "late:LateUpdate", "late:LateUpdate"}));
}

TEST_F(LifecycleTest, CreationWaitsForFirstActivationAndHappensOnce) {
  GameObject* parent = engine.CreateGameObject("P");
  parent->SetActive(false);
  GameObject* child = engine.CreateGameObject("C", parent->transform());
  // The parent is off, so adding the component calls nothing yet, and the label is in place before
  // Awake.
  Recorder* r = child->AddComponent<Recorder>();
  r->Label = "c";
  EXPECT_TRUE(J().empty());
  parent->SetActive(true);
  EXPECT_EQ(J(), (std::vector<std::string>{"c:Awake", "c:OnEnable"}));
  J().clear();
  // A second round of switching gives only OnDisable and OnEnable, as Awake has already been
  // spent.
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(J(), (std::vector<std::string>{"c:OnDisable", "c:OnEnable"}));
  J().clear();
  r->SetEnabled(false);
  EXPECT_EQ(J(), (std::vector<std::string>{"c:OnDisable"}));
  engine.Step();  // a disabled component gets no frame moments and no Start
  EXPECT_EQ(J().size(), 1u);
  r->SetEnabled(true);
  engine.Step();
  // Entry 0 is still the earlier OnDisable. Start comes only now because no frame had run while
  // the component was enabled.
  EXPECT_EQ(J()[1], "c:OnEnable");
  EXPECT_EQ(J()[2], "c:Start");
}

TEST_F(LifecycleTest, DeferredDestroyRunsAtEndOfFrameAndReadsAsNone) {
  GameObject* go = engine.CreateGameObject("D");
  Recorder* r = Add(go, "d");
  Ref<GameObject> ref(go);
  Ref<Recorder> rref(r);
  engine.Step();
  J().clear();
  engine.Destroy(go);
  EXPECT_TRUE(ref);  // still there until the frame ends
  engine.Step();
  // Whether a 0.02 s fixed step falls into this particular frame depends on the time accumulated
  // so far, so that entry is left out of the comparison.
  std::erase(J(), "d:FixedUpdate");
  // An object marked for destruction still gets its full frame, and only then OnDisable and
  // OnDestroy.
  EXPECT_EQ(J(),
            (std::vector<std::string>{"d:Update", "d:LateUpdate", "d:OnDisable", "d:OnDestroy"}));
  EXPECT_FALSE(ref);
  EXPECT_FALSE(rref);
  EXPECT_EQ(rref.get(), nullptr);
  // get() gives null for a destroyed target, while the arrow throws instead of reaching into it.
  EXPECT_THROW((void)rref->Label, std::logic_error);
}

TEST_F(LifecycleTest, ExecutionOrderPutsStartUpComponentFirstWithinABuild) {
  // Between BeginBuild and EndBuild Awake is held back, so it can be sorted by execution order;
  // otherwise "a", added first, would also wake first. It also leaves time to set the label.
  engine.BeginBuild();
  GameObject* a = engine.CreateGameObject("A");
  Add(a, "a");
  GameObject* b = engine.CreateGameObject("B");
  b->AddComponent<CoreTest::First>();
  engine.EndBuild({a, b});
  ASSERT_GE(J().size(), 2u);
  EXPECT_EQ(J()[0], "First:Awake");
  EXPECT_EQ(J()[1], "a:Awake");
}

TEST_F(LifecycleTest, ExceptionInACallbackIsLoggedAndOthersStillRun) {
  struct Thrower : Component {
    RUNTIME_TYPE(Thrower, "CoreTest.Thrower")
   public:
    void Update() override { throw std::runtime_error("boom"); }
  };
  GameObject* go = engine.CreateGameObject("T");
  // Added ahead of the recorder, whose Update would be lost if the exception ended the loop.
  go->AddComponent<Thrower>();
  Add(go, "after");
  engine.Step();
  EXPECT_TRUE(log->Contains(LogChannel::Exception, "boom"));
  EXPECT_NE(std::find(J().begin(), J().end(), "after:Update"), J().end());
}

TEST_F(LifecycleTest, ApplicationPauseReachesActiveComponents) {
  GameObject* go = engine.CreateGameObject("A");
  Add(go, "a");
  GameObject* off = engine.CreateGameObject("B");
  Add(off, "b");
  off->SetActive(false);
  // Drops the creation entries and the OnDisable caused by switching B off.
  J().clear();
  engine.SendApplicationPause(true);
  engine.SendApplicationPause(false);
  EXPECT_EQ(J(), (std::vector<std::string>{"a:Pause", "a:Resume"}));
}

TEST_F(LifecycleTest, SceneLoadDestroysSceneObjectsButKeepsSurvivors) {
  int builds = 0;
  engine.RegisterScene({"Game", -1, [&](Engine& e) {
                          ++builds;
                          e.CreateGameObject("SceneThing");
                        }});
  engine.LoadScene(0);
  EXPECT_EQ(engine.ActiveSceneName(), "Game");
  GameObject* keep = engine.CreateGameObject("Keeper");
  engine.DontDestroyOnLoad(keep);
  Ref<GameObject> thing(engine.Find("SceneThing"));
  ASSERT_TRUE(thing);
  engine.LoadSceneAsync(0);
  EXPECT_TRUE(thing);  // the load happens at the end of the frame
  engine.Step();
  // The reload makes a new object of the same name, but the reference follows the old object and
  // not the name.
  EXPECT_FALSE(thing);
  // One build from LoadScene, which ran at once, and one from the deferred load of the same scene.
  EXPECT_EQ(builds, 2);
  EXPECT_NE(engine.Find("Keeper"), nullptr);
  EXPECT_NE(engine.Find("SceneThing"), nullptr);
}

TEST(TimeTest, ScaledDeltaFixedStepsAndRealTime) {
  Engine engine;
  engine.time().timeScale = 0.5f;
  int fixed = 0;
  struct Counter : Component {
    RUNTIME_TYPE(Counter, "CoreTest.Counter")
   public:
    // Must be set before the first fixed step, since FixedUpdate uses it unchecked.
    int* n = nullptr;
    void FixedUpdate() override { ++*n; }
  };
  GameObject* go = engine.CreateGameObject("C");
  go->AddComponent<Counter>()->n = &fixed;
  engine.RunFrames(60);
  // Sixty frames of 1/60 s make 1 s of real time, which the scale of 0.5 turns into 0.5 s of game
  // time.
  EXPECT_NEAR(engine.time().realtimeSinceStartup, 1.0, 1e-9);
  EXPECT_NEAR(engine.time().time, 0.5, 1e-5);
  EXPECT_NEAR(engine.time().deltaTime, 0.5f / 60.0f, 1e-7);
  EXPECT_EQ(fixed, 25);  // 0.5 s of game time in 0.02 s steps
  // With a scale of zero game time stands still, so no further fixed step falls due.
  engine.time().timeScale = 0;
  engine.RunFrames(10);
  EXPECT_EQ(fixed, 25);
}

}  // namespace
