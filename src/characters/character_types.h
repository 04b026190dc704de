#pragma once

namespace Brovana {

// Makes the waiter pieces (puppet, path follower, agent, random look) known to data files by name.
void RegisterCharacterTypes();

}  // namespace Brovana
