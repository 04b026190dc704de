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
  engine.time().timeScale = WalkingTimeScale(walking, SpeedUpHeld(engine, panel));
  // The prompt shows only while holding does something: not in Watch's replay, which runs at
  // the recorded speed and takes a press as "skip".
  if (panel) panel->CanShowText = walking && !Replay::AttemptLog::Replaying(engine);
}

}  // namespace Brovana::States
