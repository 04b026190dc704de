#include "game/controllers/base_game_controller.h"

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "framework/helpers/timer_helper.h"
#include "game/data/save_status.h"
#include "numbers/numerical_formatter.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/files.h"

namespace Brovana::Controllers {

using Zentrik::Common::ToolBox;

namespace {
// A save that is there but cannot be played on is kept beside it, as damaged preferences are:
// the next save would otherwise overwrite the only copy of the player's progress.
void SetAsideDamagedSave(const std::string& pathSaves) {
  std::string file;
  try {
    file = Zentrik::Common::ToolSaver::PathFor<Data::DataGameState>(pathSaves);
  } catch (const std::exception&) {
    return;  // a folder outside the data directory: there is nothing of ours to keep
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  const std::string aside = file + ".damaged";
  try {
    Runtime::IO::RenameFile(file, aside);
    const std::string keptAs = std::filesystem::path(aside).filename().string();
    Runtime::Log::Warning("progress save " + file + " is damaged; set aside as " + keptAs);
    Data::SaveStatus::ProgressDamaged(keptAs);
  } catch (const std::exception& e) {
    Runtime::Log::Warning("progress save " + file + " is damaged; it could not be set aside (" +
                          e.what() + ")");
    Data::SaveStatus::ProgressDamaged("");
  }
}
}  // namespace

void BaseGameController::Awake() {
  Runtime::Engine& engine = gameObject()->engine();
  engine.time().timeScale = 1.0f;
  Configs = ToolBox::GetShared<::Brovana::Configs::ConfigMain>();
  Settings = ToolBox::GetShared<::Brovana::Configs::GameSettings>();
  if (!Configs || !Settings)
    throw std::logic_error(
        "GameController cannot start: the scene start-up registered no ConfigMain or no "
        "GameSettings");
  engine.time().targetFrameRate = Settings->TargetFrameRate;
  ToolBox::Add<BaseGameController>(this);
  ToolBox::Add(std::make_shared<Zentrik::Numbers::NumericalFormatter>());
  ToolBox::Add(SessionData);
  // The drawing controller reads the path creators through the base, under its own key.
  ToolBox::Add(std::shared_ptr<Entities::ActivePathCreators>(SessionData));
  Runtime::GameObject* timerObject = engine.CreateGameObject("TimerHelper", transform());
  ToolBox::Add(timerObject->AddComponent<Zentrik::Helpers::TimerHelper>());
  InitGameState();
}

void BaseGameController::InitGameState() {
  GameState = Data::SaveStatus::UnsavedProgress();
  if (!GameState) {
    GameState =
        Zentrik::Common::ToolSaver::Instance().Load<Data::DataGameState>(Settings->PathSaves);
    if (!GameState) SetAsideDamagedSave(Settings->PathSaves);
  }
  // A counter outside 0..limit selects no level (or overflows on the next win); such a save
  // cannot be played on, so it is set aside and the next save writes a new one.
  if (GameState && !Data::IsPlayableLevelCounter(GameState->CurrentLevel)) {
    Runtime::Log::Info("Save of DataGameState is damaged (CurrentLevel " +
                       std::to_string(GameState->CurrentLevel) +
                       "); starting from the configured record");
    GameState = nullptr;
    SetAsideDamagedSave(Settings->PathSaves);
  }
  if (!GameState)
    GameState = Settings->IsDebugGameState ? Configs->DebugGameState : Configs->InitGameState;
  ToolBox::Add(GameState);
}

void BaseGameController::SaveGameState() {
  GameState->AppClosedDateTime = Runtime::DateTime::Now();
  if (!Settings->IsSaveGame) return;
  // The game plays on without the save; the notice stays up until a later save moment succeeds.
  try {
    Zentrik::Common::ToolSaver::Instance().Save(Settings->PathSaves, GameState);
  } catch (const std::exception& e) {
    Data::SaveStatus::ProgressFailed(e.what(), GameState.get());
    return;
  }
  Data::SaveStatus::ProgressSaved();
}

void BaseGameController::OnApplicationPause(bool pauseStatus) {
  Runtime::Log::Info(std::string("OnApplicationPause ") + (pauseStatus ? "True" : "False"));
  if (pauseStatus) SaveGameState();
}

std::int32_t BaseGameController::TimeFromLastSessionInSeconds() const {
  const double seconds = SecondsBetween(Runtime::DateTime::Now(), GameState->AppClosedDateTime);
  if (seconds < 60.0) return 0;
  // A record from the year 1 is older than any 32-bit count of seconds.
  if (seconds >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(seconds);
}

}  // namespace Brovana::Controllers
