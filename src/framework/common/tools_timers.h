#pragma once
// Frame-stepped deferred calls of the shared Tools namespace. They run as routines on the given
// component, so they measure real (unscaled) time and stop when its object is switched off.
#include <functional>

namespace Runtime {
class Component;
}

namespace Zentrik::Common::Tools {

// Calls action on the frame after this call.
void NextFrame(Runtime::Component* component, std::function<void()> action);

// Calls action once `seconds` of real time have passed; with seconds <= 0 it runs inside this
// call. Dropped silently when the component's object is not active in the hierarchy.
void StartTimer(Runtime::Component* component, float seconds, std::function<void()> action);

}  // namespace Zentrik::Common::Tools
