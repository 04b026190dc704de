// The editor scene end to end, driven by pointer events through the engine's input queue and
// event system (the path the window's mouse takes): tools and colours are picked on the panel,
// a marker and a table are placed on the plan, a route is dragged from a marker, the level is
// saved, and the saved file validates and proves. Test play runs the level in the game scene
// and comes back unchanged, by Escape or at the end screen.

#include <gtest/gtest.h>

#include <thread>

#include "editor/editor_app.h"
#include "game/autoplay/level_validator.h"
#include "game/autoplay/prover.h"
#include "game/game_setup.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/io/files.h"
#include "support/temp_data_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace Brovana::Editor;
using Runtime::Vector2;

class EditorScene : public ::testing::Test {
 protected:
  EditorScene() : data_("editor-scene"), setup_(engine_, BROVANA_ASSETS_DIR) {
    Runtime::Random::InitState(1);
    app_ = std::make_unique<EditorApp>(
        engine_, setup_, EditorAppOptions{BROVANA_ASSETS_DIR, BROVANA_BINARY, {}, "made"});
    app_->Start();
    engine_.RunFrames(2);
  }

  EditorSession& session() { return app_->session(); }

  void Step(int frames = 1) { engine_.RunFrames(frames); }
  void Click(Vector2 p) {
    engine_.input().PointerDown(p);
    Step();
    engine_.input().PointerUp(p);
    Step();
  }
  void Press(const std::string& command) {
    const auto rect = session().ButtonRect(command);
    ASSERT_TRUE(rect) << command;
    Click(rect->Center());
  }
  Vector2 At(double x, double z) { return session().FloorToScreen({x, z}); }
  void Drag(const std::vector<Vector2>& points) {
    engine_.input().PointerDown(points.front());
    Step();
    for (std::size_t i = 1; i < points.size(); ++i) {
      engine_.input().PointerMove(points[i]);
      Step();
    }
    engine_.input().PointerUp(points.back());
    Step();
  }

  TestSupport::TempDataDir data_;
  Runtime::ScopedLogCapture log_;
  Runtime::Engine engine_;
  Brovana::GameSetup setup_;
  std::unique_ptr<EditorApp> app_;
};

TEST_F(EditorScene, PlacesDrawsSavesAndTheSavedLevelIsProven) {
  // Blue, drawn by the player: marker and table.
  Press("colour:0");
  Press("tool:marker");
  Click(At(-4.5, -3));
  Press("tool:table");
  Click(At(-4, 0.5));
  // Red: a marker placed and dragged into place, a table, and a route dragged from the marker.
  Press("colour:1");
  Press("tool:marker");
  Click(At(3, -2));
  Drag({At(3, -2), At(3.6, -2.4), At(4.2, -2.8), At(4.5, -3)});
  Press("turn:-15");
  Press("tool:table");
  Click(At(3.5, 0.5));
  Press("tool:route");
  std::vector<Vector2> route;
  for (int i = 0; i <= 20; ++i) route.push_back(At(4.5 - 1.0 * i / 20, -3 + 3.5 * i / 20));
  Drag(route);

  const LevelDocument& doc = session().document();
  ASSERT_TRUE(doc.waiters[0].marker && doc.waiters[1].marker);
  EXPECT_EQ(doc.waiters[1].marker->at, (FloorPoint{4.5, -3}));
  EXPECT_EQ(doc.waiters[1].marker->yaw, 345);
  ASSERT_EQ(doc.waiters[0].tables.size(), 1u);
  ASSERT_EQ(doc.waiters[1].tables.size(), 1u);
  EXPECT_TRUE(doc.waiters[0].route.empty());
  ASSERT_GE(doc.waiters[1].route.size(), 2u) << session().message();
  EXPECT_EQ(doc.waiters[1].route.front(), doc.waiters[1].marker->at);

  // The live verdict comes in off the frame path.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until &&
         (!app_->verdict() || app_->verdict()->state != Verdict::State::Done)) {
    Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(app_->verdict());
  EXPECT_TRUE(app_->verdict()->proven) << app_->verdict()->line;

  Press("save");
  const fs::path file = data_.path() / "levels" / "made.json";
  ASSERT_TRUE(fs::exists(file)) << session().message();
  const auto problems = Brovana::Autoplay::ValidateLevelFile(file, BROVANA_ASSETS_DIR);
  EXPECT_TRUE(problems.empty()) << problems.front().Text();
  const auto proof = Brovana::Autoplay::ProveLevel(file, BROVANA_ASSETS_DIR);
  EXPECT_TRUE(proof.Proven()) << proof.Line();
  EXPECT_EQ(LoadLevelFile(file), session().document());

  // Selecting with the move tool and deleting through the panel.
  Press("tool:move");
  Click(At(-4.5, -3));
  EXPECT_EQ(session().selection(), (ItemRef{ItemRef::Kind::Marker, 0, -1}));
  Press("delete");
  EXPECT_FALSE(session().document().waiters[0].marker);
  Press("load");
  EXPECT_EQ(session().document(), LoadLevelFile(file)) << session().message();
}

TEST_F(EditorScene, ATableClickedAgainstTheBackWallKeepsItsGuestsInTheRoom) {
  Press("colour:0");
  Press("tool:table");
  Click(At(2, 3.6));
  ASSERT_EQ(session().document().waiters[0].tables.size(), 1u);
  // The back chair, 2.7 m behind the ring, keeps 5 cm from the wall (z = 4).
  EXPECT_EQ(session().document().waiters[0].tables[0].at, (FloorPoint{2, 1.25}));
}

TEST_F(EditorScene, TestPlayRunsTheGameAndComesBackUnchanged) {
  Press("tool:marker");
  Click(At(-4.5, -3));
  Press("tool:table");
  Click(At(-2, 0.5));
  const LevelDocument before = session().document();

  Press("test");
  Step(3);
  ASSERT_TRUE(app_->testing()) << session().message();
  EXPECT_NE(engine_.ActiveSceneBuildIndex(), app_->editorSceneIndex());
  // The player's data directory gets nothing from the test play.
  Step(120);
  app_->Back();
  Step(3);
  EXPECT_FALSE(app_->testing());
  EXPECT_EQ(engine_.ActiveSceneBuildIndex(), app_->editorSceneIndex());
  EXPECT_EQ(session().document(), before);
  EXPECT_EQ(Runtime::IO::DataDirectory(), data_.path());
  EXPECT_FALSE(fs::exists(data_.path() / "levels"));

  // A level that plays itself (an authored route) ends on its end screen, which leads back.
  Press("tool:route");
  std::vector<Vector2> route;
  for (int i = 0; i <= 20; ++i) route.push_back(At(-4.5 + 2.5 * i / 20, -3 + 3.4 * i / 20));
  Drag(route);
  ASSERT_FALSE(session().document().waiters[0].route.empty());
  Press("test");
  ASSERT_TRUE(engine_.RunUntil([&] { return app_->testing(); }, 10));
  ASSERT_TRUE(engine_.RunUntil([&] { return !app_->testing(); }, 60 * 60));
  Step(3);
  EXPECT_EQ(session().message(), "test play: won");
  EXPECT_EQ(engine_.ActiveSceneBuildIndex(), app_->editorSceneIndex());
}

TEST_F(EditorScene, TestPlayOfAnUnfinishedLevelIsRefused) {
  Press("tool:table");
  Click(At(0, 0));
  Press("test");
  Step(2);
  EXPECT_FALSE(app_->testing());
  EXPECT_EQ(session().message(), "cannot test play: Blue has tables but no start marker");
}

TEST_F(EditorScene, ANameTypedWithAPathIsRefusedOnSave) {
  Press("tool:marker");
  Click(At(-4.5, -3));
  Press("tool:table");
  Click(At(-2, 0.5));
  Press("name");
  ASSERT_TRUE(session().editingName());
  for (int i = 0; i < 4; ++i) session().KeyPressed(Key::Backspace);
  session().TypeText("../up");
  EXPECT_EQ(session().fileName(), "..up");  // the separator cannot be typed
  session().KeyPressed(Key::Enter);
  Press("save");
  EXPECT_EQ(session().message(), "not saved: the name may not start with '.'");
  EXPECT_FALSE(fs::exists(data_.path() / "levels" / "..up.json"));
  EXPECT_FALSE(fs::exists(data_.path() / "up.json"));
}

}  // namespace
