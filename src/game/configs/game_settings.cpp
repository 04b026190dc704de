/*
 * Exposes the settings to a field visitor, checks their values and offers this object to the
 * service box as a colour table. PathSaves links two methods: CheckFields vets the folder from
 * which ClearSaves derives the file it deletes.
 */
#include "game/configs/game_settings.h"

#include "framework/common/field_checks.h"
#include "framework/common/tool_box.h"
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
  // Inherited from PathColorTable, so the table reflected here is the one that Initialize
  // registers.
  Runtime::Field(v, "PathColors", PathColors);
}

void GameSettings::CheckFields(std::vector<FieldProblem>& problems) const {
  if (!Zentrik::Common::ToolSaver::StaysInside(PathSaves)) {
    problems.push_back({"PathSaves", "\"" + PathSaves +
                                         "\" must begin with \"/\" and have no \"..\" part, so "
                                         "that the save stays inside the data directory"});
  }
  Zentrik::Common::FieldChecks::InRange(problems, "TargetFrameRate", TargetFrameRate, 1, 1000);
  // The upper bound is the largest 32-bit value, so in effect this rejects negative numbers.
  Zentrik::Common::FieldChecks::InRange(problems, "MaxSecondsOffline", MaxSecondsOffline, 0,
                                        2147483647);
}

void GameSettings::Initialize() {
  // The new pointer shares ownership with the existing ones, so a shared_ptr must already hold
  // this object.
  auto self = std::static_pointer_cast<GameSettings>(shared_from_this());
  Zentrik::Common::ToolBox::Add(std::shared_ptr<PathColorTable>(self));
}

void GameSettings::ClearSaves() {
  Runtime::IO::DeleteFile(Zentrik::Common::ToolSaver::PathFor<Data::DataGameState>(PathSaves));
  Runtime::Log::Info("DONE!");
}

}  // namespace Brovana::Configs
