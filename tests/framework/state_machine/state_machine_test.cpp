/*
 * Drives a state machine with small states that write each Enter and Exit into a journal on a
 * shared host. Make creates a state and binds it to the host and the machine; the machine takes
 * its first state through Initialize and then moves by ChangeState, which leaves the current
 * state, enters the new one and logs the change. The tests compare journal, captured log and
 * current state for plain changes, for exceptions thrown on the way and for a change requested
 * inside Enter.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/state_machine/state_machine.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using Runtime::LogChannel;
using Zentrik::StateMachine::State;
using Zentrik::StateMachine::StateMachine;

namespace MachineTest {

struct Host {
  std::vector<std::string> journal;
  std::shared_ptr<State<Host>> next;  // where a bouncing state goes on Enter
};

template <class Self>
class Recording : public State<Host> {
 public:
  // Both flags are read after the journal entry is written, so an Enter or Exit that throws still
  // leaves its line.
  bool throwOnEnter = false;
  bool throwOnExit = false;
  void Initialize(Host* h, StateMachine<Host>* m) override {
    // The base goes first because the next line already uses the inherited logger.
    State<Host>::Initialize(h, m);
    logger->LogDebug("ready");
  }
  void Enter() override {
    State<Host>::Enter();
    // GetType gives the concrete class, so this shared code writes "StatePreparing.Enter" or
    // "StateDrawing.Enter" as the case may be.
    host->journal.push_back(GetType().shortName + ".Enter");
    if (throwOnEnter) throw std::runtime_error("enter failed");
  }
  void Exit() override {
    State<Host>::Exit();
    host->journal.push_back(GetType().shortName + ".Exit");
    if (throwOnExit) throw std::runtime_error("exit failed");
  }
};

class StatePreparing : public Recording<StatePreparing> {
  RUNTIME_TYPE(StatePreparing, "MachineTest.StatePreparing")
 public:
  int Delay = 0;
  // Declared so that a clone carries Delay over; the clone test sets it to 5 and looks for it.
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Delay", Delay); }
};
class StateDrawing : public Recording<StateDrawing> {
  RUNTIME_TYPE(StateDrawing, "MachineTest.StateDrawing")
};
// Changes straight on to host->next from its own Enter.
class StateBounce : public Recording<StateBounce> {
  RUNTIME_TYPE(StateBounce, "MachineTest.StateBounce")
 public:
  void Enter() override {
    // Journals this Enter before moving on. The nested ChangeState finishes inside this call, so
    // the outer one returns with the machine already in host->next.
    Recording::Enter();
    stateMachine->ChangeState(host->next);
  }
};

class StateMachineTest : public ::testing::Test {
 protected:
  template <class S>
  std::shared_ptr<S> Make() {
    // Each state made here logs a "ready" line, so tests that look at the log clear it or allow
    // for that line.
    auto s = std::make_shared<S>();
    s->Initialize(&host, &machine);
    return s;
  }
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  Host host;
  StateMachine<Host> machine;
};

TEST_F(StateMachineTest, InitializeEntersQuietlyAndChangeStateLogsExitsEnters) {
  auto preparing = Make<StatePreparing>();
  auto drawing = Make<StateDrawing>();
  EXPECT_EQ(machine.CurrentState(), nullptr);
  // ChangeState needs a current state to leave, so it throws until Initialize has supplied one.
  EXPECT_THROW(machine.ChangeState(drawing), std::logic_error);
  // Drops the "ready" lines from Make, leaving only what the machine itself logs.
  log->Clear();
  machine.Initialize(preparing);
  EXPECT_EQ(machine.CurrentState(), preparing.get());
  EXPECT_TRUE(log->Entries().empty());
  machine.ChangeState(drawing);
  machine.ChangeState(drawing);  // no guard: the same state leaves and enters again
  EXPECT_EQ(host.journal, (std::vector<std::string>{"StatePreparing.Enter", "StatePreparing.Exit",
                                                    "StateDrawing.Enter", "StateDrawing.Exit",
                                                    "StateDrawing.Enter"}));
  EXPECT_EQ(log->Messages(LogChannel::Info),
            (std::vector<std::string>{"Change state from StatePreparing to StateDrawing",
                                      "Change state from StateDrawing to StateDrawing"}));
}

TEST_F(StateMachineTest, ClonedStateReportsItsClassInLogLineAndLoggerTag) {
  engine.RegisterScene({"Level", -1, nullptr});
  engine.LoadScene(0);
  StatePreparing templ;
  // A name unlike the class name, so that a log line using the object's name instead of its class
  // would show.
  templ.SetName("PreparingTemplate");
  templ.Delay = 5;
  auto clone = engine.CloneAsset(templ);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Delay, 5);
  log->Clear();
  clone->Initialize(&host, &machine);
  machine.Initialize(clone);
  machine.ChangeState(Make<StateDrawing>());
  auto infos = log->Messages(LogChannel::Info);
  ASSERT_GE(infos.size(), 2u);
  // The clone's "ready" comes first. The "ready" of the new StateDrawing follows, because the
  // argument is made before ChangeState runs, so the change itself is the last entry.
  EXPECT_EQ(infos[0], "[Level]-[StatePreparing] : ready");
  EXPECT_EQ(infos.back(), "Change state from StatePreparing to StateDrawing");
}

TEST_F(StateMachineTest, FailuresPassThroughLeavingTheStatedCurrentState) {
  auto preparing = Make<StatePreparing>();
  auto drawing = Make<StateDrawing>();
  machine.Initialize(preparing);
  preparing->throwOnExit = true;
  EXPECT_THROW(machine.ChangeState(drawing), std::runtime_error);
  // A throw in Exit stops the change: the old state stays current and can be left later.
  EXPECT_EQ(machine.CurrentState(), preparing.get());
  preparing->throwOnExit = false;
  drawing->throwOnEnter = true;
  EXPECT_THROW(machine.ChangeState(drawing), std::runtime_error);
  // By the time Enter throws, the machine has already switched, so the new state is current
  // although its Enter failed.
  EXPECT_EQ(machine.CurrentState(), drawing.get());
  EXPECT_THROW(machine.ChangeState(nullptr), std::invalid_argument);
}

TEST_F(StateMachineTest, EnterMayChangeStateAgain) {
  auto preparing = Make<StatePreparing>();
  auto bounce = Make<StateBounce>();
  host.next = Make<StateDrawing>();
  machine.Initialize(preparing);
  machine.ChangeState(bounce);
  EXPECT_EQ(machine.CurrentState(), host.next.get());
  EXPECT_EQ(host.journal, (std::vector<std::string>{"StatePreparing.Enter", "StatePreparing.Exit",
                                                    "StateBounce.Enter", "StateBounce.Exit",
                                                    "StateDrawing.Enter"}));
  // Gives up the host's share of the state while the host and machine it was bound to still exist.
  host.next.reset();
}

}  // namespace MachineTest
