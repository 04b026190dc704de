#include "app/share_commands.h"

#include <array>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/window_play.h"
#include "game/autoplay/level_validator.h"
#include "game/game_setup.h"
#include "game/share/share_code.h"
#include "game/share/shared_scene.h"
#include "platform/core/engine.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/io/files.h"
#include "platform/window/game_window.h"
#include "presentation/game_screens.h"
#include "presentation/sound_controller.h"

namespace Brovana::App {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSharedFolder = "shared-levels";
constexpr const char* kSharedScene = "game.json";

// The player's own choices: a shared level is played with them (its folder keeps only its
// progress), and a switch turned there is the player's choice for the game too.
const std::array<const char*, 6> kPlayerKeys = {Controllers::SoundController::kSoundPref,
                                                Controllers::SoundController::kVibroPref,
                                                Presentation::kAnalyticsPref,
                                                kWindowWidthPref,
                                                kWindowHeightPref,
                                                kFullscreenPref};

using Settings = std::map<std::string, int>;

Settings PlayerSettings() {
  Settings s;
  for (const char* key : kPlayerKeys)
    if (Runtime::Preferences::HasKey(key)) s[key] = Runtime::Preferences::GetInt(key);
  return s;
}

void UseSettings(const Settings& s) {
  for (const auto& [key, value] : s) Runtime::Preferences::SetInt(key, value);
}

// Writes back into the player's preferences what the shared run changed; nothing when nothing
// changed, so a look at a code leaves the player's files alone.
void KeepChangedSettings(const Settings& before, const fs::path& playerFolder) {
  const Settings after = PlayerSettings();
  if (after == before) return;
  Runtime::IO::SetDataDirectoryOverride(playerFolder);
  Runtime::Preferences::Reload();
  UseSettings(after);
  Runtime::Preferences::Save();
}

bool ReportProblems(const fs::path& file, const fs::path& assets) {
  const std::vector<Autoplay::LevelProblem> problems = Autoplay::ValidateLevelFile(file, assets);
  for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.Text().c_str());
  return !problems.empty();
}

}  // namespace

int RunShare(const fs::path& assets, const fs::path& file) {
  if (ReportProblems(file, assets)) return 2;
  std::optional<std::string> text = Runtime::IO::ReadFile(file);
  if (!text) {
    std::fprintf(stderr, "brovana: %s: no such file\n", file.string().c_str());
    return 2;
  }
  try {
    std::printf("%s\n", Share::EncodeLevel(*text).c_str());
  } catch (const Share::ShareError& e) {
    std::fprintf(stderr, "brovana: %s: %s\n", file.string().c_str(), e.what());
    return 2;
  }
  return 0;
}

int RunCode(const fs::path& assets, const std::string& code, bool headless, int frames,
            WindowPlayOptions window) {
  // Refused before anything is written, as the game is.
  if (!headless && !Runtime::Window::DisplayReachable()) throw Runtime::Window::NoDisplayError();
  nlohmann::json level;
  try {
    level = Share::DecodeLevel(code);
  } catch (const Share::ShareError& e) {
    std::fprintf(stderr, "brovana: the code: %s\n", e.what());
    return 2;
  }
  // The shared level and its progress live in a folder of their own in the data directory.
  fs::path playerFolder, folder, levelFile;
  try {
    playerFolder = Runtime::IO::CheckDataDirectory();
    folder = playerFolder / kSharedFolder;
    fs::create_directories(folder);
    levelFile = folder / Share::SharedFileName(level);
    Runtime::IO::WriteFileAtomic(levelFile, level.dump(2) + "\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: %s; choose another folder with --data-dir DIR\n", e.what());
    return 2;
  }
  if (ReportProblems(levelFile, assets)) {
    Runtime::IO::DeleteFile(levelFile);
    std::fprintf(stderr, "brovana: the code's level cannot be played\n");
    return 2;
  }

  const Settings player = PlayerSettings();
  Runtime::IO::SetDataDirectoryOverride(folder);
  Runtime::Preferences::Reload();
  UseSettings(player);
  // The game scene with the shared level as its only level.
  auto useSharedScene = [&](GameSetup& setup) {
    nlohmann::json scene = setup.assets().Json(GameSetup::kGameScene, "", "");
    scene = Share::SceneWithOnlyLevel(std::move(scene), setup.assets().AddExternalFile(levelFile));
    const fs::path sceneFile = folder / kSharedScene;
    Runtime::IO::WriteFileAtomic(sceneFile, scene.dump(2) + "\n");
    setup.UseGameScene(setup.assets().AddExternalFile(sceneFile));
  };
  if (!headless) {
    // The window the game has (size, sound, Escape, the pause menu's Quit, --screenshot), on
    // the shared level and without the title.
    window.title = false;
    window.prepare = useSharedScene;
    const int status = PlayInWindow(assets, window);
    if (window.screenshot.empty()) KeepChangedSettings(player, playerFolder);
    return status;
  }
  Runtime::Random::InitState(window.seed);
  Runtime::Engine engine;
  GameSetup setup(engine, assets);
  useSharedScene(setup);
  setup.LoadGame();
  engine.RunFrames(frames < 0 ? 600 : frames);
  std::printf("ran %d frames of the shared level %s\n", frames < 0 ? 600 : frames,
              levelFile.filename().string().c_str());
  return 0;
}

}  // namespace Brovana::App
