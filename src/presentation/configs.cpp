/*
 * Translates configured pulse types into the platform's haptic kinds, and hands the fields of both
 * config assets to the reflection visitor by name.
 */
#include "presentation/config_sounds.h"
#include "presentation/config_taptic.h"

namespace Brovana::Configs {

std::optional<Runtime::Services::HapticKind> HapticKindFor(TapticTypes type) {
  using Runtime::Services::HapticKind;
  switch (type) {
    case TapticTypes::Light:
      return HapticKind::LightImpact;
    case TapticTypes::Medium:
      return HapticKind::MediumImpact;
    case TapticTypes::Hard:
      return HapticKind::HeavyImpact;
    case TapticTypes::Success:
      return HapticKind::Success;
    case TapticTypes::Warning:
      return HapticKind::Warning;
    case TapticTypes::Error:
      return HapticKind::Error;
  }
  // A value that matches no case above gives an empty result, so a caller must test it before use;
  // no pulse is substituted.
  return std::nullopt;
}

void ConfigTaptic::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Collision", Collision);
  Runtime::Field(v, "CollectMoney", CollectMoney);
  Runtime::Field(v, "Ui", Ui);
}

void ConfigSounds::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Buy", Buy);
  Runtime::Field(v, "StartTrain", StartTrain);
  Runtime::Field(v, "AppearTrain", AppearTrain);
  Runtime::Field(v, "TapUI", TapUI);
  Runtime::Field(v, "Music", Music);
}

}  // namespace Brovana::Configs
