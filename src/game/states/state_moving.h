#pragma once
// The phase in which the waiters walk their routes: after a short delay they walk at a common
// speed, serve every table of their colour that they come near, and the level is won when every
// table is served, or lost one second of real time after a waiter falls. At most one of the two
// is reported per scene load.

#include <cstdint>
#include <optional>

#include "game/states/base_game_state.h"
#include "game/states/soft_lock.h"
#include "platform/core/task.h"

namespace Brovana::States {

class StateMoving : public BaseGameState {
  RUNTIME_TYPE(StateMoving, "Brovana.States.StateMoving")
 public:
  float MovingSpeed = 5.0f;
  // Distance (3D) within which a waiter serves a table, inclusive.
  float FindEndRadius = 0.5f;
  // Seconds of game time after entering before the waiters may move.
  float MoveInputDelay = 1.0f;

  void Reflect(Runtime::FieldVisitor& v) override;
  void CheckFields(std::vector<FieldProblem>& problems) const override;

  void Enter() override;
  void LogicUpdate() override;
  void Exit() override;

  bool IsMoveInput() const { return isMoveInput; }
  std::int32_t EndPointsCount() const { return endPointsCount; }
  bool IsFailed() const { return fail; }
  bool IsComplete() const { return complete; }
  // The waiter that could no longer reach a table, when that lost the level.
  const std::optional<SoftLock>& SoftLocked() const { return softLock; }

 private:
  // Reports the failure one second of real time later; abandoned if the controller is
  // destroyed meanwhile (the scene was reloaded).
  Runtime::Task<void> Fail();
  void CompleteLevel();

  bool isMoveInput = false;
  std::int32_t endPointsCount = 0;
  bool fail = false;
  bool complete = false;
  SoftLockWatch softLockWatch;
  std::optional<SoftLock> softLock;
};

}  // namespace Brovana::States
