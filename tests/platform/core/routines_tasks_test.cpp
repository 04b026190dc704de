/*
 * Checks work that spreads over several frames: routines and timers tied to a component, and
 * coroutine tasks resumed by a completion source or a delay. Time moves only when a test steps the
 * engine, 1/60 s per frame, so frame counts stand for known durations. Callbacks write to locals
 * captured by reference, which the tests compare with the frames run.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core_test_types.h"
#include "platform/core/log.h"
#include "platform/core/task.h"

using namespace Runtime;

namespace {

TEST(RoutineTest, FirstStepRunsInsideStartThenOncePerFrameUntilDone) {
  Engine engine;
  GameObject* go = engine.CreateGameObject("R");
  auto* c = go->AddComponent<CoreTest::Recorder>();
  int steps = 0;
  // Returning true asks for another call. The third call evaluates 3 < 3, returns false and ends
  // the routine, so the five further frames add nothing.
  engine.StartRoutine(c, [&] { return ++steps < 3; });
  EXPECT_EQ(steps, 1);
  engine.Step();
  EXPECT_EQ(steps, 2);
  engine.RunFrames(5);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(engine.RoutineCount(), 0u);
}

TEST(RoutineTest, StoppedWhenObjectSwitchedOffAndRefusedOnInactiveObject) {
  ScopedLogCapture log;
  Engine engine;
  GameObject* go = engine.CreateGameObject("R");
  auto* c = go->AddComponent<CoreTest::Recorder>();
  int steps = 0;
  engine.StartRoutine(c, [&] { return ++steps < 100; });
  // Off and on again with no frame between: a check made only in the next frame would find the
  // object active and miss the switch.
  go->SetActive(false);
  go->SetActive(true);
  engine.RunFrames(3);
  EXPECT_EQ(steps, 1);  // switching off stops it for good
  go->SetActive(false);
  // The comma expression would count a step before returning false, so an unchanged count proves
  // that the function was not called.
  EXPECT_FALSE(engine.StartRoutine(c, [&] { return ++steps, false; }));
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(log->Contains(LogChannel::Error, "inactive"));
}

TEST(RoutineTest, TimerRunsOnceAfterItsRealTimeAtOnceWhenDueAndStopsWithItsObject) {
  ScopedLogCapture log;
  Engine engine;  // virtual clock: 1/60 s of real time per frame
  GameObject* go = engine.CreateGameObject("T");
  auto* c = go->AddComponent<CoreTest::Recorder>();
  int due = 0, now = 0, stopped = 0;
  engine.StartTimer(c, 0.1f, [&] { ++due; });
  engine.StartTimer(c, 0, [&] { ++now; });
  EXPECT_EQ(now, 1);  // a timer already due runs inside the call
  // Five frames are 0.083 s, short of 0.1 s; seven are 0.117 s. Skipping the check at exactly six
  // keeps rounding out of the result.
  engine.RunFrames(5);
  EXPECT_EQ(due, 0);
  engine.RunFrames(2);
  EXPECT_EQ(due, 1);
  engine.RunFrames(10);
  EXPECT_EQ(due, 1);
  EXPECT_EQ(engine.RoutineCount(), 0u);

  engine.StartTimer(c, 0.05f, [&] { ++stopped; });
  engine.StartTimer(c, 0.05f, [] { throw std::runtime_error("timer boom"); });
  go->SetActive(false);
  go->SetActive(true);
  engine.RunFrames(10);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(engine.RoutineCount(), 0u);
  // This one is left to run, so its exception reaches the log instead of leaving RunFrames.
  engine.StartTimer(c, 0.01f, [] { throw std::runtime_error("timer boom"); });
  engine.RunFrames(2);
  EXPECT_TRUE(log->Contains(LogChannel::Exception, "timer boom"));
  go->SetActive(false);
  EXPECT_FALSE(engine.StartTimer(c, 0, [&] { ++now; }));
  EXPECT_EQ(now, 1);
}

// The source is held by reference across the wait, so it must outlive the suspended coroutine.
Task<int> AddLater(TaskCompletionSource<int>& src, int plus) {
  int v = co_await src.GetTask();
  co_return v + plus;
}

Task<void> WaitThenMark(double seconds, const Object* owner, bool& flag) {
  co_await Async::Delay(seconds, owner);
  flag = true;
}

TEST(TaskTest, CompletionSourceResumesAwaiterAndResultFlows) {
  Engine engine;
  TaskCompletionSource<int> src;
  Task<int> t = AddLater(src, 2);
  EXPECT_FALSE(t.IsCompleted());
  // Resumes the waiting coroutine inside this call, so the task is complete with 40 + 2 = 42
  // without any frame having run.
  src.TrySetResult(40);
  ASSERT_TRUE(t.IsCompleted());
  EXPECT_EQ(t.Result(), 42);
  EXPECT_FALSE(src.TrySetResult(1));
}

TEST(TaskTest, RealTimeDelayIgnoresTimeScaleAndResumesOnAFrame) {
  Engine engine;
  engine.time().timeScale = 0;
  GameObject* go = engine.CreateGameObject("Owner");
  bool done = false;
  // The returned task is dropped; the coroutine has already started and carries on without it.
  WaitThenMark(1.0, go, done);
  // 59 frames are 0.983 s, just short of the delay, and the two after them bring it to 1.017 s.
  engine.RunFrames(59);
  EXPECT_FALSE(done);
  engine.RunFrames(2);
  EXPECT_TRUE(done);
}

TEST(TaskTest, DestroyedOwnerIsNeverTouchedAndFramesAreFreedAtShutdown) {
  bool done = false;
  {
    Engine engine;
    GameObject* go = engine.CreateGameObject("Owner");
    WaitThenMark(1.0, go, done);
    engine.Destroy(go);
    // Two seconds, well past the delay, so a wait that had survived its owner would have set the
    // flag.
    engine.RunFrames(120);
    EXPECT_FALSE(done);
    EXPECT_EQ(engine.PendingTaskCount(), 0u);
    bool never = false;
    WaitThenMark(100.0, nullptr, never);  // still waiting when the engine goes away
  }                                       // the sanitizer build proves the frame is freed
  EXPECT_FALSE(done);
}

}  // namespace
