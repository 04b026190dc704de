#pragma once

namespace Brovana {

// Makes the feedback and SDK start-up component and asset types known to data files by name.
void RegisterSdkTypes();

}  // namespace Brovana
