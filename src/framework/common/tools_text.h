#pragma once
// Text helpers of the shared Tools namespace. Header-only so that modules below the framework
// (numbers) can use them without linking the framework.
#include <algorithm>
#include <string>

namespace Zentrik::Common::Tools {

// Reverses the characters of sb in place (position i swaps with length - 1 - i).
inline void Reverse(std::string& sb) { std::reverse(sb.begin(), sb.end()); }

}  // namespace Zentrik::Common::Tools
