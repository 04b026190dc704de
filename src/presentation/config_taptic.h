#pragma once
// Which haptic pulse each feedback event gives; authored beside the scene.

#include "platform/core/config_asset.h"
#include "presentation/taptic_types.h"

namespace Brovana::Configs {

class ConfigTaptic : public Runtime::ConfigAsset {
  RUNTIME_TYPE(ConfigTaptic, "Brovana.Configs.ConfigTaptic")
 public:
  TapticTypes Collision = TapticTypes::Light;
  TapticTypes CollectMoney = TapticTypes::Light;
  TapticTypes Ui = TapticTypes::Light;

  void Reflect(Runtime::FieldVisitor& v) override;
};

}  // namespace Brovana::Configs
