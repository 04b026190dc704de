// Tunables that would make every level unwinnable, or a start record the level loop cannot
// play on, are data errors at the field where they were loaded.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "game/game_setup.h"
#include "platform/core/json_io.h"
#include "platform/core/scene_loader.h"

namespace {

namespace fs = std::filesystem;

// Each row is written out as an asset holding a single field, then loaded. The load has to fail
// with an error that names the file, the place in it and the broken rule.
TEST(ConfigChecks, OutOfRangeTunablesAreDataErrorsAtTheirField) {
  Brovana::RegisterAllTypes();
  // The pointer starts at the top of the asset file, so a nested value reads
  // /fields/InitGameState/CurrentLevel. The problem text need only be a part of the message. The
  // limit of 2147483646 for CurrentLevel is one below the largest int, so adding one to an
  // accepted counter cannot overflow.
  struct Case {
    const char* file;
    const char* type;
    const char* fields;
    const char* pointer;
    const char* problem;
  } cases[] = {
      {"state_moving", "Brovana.States.StateMoving", R"({"MovingSpeed": 0})", "/fields/MovingSpeed",
       "must be a number above 0, got 0"},
      {"state_moving", "Brovana.States.StateMoving", R"({"MovingSpeed": -2})",
       "/fields/MovingSpeed", "must be a number above 0, got -2"},
      {"state_moving", "Brovana.States.StateMoving", R"({"FindEndRadius": -1})",
       "/fields/FindEndRadius", "must be a number above 0, got -1"},
      {"state_moving", "Brovana.States.StateMoving", R"({"MoveInputDelay": 1e9})",
       "/fields/MoveInputDelay", "must be from 0 to 60, got 1000000000"},
      {"game_settings", "Brovana.Configs.GameSettings", R"({"PathSaves": "/../escaped"})",
       "/fields/PathSaves", "\"/../escaped\" must begin with \"/\""},
      {"game_settings", "Brovana.Configs.GameSettings", R"({"PathSaves": ""})", "/fields/PathSaves",
       "\"\" must begin with \"/\""},
      {"game_settings", "Brovana.Configs.GameSettings", R"({"TargetFrameRate": 0})",
       "/fields/TargetFrameRate", "must be from 1 to 1000, got 0"},
      {"config_main", "Brovana.Configs.ConfigMain",
       R"({"InitGameState": {"CurrentLevel": 2147483647}})", "/fields/InitGameState/CurrentLevel",
       "must be from 0 to 2147483646, got 2147483647"},
  };
  // The process id keeps test processes that run at the same time out of each other's directories.
  const fs::path root =
      fs::temp_directory_path() / ("brovana-config-" + std::to_string(::getpid()));
  fs::create_directories(root / "configs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string rel = std::string("configs/") + c.file + ".json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the database reads it.
    std::ofstream(root / rel) << R"({"type": ")" << c.type << R"(", "fields": )" << c.fields << "}";
    // Several rows reuse one file name, such as state_moving.json. A new database for each row
    // means that no asset loaded for an earlier row can be returned.
    Runtime::AssetDatabase assets(root);
    try {
      assets.Asset(rel, "<test>", "");
      ADD_FAILURE() << "accepted";
    } catch (const Runtime::DataError& e) {
      EXPECT_EQ(e.file(), rel);
      EXPECT_EQ(e.pointer(), c.pointer);
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
  }
  // The bundled values pass.
  Runtime::AssetDatabase bundled(BROVANA_ASSETS_DIR);
  for (const char* f :
       {"configs/state_moving.json", "configs/game_settings.json", "configs/config_main.json"})
    EXPECT_NO_THROW(bundled.Asset(f, "<test>", "")) << f;
  // The checks above are EXPECTs, which do not leave the test, so this clean-up still runs after
  // one of them fails.
  fs::remove_all(root);
}

}  // namespace
