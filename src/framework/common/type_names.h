#pragma once
// Dotted full names ("Zentrik.Common.ToolBox") of run-time classes, for diagnostics.
#include <string>
#include <typeindex>

namespace Zentrik::Common {

// The declared name of a registered runtime type, else the compiler's name with "::" as ".".
std::string DottedTypeName(std::type_index type);

}  // namespace Zentrik::Common
