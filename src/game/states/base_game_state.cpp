/*
 * Fetches the shared services in Initialize, listens to the global signals between Enter and Exit,
 * and ties timers to the state's life. Initialize must come first, as StartTimer uses timerHelper.
 */
#include "game/states/base_game_state.h"

#include "framework/common/tool_box.h"

namespace Brovana::States {

using Zentrik::Common::ToolBox;

void BaseGameState::Initialize(
    Controllers::GameController* host,
    Zentrik::StateMachine::StateMachine<Controllers::GameController>* stateMachine) {
  State::Initialize(host, stateMachine);
  configs = ToolBox::GetShared<Configs::ConfigMain>();
  settings = ToolBox::GetShared<Configs::GameSettings>();
  gameState = ToolBox::GetShared<Data::DataGameState>();
  sessionData = ToolBox::GetShared<Data::SessionData>();
  timerHelper = ToolBox::Get<Zentrik::Helpers::TimerHelper>();
}

void BaseGameState::Enter() {
  State::Enter();
  ToolBox::Signals().Add(this);
}

void BaseGameState::Exit() {
  State::Exit();
  ToolBox::Signals().Remove(this);
}

void BaseGameState::StartTimer(float seconds, std::function<void()> action) {
  // A weak reference lets the state die while the timer runs. It tests existence only: an action
  // still fires after Exit.
  std::weak_ptr<Runtime::Object> self = weak_from_this();
  timerHelper->StartTimer(seconds, [self, action = std::move(action)] {
    if (self.lock()) action();
  });
}

}  // namespace Brovana::States
