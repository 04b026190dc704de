#pragma once

namespace Brovana {

// Makes the camera rigs, scene components, joysticks and touch-drag pieces known by name.
void RegisterPresentationTypes();

}  // namespace Brovana
