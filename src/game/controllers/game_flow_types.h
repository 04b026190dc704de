#pragma once

namespace Brovana {

// Makes the game-flow component, state and configuration types known to data files by name.
void RegisterGameFlowTypes();

}  // namespace Brovana
