#include "game/configs/game_settings.h"

#include "game/configs/config_checks.h"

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

void GameSettings::CheckFields(std::vector<FieldProblem>& problems) const {
  if (!Zentrik::Common::ToolSaver::StaysInside(PathSaves)) {
    problems.push_back({"PathSaves", "\"" + PathSaves +
                                         "\" must begin with \"/\" and have no \"..\" part, so "
                                         "that the save stays inside the data directory"});
  }
  Checks::InRange(problems, "TargetFrameRate", TargetFrameRate, 1, 1000);
  Checks::InRange(problems, "MaxSecondsOffline", MaxSecondsOffline, 0, 2147483647);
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
