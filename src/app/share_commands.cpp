#include "app/share_commands.h"

#include <cstdio>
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

namespace Brovana::App {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSharedFolder = "shared-levels";
constexpr const char* kSharedScene = "game.json";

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
  fs::path folder, levelFile;
  try {
    folder = Runtime::IO::CheckDataDirectory() / kSharedFolder;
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

  Runtime::IO::SetDataDirectoryOverride(folder);
  Runtime::Preferences::Reload();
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
    return PlayInWindow(assets, window);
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
