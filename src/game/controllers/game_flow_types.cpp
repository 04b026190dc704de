/*
 * Adds the game scene's controllers, its save notice, its states and its configuration types to
 * the runtime's type registry, so that data files can name them.
 */
#include "game/controllers/game_flow_types.h"

#include "game/configs/config_main.h"
#include "game/configs/game_settings.h"
#include "game/controllers/base_game_controller.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/move_controller.h"
#include "game/controllers/save_notice.h"
#include "game/states/state_drawing.h"
#include "game/states/state_moving.h"
#include "game/states/state_preparing.h"
#include "platform/core/object.h"

namespace Brovana {

void RegisterGameFlowTypes() {
  using Runtime::TypeRegistry;
  // Registration is by explicit call, one per type; the base controller has its own entry beside
  // the GameController derived from it.
  TypeRegistry::Add<Controllers::BaseGameController>();
  TypeRegistry::Add<Controllers::GameController>();
  TypeRegistry::Add<Controllers::MoveController>();
  TypeRegistry::Add<Controllers::SaveNotice>();
  TypeRegistry::Add<States::StatePreparing>();
  TypeRegistry::Add<States::StateDrawing>();
  TypeRegistry::Add<States::StateMoving>();
  TypeRegistry::Add<Configs::ConfigMain>();
  TypeRegistry::Add<Configs::GameSettings>();
}

}  // namespace Brovana
