#pragma once
// Fast-forward of the walking phase: while the player holds the hold panel (or Space) the game
// runs faster. Game time speeds up with it, so every timer that counts game time does too; real
// time (the failure report's delay) does not.

namespace Runtime {
class Engine;
}
namespace Brovana::Controllers {
class MoveController;
}

namespace Brovana::States {

inline constexpr float kWalkingSpeedUp = 2.5f;

// The time scale for this frame: kWalkingSpeedUp while walking and held, else 1.
float WalkingTimeScale(bool walking, bool held);

// Whether the player holds the speed-up input: a press on the hold panel or the Space key.
bool SpeedUpHeld(const Runtime::Engine& engine, const Controllers::MoveController* panel);

// Sets the engine's time scale for this frame of the moving phase, and lets the hold prompt
// show only while walking, not held and not replayed.
void ApplyWalkingSpeed(Runtime::Engine& engine, Controllers::MoveController* panel, bool walking);

}  // namespace Brovana::States
