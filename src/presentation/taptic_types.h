#pragma once
// The haptic pulses a level designer can pick for a feedback event.

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/core/reflect.h"
#include "platform/services/haptics.h"

namespace Brovana::Configs {

// Values are stored by number in authored assets, so they never change. Any other number is
// accepted by the loader and plays nothing.
enum class TapticTypes : std::int32_t {
  Light = 0,
  Medium = 1,
  Hard = 2,
  Success = 3,
  Warning = 4,
  Error = 5,
};

// The haptics service's pulse for `type`, or none for a value outside the enumeration.
std::optional<Runtime::Services::HapticKind> HapticKindFor(TapticTypes type);

}  // namespace Brovana::Configs

namespace Runtime {
template <>
struct EnumNames<Brovana::Configs::TapticTypes> {
  static constexpr std::pair<Brovana::Configs::TapticTypes, const char*> values[] = {
      {Brovana::Configs::TapticTypes::Light, "Light"},
      {Brovana::Configs::TapticTypes::Medium, "Medium"},
      {Brovana::Configs::TapticTypes::Hard, "Hard"},
      {Brovana::Configs::TapticTypes::Success, "Success"},
      {Brovana::Configs::TapticTypes::Warning, "Warning"},
      {Brovana::Configs::TapticTypes::Error, "Error"}};
};
}  // namespace Runtime
