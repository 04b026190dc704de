#include "game/states/walking_speed.h"

#include "game/controllers/move_controller.h"
#include "game/replay/attempt_log.h"
#include "platform/core/engine.h"

namespace Brovana::States {

float WalkingTimeScale(bool walking, bool held) { return walking && held ? kWalkingSpeedUp : 1.0f; }

bool SpeedUpHeld(const Runtime::Engine& engine, const Controllers::MoveController* panel) {
  const bool pressed = panel && panel->isActiveAndEnabled() && panel->Input;
  return pressed || engine.events().KeyHeld(Runtime::kKeySpace);
}

void ApplyWalkingSpeed(Runtime::Engine& engine, Controllers::MoveController* panel, bool walking) {
  const bool held = SpeedUpHeld(engine, panel);
  engine.time().timeScale = WalkingTimeScale(walking, held);
  // The prompt invites a hold that would speed the walk up: not while it already does, and not
  // in a watched replay, where a press skips the replay instead.
  if (panel) panel->CanShowText = walking && !held && !Replay::AttemptLog::Replaying(engine);
}

}  // namespace Brovana::States
