#pragma once
// Audio clip paths of the game's sounds, kept as authored data that nothing reads: the sounds
// and the music the game plays are synthesized at start-up (platform/audio).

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
