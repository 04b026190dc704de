/*
 * Readies the end points for drawing and polls them until the walk can start. Enter sets their
 * states and switches the drawing controller on, LogicUpdate hands over to StateMoving once each
 * end point is in WAITING_MOVE, and Exit puts the controller and banners away. waitForGo, set from
 * PrepareDrawing, holds back that change.
 */
#include "game/states/state_drawing.h"

#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "game/controllers/fail_screen_actions.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/move_controller.h"
#include "game/states/state_moving.h"

namespace Brovana::States {

using Entities::EndPointState;

void StateDrawing::Enter() {
  BaseGameState::Enter();
  host->DrawingController->gameObject()->SetActive(true);
  for (const auto& creator : sessionData->PathCreators) {
    // A default path needs no drawing, so its end points start out finished.
    const EndPointState state =
        creator->UseDefaultPath ? EndPointState::WAITING_MOVE : EndPointState::WAITING_DRAW;
    for (const auto& endPoint : creator->EndPoints) endPoint->SetEndPointState(state);
  }
  showTutorial = gameState->CurrentLevel == 0;
  host->ScreenTutorial->SetActive(showTutorial);
  // Holding speeds up the walk only; its prompt waits for it.
  if (auto* hold = host->MoveController.get()) hold->CanShowText = false;
  waitForGo = Controllers::PrepareDrawing(*host);
  if (auto* banner = host->ScreenRetry.get()) banner->SetActive(waitForGo);
}

void StateDrawing::LogicUpdate() {
  BaseGameState::LogicUpdate();
  host->ScreenTutorial->SetActive(showTutorial && !host->DrawingController->Input);
  const bool finished = IsDrawingFinished();
  // With all routes restored, finished is true at once and only the flag holds the walk. The first
  // end point to leave WAITING_MOVE clears it, so completing that route starts the walk.
  if (waitForGo && !finished) {
    waitForGo = false;  // a route is being redrawn
    if (auto* banner = host->ScreenRetry.get()) banner->SetActive(false);
  }
  if (finished && !waitForGo) stateMachine->ChangeState(host->StateMoving);
}

void StateDrawing::Exit() {
  BaseGameState::Exit();
  host->DrawingController->gameObject()->SetActive(false);
  host->ScreenTutorial->SetActive(false);
  if (auto* banner = host->ScreenRetry.get()) banner->SetActive(false);
}

// True also for a level without end points.
bool StateDrawing::IsDrawingFinished() const {
  bool finished = true;
  for (const auto& creator : sessionData->PathCreators) {
    for (const auto& endPoint : creator->EndPoints) {
      if (endPoint->EndPointState != EndPointState::WAITING_MOVE) {
        finished = false;
        break;  // the rest of this creator's tables need not be looked at
      }
    }
  }
  return finished;
}

}  // namespace Brovana::States
