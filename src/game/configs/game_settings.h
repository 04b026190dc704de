#pragma once
// Save switches, frame rate and the colour table.

#include <cstdint>
#include <string>
#include <vector>

#include "game/configs/config_color.h"
#include "platform/core/config_asset.h"

namespace Brovana::Configs {

class GameSettings : public Runtime::ConfigAsset {
  RUNTIME_TYPE(GameSettings, "Brovana.Configs.GameSettings")
 public:
  bool IsDebugGameState = false;
  bool IsSaveGame = true;
  std::string PathSaves = "/saves";
  std::int32_t MaxSecondsOffline = 0;
  std::int32_t TargetFrameRate = 60;
  std::vector<ConfigColor> PathColors;

  void Reflect(Runtime::FieldVisitor& v) override;
  void CheckFields(std::vector<FieldProblem>& problems) const override;

  // The first entry of that colour, or nullptr when the table has none.
  const ConfigColor* GetPathColor(ColorType type) const;
  // Deletes the binary save of the progress record under PathSaves (the JSON form stays).
  void ClearSaves();
};

}  // namespace Brovana::Configs
