#pragma once
// Save switches, frame rate and the colour table.

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/config_color.h"
#include "framework/common/scene_hooks.h"
#include "platform/core/config_asset.h"

namespace Brovana::Configs {

class GameSettings : public Runtime::ConfigAsset,
                     public PathColorTable,
                     public Zentrik::Common::INeedInitialization {
  RUNTIME_TYPE(GameSettings, "Brovana.Configs.GameSettings")
 public:
  bool IsDebugGameState = false;
  bool IsSaveGame = true;
  std::string PathSaves = "/saves";
  std::int32_t MaxSecondsOffline = 0;
  std::int32_t TargetFrameRate = 60;

  void Reflect(Runtime::FieldVisitor& v) override;
  void CheckFields(std::vector<FieldProblem>& problems) const override;

  // Registers the colour table in the service box, for the path creators.
  void Initialize() override;
  // Deletes the binary save of the progress record under PathSaves (the JSON form stays).
  void ClearSaves();
};

}  // namespace Brovana::Configs
