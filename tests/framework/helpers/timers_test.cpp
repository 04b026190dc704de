/*
 * Checks two ways of delaying a call, a TimerHelper component that counts scaled game time and the
 * Tools functions that run a call on behalf of a given component, and a component that switches
 * its own object off after a set time. The fixture steps a real engine frame by frame. Callbacks
 * made by Mark append name@frame to one shared list, so a single comparison shows what fired, in
 * which order and in which frame. The expected numbers rest on a step of 1/60 s.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/common/tools_timers.h"
#include "framework/helpers/entity_life_time.h"
#include "framework/helpers/timer_helper.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using Runtime::LogChannel;
using Zentrik::Helpers::TimerHelper;
namespace Tools = Zentrik::Common::Tools;

namespace TimerTest {

class Idle : public Runtime::Component {
  RUNTIME_TYPE(Idle, "TimerTest.Idle")
};

// Calls NextFrame from its own Update, once.
class FrameCaller : public Runtime::Component {
  RUNTIME_TYPE(FrameCaller, "TimerTest.FrameCaller")
 public:
  // calledAt doubles as the once-only flag, since Update returns as soon as it has an entry. Both
  // lists hold the engine's frameCount, so they can be subtracted.
  std::vector<long long> calledAt, firedAt;
  void Update() override {
    if (!calledAt.empty()) return;
    calledAt.push_back(gameObject()->engine().time().frameCount);
    Tools::NextFrame(this, [this] { firedAt.push_back(gameObject()->engine().time().frameCount); });
  }
};

class TimerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.RegisterScene({"Level", -1, nullptr});
    engine.LoadScene(0);
    helper = engine.CreateGameObject("TimerHelper")->AddComponent<TimerHelper>();
  }
  // Frame index (1-based, counted from now) in which each recorded name fired.
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      // Set before Step, so that a callback inside the first step records 1. Each Run starts again
      // from 1, and a callback fired before the first Run records 0.
      frame = i + 1;
      engine.Step();
    }
  }
  // The frame is read when the callback runs, not when it is made. The name is copied because the
  // parameter is gone by then.
  std::function<void()> Mark(std::string name) {
    return [this, name] { fired.push_back(name + "@" + std::to_string(frame)); };
  }
  // Members are destroyed in reverse order, so the capture outlives the engine and still takes
  // what is logged while the engine shuts down.
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  TimerHelper* helper = nullptr;
  std::vector<std::string> fired;
  int frame = 0;
};

TEST_F(TimerFixture, TimersFireOnceInTimeThenStartOrder) {
  // Times fall between frames (1/60 s each), clear of rounding at a frame edge.
  helper->StartTimer(1.51f, Mark("long"));
  helper->StartTimer(0.51f, Mark("short"));
  helper->StartTimer(0.51f, Mark("short2"));
  helper->StartTimer(0, Mark("zero"));  // never inside the call
  EXPECT_TRUE(fired.empty());
  Run(100);
  // 0.51 s is 30.6 frames, so those timers end in frame 31; 1.51 s is 90.6 frames, so that one
  // ends in frame 91 although it was started first.
  EXPECT_EQ(fired, (std::vector<std::string>{"zero@1", "short@31", "short2@31", "long@91"}));
  EXPECT_EQ(helper->RunningCount(), 0u);
}

TEST_F(TimerFixture, ThrowingActionIsLoggedAndRemovedOthersStillFire) {
  // All three are due in frame 7 (0.11 s is 6.6 frames), with the throwing one first, so "after"
  // fires only if the exception is held inside the helper's pass.
  helper->StartTimer(0.11f, [] { throw std::runtime_error("timer boom"); });
  helper->StartTimer(0.11f, Mark("after"));
  helper->StartTimer(0.11f, nullptr);  // nothing to call, removed all the same
  Run(10);
  EXPECT_EQ(fired, std::vector<std::string>{"after@7"});
  EXPECT_EQ(helper->RunningCount(), 0u);
  // One failure leaves two traces: an error line tagged with scene and class, and an entry on the
  // exception channel.
  EXPECT_EQ(log->Messages(LogChannel::Error),
            std::vector<std::string>{"[Level]-[TimerHelper] : timer boom"});
  EXPECT_EQ(log->Count(LogChannel::Exception, "timer boom"), 1u);
}

TEST_F(TimerFixture, TimerStartedByAnActionIsCountedFromTheNextFrame) {
  helper->StartTimer(0, [this] {
    Mark("outer")();
    // Adds a timer while the helper is working through its timers. Even with a delay of 0 it waits
    // for frame 2, so an action that restarts itself cannot loop within one frame.
    helper->StartTimer(0, Mark("inner"));
  });
  Run(3);
  EXPECT_EQ(fired, (std::vector<std::string>{"outer@1", "inner@2"}));
}

TEST_F(TimerFixture, TimeScaleZeroStopsGameTimersButNotRealTimeOnes) {
  engine.time().timeScale = 0;
  auto* idle = engine.CreateGameObject("Idle")->AddComponent<Idle>();
  helper->StartTimer(0.51f, Mark("game"));
  Tools::StartTimer(idle, 0.51f, Mark("real"));
  Run(120);
  // 120 frames are 2 s of real time, yet the helper's timer has gained nothing and is still
  // counted as running.
  EXPECT_EQ(fired, std::vector<std::string>{"real@31"});
  EXPECT_EQ(helper->RunningCount(), 1u);
}

TEST_F(TimerFixture, TimersWaitWhileTheHelperIsOff) {
  helper->StartTimer(0.51f, Mark("t"));
  helper->SetEnabled(false);
  Run(60);
  EXPECT_TRUE(fired.empty());
  helper->SetEnabled(true);
  // The 60 frames spent off would have covered 0.51 s; none of them count, so a full 31 frames are
  // still needed.
  Run(31);
  EXPECT_EQ(fired, std::vector<std::string>{"t@31"});
}

TEST_F(TimerFixture, ToolsStartTimerZeroFiresInsideTheCallAndInactiveObjectsDropIt) {
  auto* idle = engine.CreateGameObject("Idle")->AddComponent<Idle>();
  Tools::StartTimer(idle, 0, Mark("now"));
  Tools::StartTimer(idle, -1, Mark("past"));
  // Frame 0 shows that both ran before any step, unlike a zero timer on the helper, which waits
  // for the next frame.
  EXPECT_EQ(fired, (std::vector<std::string>{"now@0", "past@0"}));

  Runtime::GameObject* parent = engine.CreateGameObject("Parent");
  auto* child = engine.CreateGameObject("Child", parent->transform())->AddComponent<Idle>();
  // The child's own flag stays on; it is inactive only through its parent. Switching the parent
  // back on must not revive the dropped calls.
  parent->SetActive(false);
  Tools::StartTimer(child, 0, Mark("dropped"));
  Tools::StartTimer(child, 0.1f, Mark("dropped"));
  parent->SetActive(true);
  Run(30);
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_TRUE(log->Entries().empty());  // dropped silently
  EXPECT_THROW(Tools::StartTimer(nullptr, 0, Mark("x")), std::invalid_argument);
}

TEST_F(TimerFixture, ToolsRoutinesStopWithTheirObject) {
  Runtime::GameObject* go = engine.CreateGameObject("Idle");
  auto* idle = go->AddComponent<Idle>();
  Tools::StartTimer(idle, 0.2f, Mark("timer"));
  Tools::NextFrame(idle, Mark("next"));
  // Off and on with no frame between is enough to end both routines; they do not resume, though 30
  // frames would cover the 0.2 s.
  go->SetActive(false);
  go->SetActive(true);
  Run(30);
  EXPECT_TRUE(fired.empty());
}

TEST_F(TimerFixture, NextFrameRunsOnTheFollowingFrame) {
  auto* idle = engine.CreateGameObject("Idle")->AddComponent<Idle>();
  Tools::NextFrame(idle, Mark("between"));
  EXPECT_TRUE(fired.empty());
  Run(2);
  EXPECT_EQ(fired, std::vector<std::string>{"between@1"});

  // Called from an Update: not in that frame's routine pass, but in the next frame.
  auto* caller = engine.CreateGameObject("Caller")->AddComponent<FrameCaller>();
  Run(3);
  ASSERT_EQ(caller->calledAt.size(), 1u);
  ASSERT_EQ(caller->firedAt.size(), 1u);
  EXPECT_EQ(caller->firedAt[0], caller->calledAt[0] + 1);
}

TEST_F(TimerFixture, EntityLifeTimeSwitchesOffAfterEachEnablingCallingOnTimeOutFirst) {
  Runtime::GameObject* go = engine.CreateGameObject("Spark");
  // Off before the component is added, so that the first countdown starts at the SetActive(true)
  // below.
  go->SetActive(false);
  auto* life = go->AddComponent<Zentrik::Behaviour::EntityLifeTime>();
  EXPECT_FLOAT_EQ(life->LifeTime, 2.0f);
  life->OnTimeOut = [&] { fired.push_back(go->activeSelf() ? "timeout-active" : "timeout-off"); };
  go->SetActive(true);
  Run(60);
  go->SetActive(false);  // switched off early: the countdown is dropped
  go->SetActive(true);   // and a full new one starts
  // The life time of 2 s is 120 frames. After 119 the object must still be on, which shows that
  // the earlier 60 were not carried over; two more frames pass the limit clear of rounding at
  // frame 120.
  Run(119);
  EXPECT_TRUE(go->activeSelf());
  Run(2);
  EXPECT_FALSE(go->activeSelf());
  // A single entry: switching off early does not call OnTimeOut, and the object is still active
  // when the call comes.
  EXPECT_EQ(fired, std::vector<std::string>{"timeout-active"});
}

}  // namespace TimerTest
