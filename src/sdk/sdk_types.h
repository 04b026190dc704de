#pragma once

namespace Brovana {

// Makes the SDK start-up component types known to data files by name.
void RegisterSdkTypes();

}  // namespace Brovana
