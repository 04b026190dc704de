#pragma once
// The game-flow component of the game scene: starts the level's state machine, forwards frames
// and physics steps to the current state, and shows the screens of a lost or won level.

#include <memory>
#include <string_view>

#include "characters/entity_puppet.h"
#include "framework/common/zentrik_logger.h"
#include "framework/helpers/pool_helper.h"
#include "framework/state_machine/state_machine.h"
#include "game/controllers/base_game_controller.h"
#include "platform/core/ui_elements.h"

namespace Brovana::States {
class StatePreparing;
class StateDrawing;
class StateMoving;
}  // namespace Brovana::States

namespace Brovana::Controllers {

class DrawingController;
class MoveController;

class GameController : public BaseGameController {
  RUNTIME_TYPE(GameController, "Brovana.Controllers.GameController")
 public:
  Runtime::Ref<Runtime::GameObject> ScreenLoading;
  Runtime::Ref<Runtime::GameObject> ScreenMain;
  Runtime::Ref<Runtime::GameObject> ScreenRestart;
  Runtime::Ref<Runtime::GameObject> ScreenComplete;
  Runtime::Ref<Runtime::GameObject> ScreenTutorial;
  // The fail screen's second chances (each may be absent from a scene).
  Runtime::Ref<Runtime::GameObject> ButtonRetry;
  Runtime::Ref<Runtime::GameObject> ButtonHint;
  Runtime::Ref<Runtime::GameObject> ButtonSkip;
  Runtime::Ref<Runtime::GameObject> ButtonWatch;
  // Shown in a retried drawing phase: redraw a route or go.
  Runtime::Ref<Runtime::GameObject> ScreenRetry;
  Runtime::Ref<Runtime::Text> TextLevel;
  // Its children are the tutorial levels, played once each; may be empty.
  Runtime::Ref<Runtime::Transform> ParentTutorialLevels;
  // Its children are the ordinary levels, played in a loop.
  Runtime::Ref<Runtime::Transform> ParentLevels;
  Runtime::Ref<::Brovana::Controllers::DrawingController> DrawingController;
  Runtime::Ref<::Brovana::Controllers::MoveController> MoveController;
  Zentrik::Helpers::PoolHelper<::Brovana::Entities::EntityPuppet> PoolWaiters;
  // Authored templates; each is replaced by its own clone when the controller starts.
  std::shared_ptr<::Brovana::States::StatePreparing> StatePreparing;
  std::shared_ptr<::Brovana::States::StateDrawing> StateDrawing;
  std::shared_ptr<::Brovana::States::StateMoving> StateMoving;

  GameController();
  ~GameController() override;

  void Reflect(Runtime::FieldVisitor& v) override;

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;

  void OnFail();
  void OnSuccess();
  void OnClickStartMoving();
  void OnClickStartDrawing();
  // Shows the loading screen and loads the active scene again.
  void OnClickRestart();
  void OnClickContinue();
  // The level again with every route as it was drawn.
  void OnClickRetry();
  // A retry that also shows one waiter's planned route as a ghost line.
  void OnClickHint();
  // Counts the level as played and loads the next one.
  void OnClickSkip();
  // The last seconds before the fall again, slowly (see game/replay/attempt_log.h).
  void OnClickWatch();

  // Button bindings: the handler table in game_controller.cpp, one name per public method.
  bool InvokeHandler(std::string_view name) override;
  bool HasHandler(std::string_view name) const override;

  Zentrik::StateMachine::StateMachine<GameController>& Machine() { return stateMachine; }

 private:
  Zentrik::StateMachine::StateMachine<GameController> stateMachine;
  Zentrik::Common::ZentrikLogger logger{"GameController", true};
};

}  // namespace Brovana::Controllers
