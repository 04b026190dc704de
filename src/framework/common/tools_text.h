#pragma once
// Text helpers of the shared Tools namespace. Header-only so that modules below the framework
// (numbers) can use them without linking the framework.
#include <cstddef>
#include <string>
#include <utility>

namespace Zentrik::Common::Tools {

// Reverses the characters of sb in place (position i swaps with length - 1 - i).
inline void Reverse(std::string& sb) {
  const std::size_t length = sb.size();
  for (std::size_t i = 0; i < length / 2; ++i) std::swap(sb[i], sb[length - 1 - i]);
}

}  // namespace Zentrik::Common::Tools
