/*
 * Turns delayed calls into work the engine runs on behalf of a component. Both functions get the
 * engine through EngineOf, which throws when the component or its object is missing.
 */
#include "framework/common/tools_timers.h"

#include <stdexcept>

#include "platform/core/engine.h"

namespace Zentrik::Common::Tools {

namespace {
Runtime::Engine& EngineOf(Runtime::Component* component, const char* operation) {
  if (!component || !component->gameObject())
    throw std::invalid_argument(std::string("Tools.") + operation + ": component is null");
  return component->gameObject()->engine();
}
}  // namespace

void NextFrame(Runtime::Component* component, std::function<void()> action) {
  Runtime::Engine& engine = EngineOf(component, "NextFrame");
  // The first step only sets the flag and asks to be resumed; the second runs the action and ends
  // the routine.
  engine.StartRoutine(component, [waited = false, action = std::move(action)]() mutable {
    if (!waited) {
      waited = true;
      return true;
    }
    action();
    return false;
  });
}

void StartTimer(Runtime::Component* component, float seconds, std::function<void()> action) {
  Runtime::Engine& engine = EngineOf(component, "StartTimer");
  // Tested before the engine is asked, so an inactive object skips the action even when seconds <=
  // 0.
  if (!component->gameObject()->activeInHierarchy()) return;
  engine.StartTimer(component, seconds, std::move(action));
}

}  // namespace Zentrik::Common::Tools
