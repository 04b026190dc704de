#pragma once
// The runtime's scene components over the navigation, physics, animation, render and curve
// services.

#include "platform/components/animator.h"
#include "platform/components/bezier_path_component.h"
#include "platform/components/navigation_components.h"
#include "platform/components/physics_components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"

namespace Runtime {

// Makes the component and asset types of this module known to data files by name.
void RegisterComponentTypes();

}  // namespace Runtime
