/*
 * Runs the level of one scene as a state machine and handles its end. Awake clones the authored
 * states and starts with the preparing one; Update and FixedUpdate then go to whichever state is
 * current, and the start buttons switch between states. OnFail and OnSuccess first ask
 * EndWatchedReplay, which takes over when the attempt was only a replay. Restart and Continue are
 * the same reload, so which level follows depends on the progress record, not on the button.
 * Buttons reach their methods by name through kHandlers.
 */
#include "game/controllers/game_controller.h"

#include <stdexcept>
#include <string>

#include "drawing/drawing_controller.h"
#include "game/controllers/analytics.h"
#include "game/controllers/fail_screen_actions.h"
#include "game/controllers/level_memory.h"
#include "game/controllers/move_controller.h"
#include "game/states/state_drawing.h"
#include "game/states/state_moving.h"
#include "game/states/state_preparing.h"
#include "platform/core/engine.h"
#include "platform/core/handler_table.h"

namespace Brovana::Controllers {

namespace {

// Replaces an authored template by its clone, initialised for this controller.
template <class S>
void CloneState(std::shared_ptr<S>& state, const char* field, GameController* host,
                Zentrik::StateMachine::StateMachine<GameController>* machine) {
  // Stops at start-up with the field's name, rather than at the first switch to a missing state.
  if (!state)
    throw std::invalid_argument(std::string("GameController: state template ") + field +
                                " is not set");
  // The clone takes the template's place in the field, so what a state changes while it runs does
  // not reach the authored asset.
  state = host->gameObject()->engine().CloneAsset(*state);
  state->Initialize(host, machine);
}

}  // namespace

GameController::GameController() = default;
GameController::~GameController() = default;

void GameController::Reflect(Runtime::FieldVisitor& v) {
  // The base's fields are visited first; a new field needs its own line below to be seen by the
  // visitor.
  BaseGameController::Reflect(v);
  Runtime::Field(v, "ScreenLoading", ScreenLoading);
  Runtime::Field(v, "ScreenMain", ScreenMain);
  Runtime::Field(v, "ScreenRestart", ScreenRestart);
  Runtime::Field(v, "ScreenComplete", ScreenComplete);
  Runtime::Field(v, "ScreenTutorial", ScreenTutorial);
  Runtime::Field(v, "ButtonRetry", ButtonRetry);
  Runtime::Field(v, "ButtonHint", ButtonHint);
  Runtime::Field(v, "ButtonSkip", ButtonSkip);
  Runtime::Field(v, "ButtonWatch", ButtonWatch);
  Runtime::Field(v, "ScreenRetry", ScreenRetry);
  Runtime::Field(v, "TextLevel", TextLevel);
  Runtime::Field(v, "ParentTutorialLevels", ParentTutorialLevels);
  Runtime::Field(v, "ParentLevels", ParentLevels);
  Runtime::Field(v, "DrawingController", DrawingController);
  Runtime::Field(v, "MoveController", MoveController);
  Runtime::Field(v, "PoolWaiters", PoolWaiters);
  Runtime::Field(v, "StatePreparing", StatePreparing);
  Runtime::Field(v, "StateDrawing", StateDrawing);
  Runtime::Field(v, "StateMoving", StateMoving);
}

void GameController::Awake() {
  // The base goes first: it sets up the configuration, the session data and the progress record,
  // and throws if the configuration is missing.
  BaseGameController::Awake();
  CloneState(StatePreparing, "StatePreparing", this, &stateMachine);
  CloneState(StateDrawing, "StateDrawing", this, &stateMachine);
  CloneState(StateMoving, "StateMoving", this, &stateMachine);
  // Started last, so that every state the machine can be switched to is already an initialised
  // clone.
  stateMachine.Initialize(StatePreparing);
}

void GameController::Update() {
  if (auto* state = stateMachine.CurrentState()) state->LogicUpdate();
}

void GameController::FixedUpdate() {
  if (auto* state = stateMachine.CurrentState()) state->PhysicsUpdate();
}

void GameController::OnFail() {
  if (EndWatchedReplay(*this, true)) return;
  // Counted before the buttons are set, so the second loss raises the count from 1 to 2 and shows
  // Hint at once.
  LevelMemory::Instance().CountLoss(SessionData->CurrentLevel);
  ShowFailScreenButtons(*this);
  ScreenRestart->SetActive(true);
  Analytics::SendLevelFinish(*SessionData, false);
}

void GameController::OnSuccess() {
  if (EndWatchedReplay(*this, false)) return;
  MoveController->gameObject()->SetActive(false);
  ScreenComplete->SetActive(true);
  // The win goes into the record before the save; the other order would write the old progress.
  GameState->CountLevelWon();
  SaveGameState();
  Analytics::SendLevelFinish(*SessionData, true);
  // Drops the level's losses, routes and hint, so they do not return if the same counter is played
  // again.
  LevelMemory::Instance().Forget(SessionData->CurrentLevel);
}

void GameController::OnClickStartMoving() { stateMachine.ChangeState(StateMoving); }

void GameController::OnClickStartDrawing() { stateMachine.ChangeState(StateDrawing); }

void GameController::OnClickRestart() {
  // Shown before the load is requested, because the load is asynchronous and the present scene
  // goes on meanwhile.
  ScreenLoading->SetActive(true);
  Runtime::Engine& engine = gameObject()->engine();
  engine.LoadSceneAsync(engine.ActiveSceneBuildIndex());
}

void GameController::OnClickContinue() { OnClickRestart(); }

// The buttons' bindings; a new button is one line here.
constexpr Runtime::ButtonHandler<GameController> kHandlers[] = {
    {"OnClickRestart", &GameController::OnClickRestart},
    {"OnClickContinue", &GameController::OnClickContinue},
    {"OnClickStartMoving", &GameController::OnClickStartMoving},
    {"OnClickStartDrawing", &GameController::OnClickStartDrawing},
    {"OnClickRetry", &GameController::OnClickRetry},
    {"OnClickHint", &GameController::OnClickHint},
    {"OnClickSkip", &GameController::OnClickSkip},
    {"OnClickWatch", &GameController::OnClickWatch},
};

bool GameController::InvokeHandler(std::string_view name) {
  // This class's table is tried first; the base is asked only when the name is not found here.
  // HasHandler looks in the same order.
  return Runtime::InvokeButtonHandler(kHandlers, *this, name) ||
         BaseGameController::InvokeHandler(name);
}

bool GameController::HasHandler(std::string_view name) const {
  return Runtime::HasButtonHandler(kHandlers, name) || BaseGameController::HasHandler(name);
}

}  // namespace Brovana::Controllers
