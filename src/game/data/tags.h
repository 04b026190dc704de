#pragma once

namespace Brovana {

// Scene tag names.
class Tags {
 public:
  static constexpr const char* HERO = "Hero";
};

}  // namespace Brovana
