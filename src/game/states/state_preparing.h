#pragma once
// First state of every scene load: shows the level that matches the level counter (tutorials
// once, then the ordinary levels in a loop), fills the session record, reports the level start,
// puts a waiter on every start marker and hands over to drawing after 1.5 seconds.

#include <cstdint>

#include "game/states/base_game_state.h"
#include "platform/core/game_object.h"

namespace Brovana::States {

class StatePreparing : public BaseGameState {
  RUNTIME_TYPE(StatePreparing, "Brovana.States.StatePreparing")
 public:
  // Seconds of game time between entering and the drawing state.
  static constexpr float kPrepareSeconds = 1.5f;
  // Waiters of each kind the pool holds.
  static constexpr int kPoolSize = 20;

  void Enter() override;
  void Exit() override;

 private:
  // Shows the level object for `currentLevel` alone and returns it, with the reported number
  // and the 1-based pass through the ordinary levels. The reported number is the shown level's
  // 1-based place in the tutorials followed by the ordinary levels (T + i + 1 for ordinary
  // level i after T tutorials), the same in every pass. None (an error logged, nothing shown)
  // when no level can be chosen: a negative counter, or no ordinary levels after the tutorials.
  Runtime::Transform* GetCurrentLevel(std::int32_t currentLevel, std::int32_t& levelNum,
                                      std::int32_t& loop);
};

}  // namespace Brovana::States
