#pragma once
// A small generic state machine: the host owns one StateMachine<T> and clones of its State<T>
// templates; the machine only switches states, the host drives the current one every frame.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/common/zentrik_logger.h"
#include "platform/core/config_asset.h"
#include "platform/core/log.h"

namespace Zentrik::StateMachine {

template <class T>
class StateMachine;

// A state is a configuration asset; the host clones each template before use.
template <class T>
class State : public Runtime::ConfigAsset {
 public:
  virtual void Initialize(T* host, StateMachine<T>* stateMachine) {
    this->host = host;
    this->stateMachine = stateMachine;
    // The class name, not the object name: a clone reports its template's class.
    logger.emplace(GetType().shortName, true);
  }
  virtual void Enter() {}
  virtual void LogicUpdate() {}
  virtual void PhysicsUpdate() {}
  virtual void DrawGizmosSelected() {}
  virtual void Exit() {}

 protected:
  State() = default;

  T* host = nullptr;                            // not owned: the host owns its states
  StateMachine<T>* stateMachine = nullptr;      // not owned: the host owns its machine
  std::optional<Common::ZentrikLogger> logger;  // made by Initialize
};

template <class T>
class StateMachine {
 public:
  StateMachine() = default;
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  State<T>* CurrentState() const { return current_.get(); }

  void Initialize(std::shared_ptr<State<T>> startingState) {
    if (!startingState) throw std::invalid_argument("StateMachine.Initialize: state is null");
    current_ = std::move(startingState);
    current_->Enter();
  }

  // No guard: changing to the current state leaves and enters it again. If Exit throws the
  // current state stays; if Enter throws the new state is already current.
  void ChangeState(std::shared_ptr<State<T>> newState) {
    if (!current_) throw std::logic_error("StateMachine.ChangeState: no current state");
    if (!newState) throw std::invalid_argument("StateMachine.ChangeState: state is null");
    Runtime::Log::Info("Change state from " + current_->GetType().shortName + " to " +
                       newState->GetType().shortName);
    current_->Exit();
    current_ = std::move(newState);
    // Hold the state while it enters: its Enter may change state again.
    std::shared_ptr<State<T>> entering = current_;
    entering->Enter();
  }

 private:
  std::shared_ptr<State<T>> current_;
};

}  // namespace Zentrik::StateMachine
