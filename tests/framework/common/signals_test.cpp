/*
 * Exercises the signal bus that delivers typed signals to receivers, first alone and then through
 * engine components. Small receivers append what they get to a shared journal or count it, so a
 * test compares the journal with the expected order of calls. Several receivers change the bus
 * from inside a send, to pin down who is still called by the running send and who only by the
 * next. The component tests use the process-wide bus, which has to be emptied around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/common/signal_receiver.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_signals.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using Runtime::LogChannel;
using Zentrik::Common::IReceive;
using Zentrik::Common::ToolSignals;

namespace SignalTest {

// The default of 0 is what Send<Ping>() without an argument delivers, seen in the journal as
// "X:0".
struct Ping {
  int value = 0;
};
struct Pong {
  std::string text;
};
// No receiver here handles this type, so it serves as a signal nobody hears and as a key that Add
// must refuse.
struct Unused {};

// Writes "name:value" for every signal into a shared journal.
class Listener : public IReceive<Ping>, public IReceive<Pong> {
 public:
  explicit Listener(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  void HandleSignal(const Ping& p) override {
    journal_.push_back(name_ + ":" + std::to_string(p.value));
  }
  void HandleSignal(const Pong& p) override { journal_.push_back(name_ + ":" + p.text); }

 private:
  std::string name_;
  // Held by reference: the journal must outlive the listener, and sharing one is what records the
  // order between listeners.
  std::vector<std::string>& journal_;
};

// On its first Ping it registers `late` on the same bus.
class Recruiter : public IReceive<Ping> {
 public:
  Recruiter(ToolSignals& bus, Listener& late, std::vector<std::string>& journal)
      : bus_(bus), late_(late), journal_(journal) {}
  void HandleSignal(const Ping& p) override {
    journal_.push_back("recruiter:" + std::to_string(p.value));
    // The cast picks one of the listener's two receiver bases, so `late` joins for Ping only.
    // Without the flag the second Ping would register it again and it would be called twice from
    // then on.
    if (!done_) bus_.Add(static_cast<IReceive<Ping>*>(&late_), ToolSignals::KeyOf<Ping>());
    done_ = true;
  }

 private:
  ToolSignals& bus_;
  Listener& late_;
  std::vector<std::string>& journal_;
  bool done_ = false;
};

// Answers each Ping with a nested Pong on the same bus.
class Echo : public IReceive<Ping> {
 public:
  explicit Echo(ToolSignals& bus) : bus_(bus) {}
  // The Pong is sent before this handler returns, so its receivers run while the Ping is still
  // being handed out.
  void HandleSignal(const Ping& p) override { bus_.Send(Pong{"echo" + std::to_string(p.value)}); }

 private:
  ToolSignals& bus_;
};

class PingComponent : public Zentrik::Controllers::SignalReceiver, public IReceive<Ping> {
  RUNTIME_TYPE(PingComponent, "SignalTest.PingComponent")
 public:
  int received = 0;
  void HandleSignal(const Ping&) override { ++received; }
};

class PingEntity : public Zentrik::Behaviour::Entity, public IReceive<Ping> {
  RUNTIME_TYPE(PingEntity, "SignalTest.PingEntity")
 public:
  int received = 0;
  void HandleSignal(const Ping&) override { ++received; }
};

class PingBehaviour : public Zentrik::Behaviour::Behaviour, public IReceive<Ping> {
  RUNTIME_TYPE(PingBehaviour, "SignalTest.PingBehaviour")
 public:
  int received = 0;
  int setups = 0;
  void Setup() override { ++setups; }
  void HandleSignal(const Ping&) override { ++received; }
};

class SignalBusTest : public ::testing::Test {
 protected:
  // Declared first, so the capture is destroyed after the bus and still covers whatever is logged
  // until then.
  Runtime::ScopedLogCapture log;
  ToolSignals bus;
  std::vector<std::string> journal;
  std::vector<std::string> Infos() { return log->Messages(LogChannel::Info); }
};

TEST_F(SignalBusTest, ReceiversAreCalledInRegistrationOrderPerType) {
  Listener x("X", journal), y("Y", journal), z("Z", journal);
  // One Add without a key registers the listener for both Ping and Pong, which is why each signal
  // below reaches it.
  bus.Add(&x);
  bus.Add(&y);
  bus.Add(&z);
  bus.Send(Ping{1});
  bus.Send(Pong{"p"});
  bus.Send<Ping>();  // the default value
  bus.Send(Unused{});
  EXPECT_EQ(journal, (std::vector<std::string>{"X:1", "Y:1", "Z:1", "X:p", "Y:p", "Z:p", "X:0",
                                               "Y:0", "Z:0"}));
  bus.Remove(&y);  // off both of its lists
  journal.clear();
  bus.Send(Ping{2});
  bus.Send(Pong{"q"});
  EXPECT_EQ(journal, (std::vector<std::string>{"X:2", "Z:2", "X:q", "Z:q"}));
}

// Two registrations give two calls for Ping 1, one removal leaves one call for Ping 2, and the
// second removal leaves none for Ping 3.
TEST_F(SignalBusTest, DuplicatesAreKeptAndRemovedOneAtATime) {
  Listener x("X", journal);
  const int ping = ToolSignals::KeyOf<Ping>();
  bus.Add(static_cast<IReceive<Ping>*>(&x), ping);
  bus.Add(static_cast<IReceive<Ping>*>(&x), ping);
  bus.Send(Ping{1});
  bus.Remove(static_cast<IReceive<Ping>*>(&x), ping);
  bus.Send(Ping{2});
  bus.Remove(static_cast<IReceive<Ping>*>(&x), ping);
  bus.Remove(static_cast<IReceive<Ping>*>(&x), ping);  // not there: ignored
  // Removal by object is also harmless when the listener is on no list at all.
  bus.Remove(&x);
  bus.Send(Ping{3});
  EXPECT_EQ(journal, (std::vector<std::string>{"X:1", "X:1", "X:2"}));
}

TEST_F(SignalBusTest, AddRefusesAReceiverUnderATypeItDoesNotHandle) {
  Listener x("X", journal);
  // Both mismatches throw: a Pong receiver under the Ping key, and a Ping receiver under a key its
  // listener does not handle. The Ping sent afterwards shows that neither attempt left a
  // registration behind.
  EXPECT_THROW(bus.Add(static_cast<IReceive<Pong>*>(&x), ToolSignals::KeyOf<Ping>()),
               std::invalid_argument);
  EXPECT_THROW(bus.Add(static_cast<IReceive<Ping>*>(&x), ToolSignals::KeyOf<Unused>()),
               std::invalid_argument);
  bus.Send(Ping{1});
  EXPECT_TRUE(journal.empty());
}

// The recruiter adds `late` while Ping 1 is being sent, so `late` first hears Ping 2.
TEST_F(SignalBusTest, ReceiverAddedDuringASendWaitsForTheNextSend) {
  Listener late("late", journal);
  Recruiter recruiter(bus, late, journal);
  bus.Add(&recruiter);
  bus.Send(Ping{1});
  bus.Send(Ping{2});
  EXPECT_EQ(journal, (std::vector<std::string>{"recruiter:1", "recruiter:2", "late:2"}));
}

// Echo is registered first and answers at once, so X gets the nested Pong ("X:echo7") before the
// outer Ping reaches it ("X:7").
TEST_F(SignalBusTest, NestedSendsRunToCompletionInsideTheOuterSend) {
  Echo echo(bus);
  Listener x("X", journal);
  bus.Add(&echo);
  bus.Add(&x);
  bus.Send(Ping{7});
  EXPECT_EQ(journal, (std::vector<std::string>{"X:echo7", "X:7"}));
}

// Each number makes a distinct signal type, a cheap way to get many keys on the bus.
template <int I>
struct Tag {};
template <int I>
struct Counter : IReceive<Tag<I>> {
  int count = 0;
  void HandleSignal(const Tag<I>&) override { ++count; }
};
template <int... I>
struct Many : Counter<I>... {
  template <int J>
  int Count() const {
    // Every Counter base has its own `count`, so the plain name would be ambiguous; the cast
    // chooses the base for J.
    return static_cast<const Counter<J>&>(*this).count;
  }
};
using Twelve = Many<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>;

// Registers twelve new signal types from inside a send: the map grows under the running send.
class Grower : public IReceive<Ping> {
 public:
  Grower(ToolSignals& bus, Twelve& many) : bus_(bus), many_(many) {}
  void HandleSignal(const Ping&) override { bus_.Add(&many_); }

 private:
  ToolSignals& bus_;
  Twelve& many_;
};

TEST_F(SignalBusTest, MapGrowingDuringASendKeepsEveryList) {
  Twelve many;
  Grower grower(bus, many);
  Listener x("X", journal);
  bus.Add(&grower);
  bus.Add(&x);
  bus.Send(Ping{1});
  EXPECT_EQ(journal, std::vector<std::string>{"X:1"});
  // Ping and Pong from the listener plus the twelve tags make 14 lists. X still got its Ping
  // although the map grew between the grower's call and its own.
  EXPECT_EQ(bus.signals().size(), 14u);
  bus.Send(Tag<0>{});
  bus.Send(Tag<11>{});
  bus.Send(Tag<11>{});
  EXPECT_EQ(many.Count<0>(), 1);
  EXPECT_EQ(many.Count<5>(), 0);
  EXPECT_EQ(many.Count<11>(), 2);
  // Removing by object takes it off its lists, so the next Tag<0> leaves the count at 1.
  bus.Remove(&many);
  bus.Send(Tag<0>{});
  EXPECT_EQ(many.Count<0>(), 1);
}

TEST_F(SignalBusTest, PrintReceiversWritesStartNamesEnd) {
  // A type without a list prints the START line alone, unlike a list that exists but is empty,
  // which also prints END.
  bus.PrintReceivers<Ping>();  // never registered: START only
  ASSERT_EQ(Infos().size(), 1u);
  EXPECT_NE(Infos()[0].find("[ToolSignals] : print receivers START"), std::string::npos);

  Listener x("X", journal);
  bus.Add(&x);
  log->Clear();
  bus.PrintReceivers<Ping>();
  auto lines = Infos();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("[ToolSignals] : SignalTest.Listener"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("print receivers END"), std::string::npos);

  bus.Remove(&x);  // the emptied list stays: START and END, nothing between
  log->Clear();
  bus.PrintReceivers<Ping>();
  lines = Infos();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("print receivers END"), std::string::npos);
  bus.Send(Ping{1});
  EXPECT_TRUE(journal.empty());
}

TEST_F(SignalBusTest, DisposeDropsEveryListUntilReceiversRegisterAgain) {
  Listener x("X", journal);
  bus.Add(&x);
  bus.Dispose();
  EXPECT_EQ(bus.signals().size(), 0u);
  bus.Send(Ping{1});
  bus.PrintReceivers<Ping>();
  EXPECT_EQ(Infos().size(), 1u);  // START only: the list is gone
  bus.Add(&x);
  bus.Send(Ping{2});
  EXPECT_EQ(journal, std::vector<std::string>{"X:2"});
}

// Disposes of the bus from inside a send; the running send stops cleanly.
class Disposer : public IReceive<Ping> {
 public:
  explicit Disposer(ToolSignals& bus) : bus_(bus) {}
  void HandleSignal(const Ping&) override { bus_.Dispose(); }

 private:
  ToolSignals& bus_;
};

// The disposer is registered ahead of X, so X misses Ping 1; Ping 2 finds no list, since nobody
// registers again.
TEST_F(SignalBusTest, DisposeInsideASendStopsThatSend) {
  Disposer d(bus);
  Listener x("X", journal);
  bus.Add(&d);
  bus.Add(&x);
  bus.Send(Ping{1});
  bus.Send(Ping{2});
  EXPECT_TRUE(journal.empty());
}

// Runs `change` on the bus the first time it receives a Ping.
class Meddler : public IReceive<Ping> {
 public:
  Meddler(std::function<void()> change, std::vector<std::string>& journal)
      : change_(std::move(change)), journal_(journal) {}
  void HandleSignal(const Ping& p) override {
    journal_.push_back("meddler:" + std::to_string(p.value));
    // The function is moved out before it is called, so it runs once only, and the local copy
    // stays alive while the call changes the bus.
    if (auto c = std::exchange(change_, nullptr)) c();
  }

 private:
  std::function<void()> change_;
  std::vector<std::string>& journal_;
};

// Registration order: A, meddler, B, C; `late` is only ever added from inside the first send.
TEST_F(SignalBusTest, ChangesDuringASendNeverCallNewcomersOrRemovedReceivers) {
  struct Case {
    const char* name;
    // A plain function pointer holds only lambdas without captures, so everything a change needs
    // is passed in.
    void (*change)(ToolSignals& bus, Listener& a, Listener& b, Listener& late, Meddler& self);
    std::vector<std::string> first, second;
  };
  const Case cases[] = {
      {"dispose then add",
       [](ToolSignals& bus, Listener& a, Listener& b, Listener& late, Meddler&) {
         // A and B are registered anew, yet the running send calls neither B nor `late`: new
         // registrations count from the next send. C and the meddler are not added back, so Ping 2
         // misses them.
         bus.Dispose();
         bus.Add(&a);
         bus.Add(&b);
         bus.Add(&late);
       },
       {"A:1", "meddler:1"},
       {"A:2", "B:2", "late:2"}},
      {"remove the next receiver",
       [](ToolSignals& bus, Listener&, Listener& b, Listener&, Meddler&) {
         bus.Remove(static_cast<IReceive<Ping>*>(&b), ToolSignals::KeyOf<Ping>());
       },
       {"A:1", "meddler:1", "C:1"},
       {"A:2", "meddler:2", "C:2"}},
      {"remove earlier ones and self, then add",
       [](ToolSignals& bus, Listener& a, Listener&, Listener& late, Meddler& self) {
         // Removing A and the meddler takes away entries at or before the send's current place. B
         // and C must still be called exactly once, neither skipped nor repeated, while `late`
         // waits for Ping 2.
         bus.Remove(static_cast<IReceive<Ping>*>(&a), ToolSignals::KeyOf<Ping>());
         bus.Remove(&self);
         bus.Add(static_cast<IReceive<Ping>*>(&late), ToolSignals::KeyOf<Ping>());
       },
       {"A:1", "meddler:1", "B:1", "C:1"},
       {"B:2", "C:2", "late:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolSignals local;
    std::vector<std::string> seen;
    Listener a("A", seen), b("B", seen), cc("C", seen), late("late", seen);
    // The change needs the meddler's address before the meddler exists. The lambda captures this
    // pointer by reference and reads it only when a Ping arrives, after it has been set.
    Meddler* self = nullptr;
    Meddler meddler([&] { c.change(local, a, b, late, *self); }, seen);
    self = &meddler;
    local.Add(&a);
    local.Add(&meddler);
    local.Add(&b);
    local.Add(&cc);
    local.Send(Ping{1});
    EXPECT_EQ(seen, c.first);
    seen.clear();
    local.Send(Ping{2});
    EXPECT_EQ(seen, c.second);
  }
}

class SignalComponentTest : public ::testing::Test {
 protected:
  // The global bus outlives each test, so it is emptied on both sides. TearDown runs before the
  // engine member is destroyed, while the components still exist.
  void SetUp() override { Zentrik::Common::ToolBox::Signals().Dispose(); }
  void TearDown() override { Zentrik::Common::ToolBox::Signals().Dispose(); }
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  ToolSignals& global = Zentrik::Common::ToolBox::Signals();
};

TEST_F(SignalComponentTest, SignalReceiverIsOnTheGlobalBusWhileEnabled) {
  auto* on = engine.CreateGameObject("On")->AddComponent<PingComponent>();
  Runtime::GameObject* offGo = engine.CreateGameObject("Off");
  // The component is added while its object is inactive, so that IsReceiver is already false when
  // activation enables it.
  offGo->SetActive(false);
  auto* off = offGo->AddComponent<PingComponent>();
  off->IsReceiver = false;
  offGo->SetActive(true);
  global.Send(Ping{});
  on->SetEnabled(false);
  global.Send(Ping{});
  on->SetEnabled(true);
  global.Send(Ping{});
  // "On" hears the first and third Ping and misses the one sent while it was disabled.
  EXPECT_EQ(on->received, 2);
  EXPECT_EQ(off->received, 0);
  // Switching the component off and on must not register it either, as long as IsReceiver is
  // false.
  off->SetEnabled(false);
  off->SetEnabled(true);
  global.Send(Ping{});
  EXPECT_EQ(off->received, 0);
}

TEST_F(SignalComponentTest, EntityLocalBusServesItsBehavioursOnly) {
  Runtime::GameObject* go = engine.CreateGameObject("E");
  // Entity and behaviour are both in place before activation, so the behaviour finds its entity
  // when it is set up.
  go->SetActive(false);
  auto* entity = go->AddComponent<PingEntity>();
  auto* behaviour = go->AddComponent<PingBehaviour>();
  go->SetActive(true);
  EXPECT_EQ(behaviour->setups, 1);
  global.Send(Ping{});  // ReceiveSignals false: the entity is not on the global bus
  entity->Signals().Send(Ping{});
  // The entity handles Ping too, but it is not a receiver on its own local bus; only the behaviour
  // counts the signal.
  EXPECT_EQ(entity->received, 0);
  EXPECT_EQ(behaviour->received, 1);
  behaviour->SetEnabled(false);
  entity->Signals().Send(Ping{});
  EXPECT_EQ(behaviour->received, 1);

  Runtime::GameObject* go2 = engine.CreateGameObject("E2");
  go2->SetActive(false);
  auto* listening = go2->AddComponent<PingEntity>();
  // Set before activation, this flag puts the entity on the global bus; deactivating the object
  // takes it off again, so the count stays at 1.
  listening->ReceiveSignals = true;
  go2->SetActive(true);
  global.Send(Ping{});
  EXPECT_EQ(listening->received, 1);
  go2->SetActive(false);
  global.Send(Ping{});
  EXPECT_EQ(listening->received, 1);
}

TEST_F(SignalComponentTest, BehaviourWithoutEntityFailsWithAClearMessage) {
  Runtime::GameObject* go = engine.CreateGameObject("Lonely");
  // The object is active, so the failure occurs during this call. It ends up in the log's
  // exception channel instead of being thrown into the test.
  go->AddComponent<PingBehaviour>();
  EXPECT_TRUE(log->Contains(LogChannel::Exception, "needs an Entity component"));
}

}  // namespace SignalTest
