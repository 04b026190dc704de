#pragma once
// The phase in which the player draws one route per waiter. Changes to the moving state in the
// first frame in which every table of the level waits for its waiter.

#include "game/states/base_game_state.h"

namespace Brovana::States {

class StateDrawing : public BaseGameState {
  RUNTIME_TYPE(StateDrawing, "Brovana.States.StateDrawing")
 public:
  void Enter() override;
  void LogicUpdate() override;
  void Exit() override;

  // Every end point of every path creator of the level waits for movement.
  bool IsDrawingFinished() const;

 private:
  // The drawing hint applies: the very first level.
  bool showTutorial = false;
  // A retry brought every route back: the walk waits until the player redraws one (then it
  // starts as usual) or presses go.
  bool waitForGo = false;
};

}  // namespace Brovana::States
