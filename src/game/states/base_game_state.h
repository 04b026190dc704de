#pragma once
// Base of the three game states: what every state of a level works with, fetched from the
// service box when the state is initialised.

#include <memory>

#include "framework/helpers/timer_helper.h"
#include "framework/state_machine/state_machine.h"
#include "game/configs/config_main.h"
#include "game/configs/game_settings.h"
#include "game/data/data_game_state.h"
#include "game/data/session_data.h"

namespace Brovana::Controllers {
class GameController;
}

namespace Brovana::States {

class BaseGameState : public Zentrik::StateMachine::State<Controllers::GameController> {
 public:
  void Initialize(
      Controllers::GameController* host,
      Zentrik::StateMachine::StateMachine<Controllers::GameController>* stateMachine) override;
  // Puts the state on the global signal bus while it is current.
  void Enter() override;
  void Exit() override;

 protected:
  std::shared_ptr<Configs::GameSettings> settings;
  std::shared_ptr<Configs::ConfigMain> configs;
  std::shared_ptr<Data::DataGameState> gameState;
  std::shared_ptr<Data::SessionData> sessionData;
  Runtime::Ref<Zentrik::Helpers::TimerHelper> timerHelper;

  // Calls action after `seconds` of game time, unless this state is gone by then.
  void StartTimer(float seconds, std::function<void()> action);
};

}  // namespace Brovana::States
