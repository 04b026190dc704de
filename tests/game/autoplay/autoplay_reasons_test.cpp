// Levels autoplay cannot draw for: the game's own win counts as won.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../support/temp_data_dir.h"
#include "framework/common/tool_box.h"
#include "game/autoplay/autoplay.h"
#include "game/game_setup.h"
#include "platform/core/log.h"
#include "platform/services/analytics.h"

namespace {

namespace fs = std::filesystem;

// A copy of the bundled assets whose game scene plays only the given level files.
class OwnLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so the string must be writable and
    // root_ is taken from it only afterwards. Each test edits its own copy, and the bundled assets
    // stay untouched.
    std::string pattern = (fs::temp_directory_path() / "brovana-own-levels-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::copy(BROVANA_ASSETS_DIR, root_, fs::copy_options::recursive);
  }
  void TearDown() override {
    Zentrik::Common::ToolBox::Clear();
    std::error_code ec;
    // With an error code, a failed removal does not throw, so leftovers cannot fail a test.
    fs::remove_all(root_, ec);
  }
  // Call before PlayOne, which loads the game from root_. The temporary streams close at the end
  // of their statements, so the level file is complete, and the scene has been read in full before
  // it is opened again for writing.
  void PlayOnly(const std::string& levelJson) {
    std::ofstream(root_ / "levels" / "own.json") << levelJson;
    const fs::path scene = root_ / "scenes" / "game.json";
    nlohmann::json j = nlohmann::json::parse(std::ifstream(scene));
    for (auto& o : j["objects"])
      if (o.value("name", "") == "Levels") {
        o["children"][0]["children"] = nlohmann::json::array();
        // The outer braces make an array of one element and the inner pairs make the object in it,
        // so the second group holds a single level, inactive at first.
        o["children"][1]["children"] = {{{"prefab", "levels/own.json"}, {"active", false}}};
      }
    std::ofstream(scene) << j.dump(1);
  }
  Brovana::Autoplay::LevelResult PlayOne() {
    // Declared first and so destroyed last: setup and driver both work on this engine.
    Runtime::Engine engine;
    Brovana::GameSetup setup(
        engine, root_,
        Brovana::GameServices{std::make_shared<Runtime::Services::RecordingAnalytics>(),
                              std::make_shared<Runtime::Services::RecordingSocialSdk>()});
    setup.LoadGame();
    Brovana::Autoplay::Driver driver(engine);
    Brovana::Autoplay::AutoplayOptions options;
    options.levels = 1;
    auto results = driver.Run(options);
    EXPECT_EQ(results.size(), 1u);
    // EXPECT_EQ does not end the function, so an empty result must not reach front().
    return results.empty() ? Brovana::Autoplay::LevelResult{} : results.front();
  }
  fs::path root_;
  TestSupport::TempDataDir data_;
  Runtime::ScopedLogCapture log_;
};

TEST_F(OwnLevels, ALevelOfAuthoredRoutesOnlyIsTheGamesToWinAndCountsAsWon) {
  // The only path has UseDefaultPath set and its anchors written out, starting at StartPoint (-4,
  // 0, -2), so autoplay has no line to draw: the level is won with 0 plans.
  PlayOnly(R"({"name": "Fixed", "children": [{"prefab": "prefabs/path_creator.json", "name": "Gray",
    "components": [{"type": "Brovana.Entities.EntityPathCreator", "fields": {"ColorType": "GRAY", "UseDefaultPath": true}},
                   {"type": "Runtime.BezierPathComponent", "fields": {"Anchors": [[-4, 0, -2], [-1.5, 0, 0.5], [1, 0, 0]]}}],
    "overrides": [{"path": "StartPoint", "position": [-4, 0, -2]}],
    "children": [{"prefab": "prefabs/table.json", "name": "Table", "position": [-1.5, 0, 0.9]}]}]})");
  auto r = PlayOne();
  EXPECT_TRUE(r.won) << r.Line();
  EXPECT_EQ(r.plans, 0);
}

TEST_F(OwnLevels, ALevelWithoutAWaiterIsCountedAsTheGameEndsIt) {
  PlayOnly(R"({"name": "Empty", "children": [{"name": "Nothing"}]})");
  auto r = PlayOne();
  EXPECT_TRUE(r.won) << r.Line();  // the game ends a level with nothing to serve as won
  // rfind with position 0 tests for a prefix; the rest of the line is left open.
  EXPECT_EQ(r.Line().rfind("level 1: won, 0 waiters, 0 tables", 0), 0u) << r.Line();
}

}  // namespace
