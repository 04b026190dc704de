/*
 * Tests address checking, real pings over loopback and the scripted fake network. Real pings are
 * started, then polled through IsDone until answered or a time limit passes, and the tests skip
 * themselves where the machine does not allow ICMP. With the fake, the test decides when answers
 * arrive and which calls throw. In both, Release ends interest in a ping, and an answer already
 * known stays known.
 */
#include "platform/services/network.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

using namespace Runtime::Services;

namespace {

// Every test here sends traffic to loopback only.
constexpr const char* kLoopback = "127.0.0.1";

// Any non-zero value means that echo requests go unanswered. Where the file is missing or
// unreadable the extraction fails and the result is false, so the ping is still tried.
bool LoopbackEchoIgnored() {
  std::ifstream f("/proc/sys/net/ipv4/icmp_echo_ignore_all");
  int v = 0;
  return (f >> v) && v != 0;
}

// Starts a loopback ping, or explains why this machine cannot.
std::unique_ptr<IPing> StartLoopbackPing(SystemNetwork& net, std::string& skipReason) {
  // Checked first because the ping could start normally here and then never be answered, which
  // would look like a failure after the 5 s wait.
  if (LoopbackEchoIgnored()) {
    skipReason = "the kernel ignores ICMP echo requests here";
    return nullptr;
  }
  try {
    return net.StartPing(kLoopback);
  } catch (const std::system_error& e) {
    // Only system errors become a skip; an exception of another kind, such as invalid_argument,
    // passes through and fails the test.
    skipReason = std::string("ICMP sockets unavailable in this sandbox: ") + e.what();
    return nullptr;
  }
}

}  // namespace

TEST(Network, MalformedAddressesAreRejectedBeforeAnythingIsSent) {
  SystemNetwork system;
  FakeNetwork fake;
  for (const char* text : {"", "localhost", "256.0.0.1", "1.2.3", "1.2.3.4.5", "::1", " 127.0.0.1",
                           "127.0.0.1 ", "127.0.0.one"}) {
    EXPECT_FALSE(IsIpv4Address(text)) << text;
    EXPECT_THROW(system.StartPing(text), std::invalid_argument) << text;
    EXPECT_THROW(fake.StartPing(text), std::invalid_argument) << text;
  }
  EXPECT_EQ(fake.PingsStarted(), 0);
  EXPECT_TRUE(IsIpv4Address(kLoopback));
}

TEST(Network, SystemPingToLoopbackIsAnsweredWithoutBlocking) {
  SystemNetwork net;
  (void)net.Reachability();  // any answer is valid on an unknown machine; it must not fail
  std::string why;
  auto ping = StartLoopbackPing(net, why);
  if (!ping) GTEST_SKIP() << why;

  // A generous bound only so a broken ping cannot hang the suite.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The steady clock keeps the limit unaffected by changes to the system time, and the short sleep
  // avoids a busy loop.
  while (!ping->IsDone() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ping->IsDone());
  ping->Release();
  EXPECT_TRUE(ping->IsDone()) << "release forgets nothing already known";
  ping->Release();  // twice is harmless
}

TEST(Network, ReleasedSystemPingStopsListening) {
  SystemNetwork net;
  std::string why;
  auto ping = StartLoopbackPing(net, why);
  if (!ping) GTEST_SKIP() << why;
  ping->Release();
  // Gives the loopback reply time to arrive, so a ping still listening would have something to
  // report.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ping->IsDone());
}

TEST(Network, SeveralSystemPingsAtOnceAreAllAnswered) {
  SystemNetwork net;
  std::string why;
  auto first = StartLoopbackPing(net, why);
  if (!first) GTEST_SKIP() << why;
  // Started directly, as the first ping has shown that sockets work. With two in flight, each must
  // recognise its own reply.
  auto second = net.StartPing(kLoopback);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(first->IsDone() && second->IsDone()) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(first->IsDone());
  EXPECT_TRUE(second->IsDone());
}

TEST(Network, FakePingsCompleteOnlyWhenTold) {
  FakeNetwork net;
  EXPECT_EQ(net.Reachability(), NetworkReachability::Reachable);
  net.SetReachability(NetworkReachability::NotReachable);
  EXPECT_EQ(net.Reachability(), NetworkReachability::NotReachable);

  auto a = net.StartPing("127.0.0.3");
  EXPECT_FALSE(a->IsDone());
  a->Release();
  auto b = net.StartPing("127.0.0.1");
  net.CompletePings();
  EXPECT_FALSE(a->IsDone()) << "a released ping is never answered";
  EXPECT_TRUE(b->IsDone());

  net.SetAnswerAtOnce(true);
  // The temporary ping is destroyed at the end of this statement, which releases it. Together with
  // a that makes two releases, and b adds the third when it is reset.
  EXPECT_TRUE(net.StartPing("127.0.0.2")->IsDone());
  EXPECT_EQ(net.PingsStarted(), 3);
  EXPECT_EQ(net.PingsReleased(), 2) << "the destructor releases too";
  b.reset();
  EXPECT_EQ(net.PingsReleased(), 3);
  EXPECT_EQ(net.PingedAddresses(),
            (std::vector<std::string>{"127.0.0.3", "127.0.0.1", "127.0.0.2"}));
}

TEST(Network, FakeFailuresAreScriptable) {
  FakeNetwork net;
  net.SetStartThrows(true);
  EXPECT_THROW(net.StartPing(kLoopback), std::runtime_error);
  EXPECT_EQ(net.PingsStarted(), 0);
  net.SetStartThrows(false);
  auto ping = net.StartPing(kLoopback);
  net.SetReleaseThrows(true);
  EXPECT_THROW(ping->Release(), std::runtime_error);
  // The release is counted even though it threw.
  EXPECT_EQ(net.PingsReleased(), 1);
  auto other = net.StartPing(kLoopback);
  // Release is still set to throw here, so the destructor has to contain the exception; letting it
  // escape would end the program.
  EXPECT_NO_THROW(other.reset()) << "destruction never throws";
}

TEST(Network, FakePingOutlivesItsNetwork) {
  std::unique_ptr<IPing> ping;
  {
    // The inner scope destroys the network first, so the ping must not depend on it for its answer
    // or its release.
    FakeNetwork net;
    ping = net.StartPing(kLoopback);
    net.CompletePings();
  }
  EXPECT_TRUE(ping->IsDone());
  ping->Release();
}
