#include "game/configs/game_settings.h"

#include "framework/common/tool_saver.h"
#include "game/data/data_game_state.h"
#include "platform/core/log.h"
#include "platform/io/files.h"

namespace Brovana::Configs {

void GameSettings::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "IsDebugGameState", IsDebugGameState);
  Runtime::Field(v, "IsSaveGame", IsSaveGame);
  Runtime::Field(v, "PathSaves", PathSaves);
  Runtime::Field(v, "MaxSecondsOffline", MaxSecondsOffline);
  Runtime::Field(v, "TargetFrameRate", TargetFrameRate);
  Runtime::Field(v, "PathColors", PathColors);
}

const ConfigColor* GameSettings::GetPathColor(ColorType type) const {
  for (const ConfigColor& c : PathColors)
    if (c.Type == type) return &c;
  return nullptr;
}

void GameSettings::ClearSaves() {
  Runtime::IO::DeleteFile(Zentrik::Common::ToolSaver::PathFor<Data::DataGameState>(PathSaves));
  Runtime::Log::Info("DONE!");
}

}  // namespace Brovana::Configs
