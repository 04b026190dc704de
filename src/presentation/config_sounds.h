#pragma once
// Audio clips of the game's sounds. The game plays no audio; the clips are carried as authored
// data (asset paths) for a sound player added later.

#include <string>

#include "platform/core/config_asset.h"

namespace Brovana::Configs {

class ConfigSounds : public Runtime::ConfigAsset {
  RUNTIME_TYPE(ConfigSounds, "Brovana.Configs.ConfigSounds")
 public:
  std::string Buy;
  std::string StartTrain;
  std::string AppearTrain;
  std::string TapUI;
  std::string Music;

  void Reflect(Runtime::FieldVisitor& v) override;
};

}  // namespace Brovana::Configs
