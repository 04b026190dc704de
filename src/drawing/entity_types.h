#pragma once
// Makes the path-drawing and character component types known to data files by name.

namespace Brovana {

void RegisterEntityTypes();

}  // namespace Brovana
