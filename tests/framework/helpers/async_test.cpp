/*
 * Drives awaitable tasks frame by frame and checks when they finish and with what value. The
 * values come from a slot completed by hand, a tween, or a connection check that talks to a
 * scripted network. A test starts a task, runs frames, and reads IsCompleted before Result.
 * Completing a slot or a ping is just the signal: a task that is already waiting gets its result
 * by the next engine step, so the engine must exist first.
 */
#include <gtest/gtest.h>

#include "framework/helpers/async_result.h"
#include "framework/helpers/async_tools.h"
#include "platform/core/engine.h"
#include "platform/services/network.h"

using Runtime::Services::FakeNetwork;
using Runtime::Services::NetworkReachability;
using Zentrik::Helpers::AsyncResult;
namespace Tools = Zentrik::Common::Tools;

namespace {

// Tests ping loopback only, and only through the scripted network.
constexpr const char* kLoopback = "127.0.0.1";

TEST(AsyncResultTest, AwaitedBeforeCompleteFinishesAtTheNextFrameStep) {
  Runtime::Engine engine;
  AsyncResult<int> slot;
  auto task = slot.GetResult();
  engine.RunFrames(3);
  EXPECT_FALSE(task.IsCompleted());
  // The value is stored at once, so IsReady turns true, but a task that is already waiting resumes
  // in the frame step and not inside this call.
  slot.Complete(7);
  EXPECT_TRUE(slot.IsReady());
  EXPECT_FALSE(task.IsCompleted());
  engine.Step();
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(task.Result(), 7);
  slot.Complete(8);  // a finished task keeps its value
  EXPECT_EQ(task.Result(), 7);
}

TEST(AsyncResultTest, AwaitedAfterCompleteFinishesAtOnceAndOutlivesTheSlot) {
  Runtime::Engine engine;
  AsyncResult<std::string> slot;
  slot.Complete("ready");
  auto now = slot.GetResult();
  ASSERT_TRUE(now.IsCompleted());
  EXPECT_EQ(now.Result(), "ready");

  Runtime::Task<int> pending;
  {
    AsyncResult<int> shortLived;
    pending = shortLived.GetResult();
    // The copy shares its state with the original, so completing it finishes a task taken from the
    // other. Both are gone before the step, and the waiting task has to keep that state alive
    // itself.
    AsyncResult<int> copy = shortLived;
    copy.Complete(3);
  }
  engine.Step();
  ASSERT_TRUE(pending.IsCompleted());
  EXPECT_EQ(pending.Result(), 3);
}

TEST(IsCompleteTest, YieldsTheTweenItselfWhenItCompletes) {
  Runtime::Engine engine;
  auto* go = engine.CreateGameObject("Mover");
  auto tween = Runtime::Tweening::Move(go->transform(), {1, 0, 0}, 0.25f);
  auto task = Tools::IsComplete(tween);
  EXPECT_FALSE(task.IsCompleted());
  // The tween lasts 0.25 s, or 15 frames at 60 a second, so 30 leave room to spare.
  engine.RunFrames(30);
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(task.Result(), tween);
}

class CheckInternetTest : public ::testing::Test {
 protected:
  Runtime::Engine engine;
  FakeNetwork network;
};

TEST_F(CheckInternetTest, NoNetworkIsFalseAtOnceWithoutAPing) {
  network.SetReachability(NetworkReachability::NotReachable);
  auto task = Tools::CheckInternet(network, kLoopback);
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_FALSE(task.Result());
  EXPECT_EQ(network.PingsStarted(), 0);
}

TEST_F(CheckInternetTest, AnswerSeenBeforeTheFirstWaitOrAtTheFrameAfterIt) {
  network.SetReachability(NetworkReachability::Reachable);
  network.SetAnswerAtOnce(true);
  auto atOnce = Tools::CheckInternet(network, kLoopback);
  ASSERT_TRUE(atOnce.IsCompleted());
  EXPECT_TRUE(atOnce.Result());

  network.SetAnswerAtOnce(false);
  auto later = Tools::CheckInternet(network, kLoopback);
  engine.RunFrames(10);
  EXPECT_FALSE(later.IsCompleted());
  network.CompletePings();
  engine.Step();
  ASSERT_TRUE(later.IsCompleted());
  EXPECT_TRUE(later.Result());
  // One check was answered at once and one later; both pings must be released.
  EXPECT_EQ(network.PingsReleased(), 2);
  EXPECT_EQ(network.PingedAddresses(), (std::vector<std::string>{kLoopback, kLoopback}));
}

TEST_F(CheckInternetTest, NoAnswerIsFalseAfterFiveSecondsOfGameTime) {
  network.SetReachability(NetworkReachability::Reachable);
  auto task = Tools::CheckInternet(network, kLoopback);
  engine.RunFrames(290);  // 4.83 s at 60 frames a second
  EXPECT_FALSE(task.IsCompleted());
  // Together 310 frames, or 5.17 s, just past the limit. The ping is released on a timeout as
  // well.
  engine.RunFrames(20);
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_FALSE(task.Result());
  EXPECT_EQ(network.PingsReleased(), 1);
}

TEST_F(CheckInternetTest, StoppedTimeWaitsForTheAnswer) {
  network.SetReachability(NetworkReachability::Reachable);
  // The limit counts scaled time, so at scale 0 it never runs out: 600 frames, 10 s of real time,
  // leave the check waiting until the ping is answered.
  engine.time().timeScale = 0;
  auto task = Tools::CheckInternet(network, kLoopback);
  engine.RunFrames(600);
  EXPECT_FALSE(task.IsCompleted());
  network.CompletePings();
  engine.Step();
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_TRUE(task.Result());
}

TEST_F(CheckInternetTest, FailuresAreSwallowed) {
  network.SetReachability(NetworkReachability::Reachable);
  network.SetStartThrows(true);
  auto failedStart = Tools::CheckInternet(network, kLoopback);
  ASSERT_TRUE(failedStart.IsCompleted());
  EXPECT_FALSE(failedStart.Result());

  // Switched off again so that the next false comes from the address alone.
  network.SetStartThrows(false);
  auto badAddress = Tools::CheckInternet(network, "not an address");
  ASSERT_TRUE(badAddress.IsCompleted());
  EXPECT_FALSE(badAddress.Result());

  // A failing release after the answer keeps the answer.
  network.SetAnswerAtOnce(true);
  network.SetReleaseThrows(true);
  auto failedRelease = Tools::CheckInternet(network, kLoopback);
  ASSERT_TRUE(failedRelease.IsCompleted());
  EXPECT_TRUE(failedRelease.Result());
}

TEST(CheckInternetSetting, DefaultAddressIsThePublicResolver) {
  // Read only: nothing here sends a ping.
  EXPECT_TRUE(Runtime::Services::IsIpv4Address(Tools::InternetCheckAddress()));
  EXPECT_NE(Tools::InternetCheckAddress(), kLoopback);
}

}  // namespace
