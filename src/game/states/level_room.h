#pragma once
// A level may bring its own room (a floor of another size, with its walls): then that floor
// replaces the scene's default room, so that the navigation mesh, the walls and the camera's
// framing all see one room.

namespace Runtime {
class Transform;
}

namespace Brovana::States {

// Switches off every active floor outside `level` when `level` holds a floor of its own.
// Returns whether the level brings its own room.
bool UseLevelRoom(Runtime::Transform& level);

}  // namespace Brovana::States
