#pragma once

namespace Brovana {

// Makes the camera rigs, scene components, joysticks, touch-drag pieces and the feedback (sound
// and vibration) component and asset types known by name.
void RegisterPresentationTypes();

}  // namespace Brovana
