#pragma once
// The moving phase's rule for a waiter that can never finish: while every other waiter has
// served all its tables, a waiter with a table left that neither moves nor serves for
// kSoftLockSeconds of game time is stuck for good (its route ended beside a ring it cannot
// enter, or it walks against something it cannot pass). The level is then lost, with its own
// text on the fail screen, instead of the phase running for ever.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/math/math.h"

namespace Brovana::Entities {
class EntityPathCreator;
}
namespace Brovana::Controllers {
class GameController;
}

namespace Brovana::States {

inline constexpr float kSoftLockSeconds = 3.0f;
// The fail screen's title for a soft-locked level.
inline constexpr const char* kSoftLockText = "A table can't be reached";

struct SoftLock {
  std::string waiter;  // the path creator's name
  std::string table;   // the nearest table it has not served
};

class SoftLockWatch {
 public:
  // One frame of the walking phase, `dt` seconds of game time. Returns the lock once it holds.
  std::optional<SoftLock> Update(
      const std::vector<Runtime::Ref<Entities::EntityPathCreator>>& creators, float dt);

 private:
  struct Watch {
    Runtime::Vector3 anchor;  // where the waiter was when it last made progress
    int served = -1;
    float still = 0;  // seconds without progress
  };
  std::vector<Watch> watches_;
};

// Puts `text` in the title of the controller's fail screen.
void ShowFailText(Controllers::GameController& controller, const std::string& text);

}  // namespace Brovana::States
