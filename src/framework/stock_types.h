#pragma once
// Registers the component and asset types of the library stock (pools, effects, markers, items)
// with the runtime's type registry, so that data files can name them.

namespace Zentrik {

void RegisterStockTypes();

}  // namespace Zentrik
