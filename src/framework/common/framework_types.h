#pragma once

namespace Zentrik {

// Registers every component and asset type of the library by name, for data files.
void RegisterFrameworkTypes();

}  // namespace Zentrik
