// The editing model: a level made with the model's edits is saved, loaded back equal and
// proven; every bundled level is read without loss; names that would leave the levels folder
// are refused; a damaged pasted code leaves the level as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include <imgui.h>

#include "editor/editor_session.h"
#include "editor/level_document.h"
#include "game/autoplay/level_validator.h"
#include "game/autoplay/level_validator_footprint.h"
#include "game/autoplay/prover.h"
#include "game/game_setup.h"
#include "game/share/share_code.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_loader.h"
#include "platform/math/math.h"
#include "platform/window/ui_painter.h"
#include "support/temp_data_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace Brovana::Editor;

// Blue is drawn by the player; Red walks an authored route to its table.
LevelDocument TwoWaiters() {
  LevelDocument doc;
  doc.name = "two";
  doc.PlaceMarker(0, {-4.5, -3});
  doc.PlaceTable(0, {-4, 0.5});
  const ItemRef red = doc.PlaceMarker(1, {4.5, -3});
  doc.Turn(red, -90);
  doc.PlaceTable(1, {3.5, 0.5});
  std::vector<FloorPoint> finger;
  for (int i = 0; i <= 40; ++i) finger.push_back({4.5 - 1.0 * i / 40, -3 + 3.5 * i / 40});
  EXPECT_TRUE(doc.SetRoute(1, finger));
  doc.PlaceObstacle(ObstacleKind::Crate, {0, 1.5});
  return doc;
}

class FakeHost : public EditorHost {
 public:
  std::optional<std::string> clip;
  int tests = 0;
  bool SetClipboard(const std::string& text) override {
    clip = text;
    return true;
  }
  std::optional<std::string> Clipboard() override { return clip; }
  void TestPlay(const LevelDocument&) override { ++tests; }
};

TEST(LevelDocument, PlacedLevelIsSavedLoadedBackEqualAndProven) {
  TestSupport::TempDataDir data("editor-doc");
  Runtime::ScopedLogCapture log;
  const LevelDocument doc = TwoWaiters();
  ASSERT_TRUE(doc.Gaps().empty());
  ASSERT_GE(doc.waiters[1].route.size(), 2u);
  EXPECT_EQ(doc.waiters[1].route.front(), doc.waiters[1].marker->at);

  const fs::path file = SaveLevel(doc, "two");
  EXPECT_EQ(file, data.path() / "levels" / "two.json");
  EXPECT_EQ(LoadSavedLevel("two"), doc);
  EXPECT_EQ(LoadLevelFile(file), doc);

  const auto problems = Brovana::Autoplay::ValidateLevelFile(file, BROVANA_ASSETS_DIR);
  EXPECT_TRUE(problems.empty()) << problems.front().Text();
  const auto proof = Brovana::Autoplay::ProveLevel(file, BROVANA_ASSETS_DIR);
  EXPECT_TRUE(proof.Proven()) << proof.Line();
  EXPECT_EQ(proof.waiters, 2);
  // A saved level shares like a bundled one.
  EXPECT_NO_THROW(Brovana::Share::EncodeLevel(doc.ToJson().dump()));
}

TEST(LevelDocument, EveryBundledLevelIsReadWithoutLossAndWrittenBackValid) {
  Runtime::ScopedLogCapture log;
  TestSupport::TempDataDir data("editor-bundled");
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels")) {
    const LevelDocument doc = LoadLevelFile(entry.path());
    EXPECT_TRUE(doc.extras.empty()) << entry.path() << " has children the editor cannot edit";
    EXPECT_EQ(LevelDocument::FromJson(doc.ToJson()), doc) << entry.path();
    ++count;
    // Where the levels stand, the editor's outlines do not refuse them: each item can be
    // picked up and put back.
    for (int c = 0; c < kColourCount; ++c) {
      const ItemRef marker{ItemRef::Kind::Marker, c, -1};
      if (const Placement* pl = doc.Find(marker)) {
        EXPECT_FALSE(doc.Blocking(marker, *pl)) << entry.path() << " " << kColours[c].name;
      }
      for (int i = 0; i < static_cast<int>(doc.waiters[c].tables.size()); ++i) {
        const ItemRef table{ItemRef::Kind::Table, c, i};
        EXPECT_FALSE(doc.Blocking(table, *doc.Find(table)))
            << entry.path() << " " << kColours[c].name << " table " << i + 1;
      }
    }
    // The written form of a room, an authored route and obstacles passes the validator.
    const std::string stem = entry.path().stem().string();
    if (stem == "level_08" || stem == "level_14" || stem == "level_22") {
      const fs::path file = SaveLevel(doc, stem);
      const auto problems = Brovana::Autoplay::ValidateLevelFile(file, BROVANA_ASSETS_DIR);
      EXPECT_TRUE(problems.empty()) << problems.front().Text();
    }
  }
  EXPECT_GT(count, 40);
}

TEST(LevelDocument, KeepsChildrenItHasNoToolFor) {
  const nlohmann::json level = nlohmann::json::parse(R"({"name": "x", "children": [
      {"prefab": "prefabs/crate.json", "position": [1, 0, 1], "scale": [2, 1, 1]},
      {"prefab": "prefabs/path_creator.json", "active": false}]})");
  const LevelDocument doc = LevelDocument::FromJson(level);
  EXPECT_TRUE(doc.obstacles.empty());
  ASSERT_EQ(doc.extras.size(), 2u);
  EXPECT_EQ(doc.ToJson()["children"], level["children"]);
}

TEST(LevelDocument, RefusesBrokenLevels) {
  for (const char* text :
       {R"([1, 2])", R"({"children": 3})", R"({"name": "x", "extra": 1})",
        R"({"children": [{"prefab": "prefabs/crate.json", "position": [1, 0]}]})",
        R"({"children": [{"prefab": "prefabs/path_creator.json",
                               "components": [{"type": "Brovana.Entities.EntityPathCreator",
                                               "fields": {"ColorType": "PINK"}}]}]})"}) {
    EXPECT_THROW(LevelDocument::FromJson(nlohmann::json::parse(text)), DocumentError) << text;
  }
}

TEST(LevelDocument, EditsStayInsideTheRoomAndFollowTheGamesTurn) {
  LevelDocument doc;
  // The ring keeps its margin from the walls, and the chairs (2.2 m across) keep 5 cm from them.
  const ItemRef t = doc.PlaceTable(2, {40, -40});
  EXPECT_EQ(doc.Find(t)->at, (FloorPoint{4.85, -3.5}));
  doc.SetRoom(3);  // 15 x 10
  EXPECT_TRUE(doc.Move(t, {40, -40}));
  EXPECT_EQ(doc.Find(t)->at, (FloorPoint{6.35, -4.5}));
  doc.SetRoom(0);
  EXPECT_EQ(doc.Find(t)->at, (FloorPoint{4.85, -3.5}));

  EXPECT_TRUE(doc.Move(t, {0, 0}));
  EXPECT_TRUE(doc.Turn(t, -450));
  EXPECT_EQ(doc.Find(t)->yaw, 270);
  // The furniture stands behind the ring along the table's own +z, turned the way the game
  // turns it.
  const Runtime::Vector3 behind =
      Runtime::Quaternion::Euler(0, 270, 0) * Runtime::Vector3(0, 0, 1.6f);
  EXPECT_EQ(doc.HitTest({behind.x, behind.z}), t);
  EXPECT_FALSE(doc.HitTest({-behind.x, -behind.z}));

  const ItemRef m = doc.PlaceMarker(2, {-3, -3});
  std::vector<FloorPoint> finger = {{-3, -3}, {-3, -2}, {-2, -1}};
  EXPECT_TRUE(doc.SetRoute(2, finger));
  EXPECT_TRUE(doc.Move(m, {-4, -3}));
  EXPECT_EQ(doc.waiters[2].route.front(), (FloorPoint{-4, -3}));
  EXPECT_TRUE(doc.Remove(m));
  EXPECT_TRUE(doc.waiters[2].route.empty());
  EXPECT_FALSE(doc.SetRoute(2, finger));  // no marker to start from
  EXPECT_FALSE(doc.Gaps().empty());
}

// A table's furniture and guests stand 1.6 m behind its ring: they never go through a wall,
// however the table is placed, moved or turned; nor does a long obstacle.
TEST(LevelDocument, FurnitureAndObstaclesStayWholeInsideTheWalls) {
  LevelDocument doc;  // 12 x 8: walls at x = +-6, z = +-4, kept 5 cm clear
  const auto inside = [&](FloorPoint centre, FloorPoint half, double yaw) {
    const double s = std::abs(std::sin(yaw * M_PI / 180)), c = std::abs(std::cos(yaw * M_PI / 180));
    const double rx = half.x * c + half.z * s, rz = half.x * s + half.z * c;
    return std::abs(centre.x) + rx <= 5.95 + 1e-9 && std::abs(centre.z) + rz <= 3.95 + 1e-9;
  };
  const auto furniture = [&](ItemRef item) {
    for (const auto& outline : doc.Outlines(item, *doc.Find(item)))
      for (FloorPoint p : outline)
        if (!inside(p, {0, 0}, 0)) return false;
    return true;
  };
  const ItemRef back = doc.PlaceTable(0, {2, 3.5});
  EXPECT_TRUE(furniture(back));
  EXPECT_EQ(doc.Find(back)->at, (FloorPoint{2, 1.25}));
  for (FloorPoint to : {FloorPoint{-9, 9}, FloorPoint{9, 0}, FloorPoint{0, -9}}) {
    for (int turn = 0; turn < 24; ++turn) {
      ASSERT_TRUE(doc.Move(back, to));
      ASSERT_TRUE(doc.Turn(back, 15));
      EXPECT_TRUE(furniture(back)) << to.x << ", " << to.z << " at " << doc.Find(back)->yaw;
    }
  }
  // Away from the walls nothing moves.
  ASSERT_TRUE(doc.Move(back, {0, -1}));
  EXPECT_EQ(doc.Find(back)->at, (FloorPoint{0, -1}));

  const ItemRef counter = doc.PlaceObstacle(ObstacleKind::Counter, {9, 0});
  EXPECT_EQ(doc.Find(counter)->at, (FloorPoint{4.4, 0}));
  ASSERT_TRUE(doc.Turn(counter, 90));
  ASSERT_TRUE(doc.Move(counter, {-4, 9}));
  EXPECT_TRUE(inside(doc.Find(counter)->at, ObstacleHalfSize(ObstacleKind::Counter), 90));
  EXPECT_EQ(doc.Find(counter)->at, (FloorPoint{-4, 2.4}));
}

// What the editor lets through, the validator accepts: markers, tables at every turn and
// obstacles pushed into each wall and corner, saved and validated.
TEST(LevelDocument, ItemsPushedIntoTheWallsPassTheValidatorsClearance) {
  TestSupport::TempDataDir data("editor-walls");
  Runtime::ScopedLogCapture log;
  const FloorPoint corners[] = {{-9, -9}, {9, -9}, {9, 9}, {-9, 9}};
  for (int turn = 0; turn < 360; turn += 45) {
    LevelDocument doc;
    for (int c = 0; c < 4; ++c) {
      const ItemRef t = doc.PlaceTable(c, {0, 0});
      ASSERT_TRUE(doc.SetYaw(t, turn + 90 * c));
      ASSERT_TRUE(doc.Move(t, corners[c])) << turn << " " << c;
    }
    doc.PlaceObstacle(ObstacleKind::Counter, {0, -9});
    doc.PlaceObstacle(ObstacleKind::Plant, {0, 9});
    doc.PlaceMarker(4, {-9, 0});
    doc.PlaceMarker(5, {9, 0});
    const auto problems =
        Brovana::Autoplay::ValidateLevelFile(SaveLevel(doc, "walls"), BROVANA_ASSETS_DIR);
    for (const auto& p : problems)
      EXPECT_EQ(p.problem.find("wall"), std::string::npos) << turn << ": " << p.Text();
  }
}

// The editor keeps a table from the walls by the validator's own outlines, not by boxes round
// them: pushed into a wall at any turn it comes as near as the validator lets it (within the
// 5 cm grid) or as its ring may, where boxes kept a turned table further off than it had to be.
TEST(LevelDocument, ATablePushedIntoAWallComesAsNearAsTheValidatorAllows) {
  TestSupport::TempDataDir data("editor-near");
  Runtime::ScopedLogCapture log;
  Brovana::RegisterAllTypes();
  for (int turn = 0; turn < 360; turn += 15) {
    LevelDocument doc;
    doc.PlaceMarker(0, {-4, -2.5});
    const ItemRef t = doc.PlaceTable(0, {0, 0});
    ASSERT_TRUE(doc.SetYaw(t, turn));
    ASSERT_TRUE(doc.Move(t, {0, 9}));
    const fs::path file = SaveLevel(doc, "near");
    Runtime::Engine engine;
    Runtime::AssetDatabase db(BROVANA_ASSETS_DIR);
    Runtime::SceneBuilder builder(engine, db);
    Runtime::GameObject* level = builder.BuildPrefab(db.AddExternalFile(file), nullptr, false);
    const Brovana::Autoplay::FloorRect floor{-6, 6, -4, 4};  // the 12 x 8 room
    float nearest = INFINITY;
    for (const auto& piece : Brovana::Autoplay::LevelFootprints(*level, level->transform()))
      if (piece.part != "start marker")
        nearest = std::min(nearest, Brovana::Autoplay::NearestWall(piece.outline, floor).distance);
    EXPECT_GE(nearest, Brovana::Autoplay::kWallClearance - 1e-4f) << "turned " << turn;
    // Unless the ring itself is as near as a ring may stand (the walkable floor's edge).
    const bool ringAtItsLimit = doc.Find(t)->at.z >= 3.5 - 1e-9;
    EXPECT_TRUE(nearest < Brovana::Autoplay::kWallClearance + 0.05f + 1e-3f || ringAtItsLimit)
        << "turned " << turn << ": " << nearest << " m from the wall";
  }
}

// A placement, move or turn into another item is refused and leaves the level as it was.
TEST(LevelDocument, ItemsAreNotPutIntoOneAnother) {
  LevelDocument doc;
  const ItemRef crate = doc.PlaceObstacle(ObstacleKind::Crate, {0, 1.6});
  EXPECT_FALSE(doc.PlaceTable(0, {0, 0}));  // its furniture would stand on the crate
  EXPECT_TRUE(doc.waiters[0].tables.empty());
  const ItemRef table = doc.PlaceTable(0, {-3, 0});
  ASSERT_TRUE(table);
  EXPECT_EQ(doc.Blocking(table, {{-1, 0}, 0}), crate);
  EXPECT_FALSE(doc.Move(table, {-1, 0}));
  EXPECT_EQ(doc.Find(table)->at, (FloorPoint{-3, 0}));
  EXPECT_TRUE(doc.Move(table, {-2, 0}));
  EXPECT_FALSE(doc.Turn(table, 90));  // the back chair would swing into the crate
  EXPECT_EQ(doc.Find(table)->yaw, 0);
  EXPECT_FALSE(doc.PlaceMarker(1, {-2, 1.6}));
  EXPECT_FALSE(doc.PlaceObstacle(ObstacleKind::Plant, {0.4, 1.6}));
  EXPECT_EQ(doc.obstacles.size(), 1u);
  EXPECT_TRUE(doc.PlaceMarker(1, {-2, -1.5}));
}

TEST(LevelNames, PathsAndOverlongNamesAreRefusedAndNothingIsWritten) {
  TestSupport::TempDataDir data("editor-names");
  const LevelDocument doc = TwoWaiters();
  for (const std::string& bad :
       {std::string(""), std::string("../up"), std::string("a/b"), std::string("/abs"),
        std::string("a\\b"), std::string(".hidden"), std::string("a..b"), std::string(".."),
        std::string("line\nbreak"), std::string(" pad"), std::string(kMaxNameLength + 1, 'x')}) {
    EXPECT_TRUE(CheckLevelName(bad).has_value()) << bad;
    EXPECT_THROW(SaveLevel(doc, bad), DocumentError) << bad;
    EXPECT_THROW(LoadSavedLevel(bad), DocumentError) << bad;
  }
  // "../up" would land beside the levels folder, "a/b" below it: nothing was written at all.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(data.path()))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 0u);
  EXPECT_FALSE(fs::exists(data.path().parent_path() / "up.json"));
  for (const std::string& good : {std::string("my level"), std::string("level_41"),
                                  std::string("a-b.c"), std::string(kMaxNameLength, 'x')})
    EXPECT_FALSE(CheckLevelName(good).has_value()) << good;
}

TEST(EditorPaste, ADamagedCodeIsRefusedWithPlaysMessageAndTheLevelStays) {
  FakeHost host;
  EditorSession session(host, TwoWaiters(), "two");
  ASSERT_TRUE(session.Command("copy"));
  ASSERT_TRUE(host.clip.has_value());
  const std::string code = *host.clip;

  std::string damaged = code;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  std::string reason;
  try {
    Brovana::Share::DecodeLevel(damaged);
  } catch (const Brovana::Share::ShareError& e) {
    reason = e.what();
  }
  ASSERT_FALSE(reason.empty());
  for (const std::string& pasted : {damaged, std::string("hello"), std::string("brv1-")}) {
    host.clip = pasted;
    session.Command("paste");
    EXPECT_EQ(session.document(), TwoWaiters()) << pasted;
    EXPECT_EQ(session.message().rfind("the code: ", 0), 0u) << session.message();
  }
  host.clip = damaged;
  session.Command("paste");
  EXPECT_EQ(session.message(), "the code: " + reason);

  // The intact code, pasted with the line break a chat adds, opens the same level.
  EditorSession other(host);
  host.clip = code + "\n";
  other.Command("paste");
  EXPECT_EQ(other.document().ToJson(), TwoWaiters().ToJson()) << other.message();
}

namespace layout {

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool Inside(const ScreenRect& r, int w, int h) {
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h;
}

// At every window size the room is drawn as large as its area allows, in a tall window across
// its whole width, and no button, status line or the room overlap or leave the window.
TEST(EditorLayout, ThePlanUsesTheWindowAndNothingOverlaps) {
  FakeHost host;
  const struct {
    int w, h;
  } sizes[] = {{1280, 720}, {1920, 1080}, {800, 600}, {720, 1280}, {1080, 1920}};
  for (int room = 0; room < kRoomCount; ++room) {
    LevelDocument doc = TwoWaiters();
    doc.SetRoom(room);
    EditorSession session(host, doc, "layout");
    for (const auto& size : sizes) {
      const std::string at =
          std::to_string(size.w) + "x" + std::to_string(size.h) + " room " + std::to_string(room);
      session.SetScreen(size.w, size.h);
      const PlanView view = session.View();
      const RoomPrefab& r = kRooms[room];
      const Runtime::Vector2 a = session.FloorToScreen({-r.width / 2 - 0.3, r.depth / 2 + 0.3});
      const Runtime::Vector2 b = session.FloorToScreen({r.width / 2 + 0.3, -r.depth / 2 - 0.3});
      const ScreenRect board{a.x, a.y, b.x - a.x, b.y - a.y};
      const ScreenRect area = session.PlanArea();
      EXPECT_TRUE(Inside(board, size.w, size.h)) << at;
      // The board fills its area's width or its height.
      EXPECT_TRUE(board.w >= area.w - 1 || board.h >= area.h - 1) << at;
      if (size.h > size.w) {
        EXPECT_GE(board.w, 0.9f * static_cast<float>(size.w)) << at;
      }
      std::vector<ScreenRect> parts{board};
      // The status lines come last: the verdict, the message and the keys.
      ASSERT_GE(view.shapes.size(), 3u);
      for (std::size_t i = view.shapes.size() - 3; i < view.shapes.size(); ++i)
        parts.push_back(view.shapes[i].rect);
      EXPECT_EQ(view.shapes[view.shapes.size() - 3].text.rfind("Level: ", 0), 0u) << at;
      for (const PanelButton& button : view.buttons) parts.push_back(button.rect);
      ASSERT_GT(parts.size(), 20u) << at;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(Inside(parts[i], size.w, size.h)) << at << " part " << i;
        for (std::size_t j = i + 1; j < parts.size(); ++j)
          EXPECT_FALSE(Overlap(parts[i], parts[j])) << at << " parts " << i << " and " << j;
      }
    }
  }
}

// The verdict reads whole under the plan at every window size: a long one (a check's whole
// reason) wraps in its box at a readable size instead of shrinking to specks or spilling over
// the message line; one longer than any box is cut at a word with an ellipsis.
TEST(EditorLayout, ALongVerdictFitsItsLineReadably) {
  ImGui::CreateContext();
  std::optional<Runtime::Window::UiPainter> painter(std::in_place);
  ImGui::GetIO().Fonts->Build();
  FakeHost host;
  EditorSession session(host, TwoWaiters(), "layout");
  const std::string reason =
      "reachable, not proven: no collision-free plan found (Blue and Red meet near Blue/Table 2 "
      "on every plan tried); plan 1 lost: Red fell on the way to Table 1 against Blue";
  std::string endless;
  for (int i = 0; i < 12; ++i) endless += reason + "; ";
  const struct { int w, h; } sizes[] = {{1280, 720}, {1920, 1080}, {800, 600}, {720, 1280}};
  for (const std::string& verdict : {reason, endless}) {
    session.SetVerdictLine(verdict);
    for (const auto& size : sizes) {
      const std::string at = std::to_string(size.w) + "x" + std::to_string(size.h) + ", " +
                             std::to_string(verdict.size()) + " characters";
      session.SetScreen(size.w, size.h);
      const PlanView view = session.View();
      ASSERT_GE(view.shapes.size(), 3u);
      const PlanShape& line = view.shapes[view.shapes.size() - 3];
      ASSERT_EQ(line.text.rfind("Level: ", 0), 0u) << at;
      if (verdict == reason)
        EXPECT_EQ(line.text, "Level: " + reason) << at << ": a verdict that fits is kept whole";
      else
        EXPECT_EQ(line.text.substr(line.text.size() - 3), "...") << at;
      EXPECT_GE(painter->FitSize(line.text, line.fontSize, line.rect.w, line.rect.h, 1.0f), 12.0f)
          << at << ": the verdict does not fit its line at 12 px";
    }
  }
  painter.reset();
  ImGui::DestroyContext();
}

}  // namespace layout

}  // namespace
