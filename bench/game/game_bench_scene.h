#pragma once
// The whole game scene for a benchmark: the bundled assets, the levels in play order, and the
// game started at one level from a private data directory, waiting in its drawing phase for the
// autoplay driver. Header-only: each bench_game source includes what it uses.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/autoplay/autoplay.h"
#include "game/data/data_game_state.h"
#include "game/game_setup.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/io/files.h"

namespace GameBench {

namespace fs = std::filesystem;

// BROVANA_ASSETS, else the nearest assets/ folder above the binary, else ./assets.
inline fs::path AssetRoot() {
  if (const char* env = std::getenv("BROVANA_ASSETS")) return env;
  std::error_code ec;
  for (fs::path p = fs::canonical("/proc/self/exe", ec).parent_path(); !p.empty();
       p = p.parent_path()) {
    if (fs::exists(p / "assets" / "scenes" / "game.json")) return p / "assets";
    if (p == p.parent_path()) break;
  }
  return fs::current_path() / "assets";
}

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The level prefabs of the game scene ("levels/....json"), in play order: a level's index is
// its level counter.
inline std::vector<std::string> LevelFiles(const fs::path& assets) {
  const std::string scene = Slurp(assets / "scenes" / "game.json");
  const std::regex entry(R"re("prefab"\s*:\s*"(levels/[^"]+\.json)")re");
  std::vector<std::string> files;
  for (std::sregex_iterator it(scene.begin(), scene.end(), entry), end; it != end; ++it)
    files.push_back((*it)[1]);
  return files;
}

// The game scene loaded with its saved progress at `counter`, in the drawing phase of that
// level. Throws when it cannot get there; undoes the data directory and the box on destruction.
class GameScene {
 public:
  GameScene(const fs::path& assets, int counter, const std::string& dirPrefix) {
    std::string pattern = (fs::temp_directory_path() / (dirPrefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dataDir = pattern;
    Runtime::IO::SetDataDirectoryOverride(dataDir);
    Runtime::Preferences::Reload();
    Runtime::Log::SetConsoleEnabled(false);
    Brovana::Data::DataGameState progress;
    progress.CurrentLevel = counter;
    Zentrik::Common::ToolSaver::Instance().Save("/saves", progress);

    engine = std::make_unique<Runtime::Engine>();
    setup = std::make_unique<Brovana::GameSetup>(
        *engine, assets,
        Brovana::GameServices{std::make_shared<Runtime::Services::RecordingAnalytics>(),
                              std::make_shared<Runtime::Services::RecordingSocialSdk>()});
    setup->LoadGame();
    driver = std::make_unique<Brovana::Autoplay::Driver>(*engine);
    reachedDrawing = driver->WaitForDrawing();
  }
  ~GameScene() {
    driver.reset();
    engine.reset();
    setup.reset();
    Zentrik::Common::ToolBox::Clear();
    Runtime::IO::SetDataDirectoryOverride({});
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  fs::path dataDir;
  std::unique_ptr<Runtime::Engine> engine;
  std::unique_ptr<Brovana::GameSetup> setup;
  std::unique_ptr<Brovana::Autoplay::Driver> driver;
  bool reachedDrawing = false;
};

}  // namespace GameBench
