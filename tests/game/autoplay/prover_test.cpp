// Level proofs: the levels kept beside the tests get their verdicts, the in-game soft-lock rule
// ends a level whose waiter can never reach its table, and every bundled level is proven with a
// difficulty that rises from block to block.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/autoplay/autoplay.h"
#include "game/autoplay/prover.h"
#include "game/controllers/game_controller.h"
#include "game/game_setup.h"
#include "game/states/soft_lock.h"
#include "game/states/state_moving.h"
#include "platform/components/navigation_components.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/ui_elements.h"
#include "platform/services/analytics.h"
#include "support/temp_data_dir.h"

namespace {

namespace fs = std::filesystem;
using Brovana::Autoplay::LevelProof;
using Brovana::Autoplay::ProveLevel;

// These levels are read from the source tree and not from the asset folder, so the tests that walk
// the bundled levels do not meet the ones that are broken on purpose.
const fs::path kFixtures = fs::path(BROVANA_SOURCE_DIR) / "tests/game/autoplay/levels";

// Joins the summary line, the problems and the failures, so that a test can look for a phrase
// without knowing which of the three holds it, and a failed check shows the full verdict.
std::string AllText(const LevelProof& p) {
  std::string out = p.Line() + "\n";
  for (const auto& s : p.problems) out += s + "\n";
  for (const auto& s : p.failures) out += s + "\n";
  return out;
}

// The file name is relative to kFixtures. It also becomes the name of the test, so two entries
// must not share one.
struct Verdict {
  const char* file;
  bool proven;
  std::vector<const char*> says;  // each must appear in the line or the reasons
};

class LevelProofs : public ::testing::TestWithParam<Verdict> {
 protected:
  Runtime::ScopedLogCapture log_;
};

// Runs once for each Verdict in the list below. The verdict and the phrases are checked
// separately, so a level that fails for the wrong reason is noticed too.
TEST_P(LevelProofs, GiveTheirVerdict) {
  const Verdict& v = GetParam();
  LevelProof proof = ProveLevel(kFixtures / v.file, BROVANA_ASSETS_DIR);
  const std::string text = AllText(proof);
  EXPECT_EQ(proof.Proven(), v.proven) << text;
  for (const char* s : v.says) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// Winning is not enough for a proof: long_route.json is won on plan 1 and still not proven,
// because a route needs more than its line shows.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LevelProofs,
    ::testing::Values(
        Verdict{"swap_corridor.json",
                false,
                {"no collision-free plan found", "Blue on the way to Table 1",
                 "Red on the way to Table 1", "plan 1: Blue fell on the way to Table 1"}},
        Verdict{
            "ring_off_floor.json", false, {"Blue/Table 1: the table's ring", "off the walkable"}},
        Verdict{"empty.json", false, {"no path creator"}},
        Verdict{"long_route.json",
                false,
                {"won on plan 1", "Blue's route to Table 7 needs", "its line shows 250"}},
        Verdict{"six_waiters.json", true, {"won on plan", "naive plan won"}},
        Verdict{"soft_lock.json",
                false,
                {"no plan serves every table", "soft-lock: Gray cannot reach Table 1"}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
      // extension is dropped and other characters become underscores: "swap_corridor.json" gives
      // "swap_corridor".
      std::string name = fs::path(info.param.file).stem().string();
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(LevelProof, ReportsWhatItMeasured) {
  Runtime::ScopedLogCapture log;
  LevelProof p = ProveLevel(kFixtures / "six_waiters.json", BROVANA_ASSETS_DIR);
  ASSERT_TRUE(p.Proven()) << AllText(p);
  EXPECT_EQ(p.waiters, 6);
  EXPECT_EQ(p.tables, 6);
  EXPECT_GE(p.plansFound, 1);
  EXPECT_EQ(p.attempts, 1);
  // Measured in the game: the waiters walk side by side, farther apart than a collision.
  EXPECT_GT(p.clearance, 0.6f);
  // The upper bound rejects a clearance that was never measured, such as a huge starting value,
  // which the lower bound alone would let through.
  EXPECT_LT(p.clearance, 3.0f);
  // Checked together with the next line: naiveLost would also be false if the naive plan had not
  // been played at all.
  EXPECT_TRUE(p.naivePlayed);
  EXPECT_FALSE(p.naiveLost);
  EXPECT_GT(p.difficulty, 0.0);
}

// The game scene with one level file as its only level, the way a player would meet it.
class OneLevelGame : public ::testing::Test {
 protected:
  // Builds the engine and the game around a changed copy of the game scene. The changed scene has
  // to be registered before LoadGame, and the driver is made last, on the loaded game. Call it
  // first in a test, as the other helpers dereference what it creates.
  void Load(const fs::path& level) {
    // The ToolBox is shared by the whole process, so whatever an earlier test left there has to go
    // before the new game is set up.
    Zentrik::Common::ToolBox::Clear();
    Zentrik::Common::ToolSaver::Instance().IsUseCash = false;
    // A fixed seed gives the same random numbers in each run, which the timing checks below rely
    // on.
    Runtime::Random::InitState(1);
    engine = std::make_unique<Runtime::Engine>();
    setup = std::make_unique<Brovana::GameSetup>(
        *engine, BROVANA_ASSETS_DIR,
        Brovana::GameServices{std::make_shared<Runtime::Services::RecordingAnalytics>(),
                              std::make_shared<Runtime::Services::RecordingSocialSdk>()},
        "test scene");
    auto& db = setup->assets();
    // The level lies outside the asset folder or is named by its full path, so it is registered
    // first and the scene refers to it by the returned key.
    std::string key = db.AddExternalFile(level);
    nlohmann::json scene = db.Json(Brovana::GameSetup::kGameScene, "", "");
    // The list with the id "levels" gets the one level, inactive at first, and the other lists
    // under "Levels" are emptied, so no tutorial comes before it.
    for (auto& o : scene["objects"])
      if (o.value("name", "") == "Levels")
        for (auto& list : o["children"])
          list["children"] = list.value("id", "") == "levels"
                                 ? nlohmann::json::array({{{"prefab", key}, {"active", false}}})
                                 : nlohmann::json::array();
    // The name must match the one given to GameSetup above, since that is how the changed scene is
    // found in place of the bundled one.
    db.AddDocument("test scene", scene);
    setup->LoadGame();
    driver = std::make_unique<Brovana::Autoplay::Driver>(*engine);
  }
  // The order is deliberate: the driver refers to the engine and goes first, and the setup is
  // still alive while the engine is destroyed. Left to the members' reverse order, the setup would
  // go before the engine.
  void TearDown() override {
    driver.reset();
    engine.reset();
    setup.reset();
    Zentrik::Common::ToolBox::Clear();
  }
  Brovana::Controllers::GameController& Controller() { return *driver->Controller(); }
  // Passing true includes inactive objects in the search. A missing title gives a readable
  // placeholder, so the comparison fails with a clear message and not with a crash.
  std::string FailTitle() {
    for (auto* text : Controller().ScreenRestart->GetComponentsInChildren<Runtime::Text>(true))
      if (text->gameObject()->GetName() == "Title") return text->text;
    return "<no title>";
  }

  // Declared first, so the folder exists before the engine is made and is removed after the other
  // members are gone.
  TestSupport::TempDataDir data{"brovana-prover"};
  Runtime::ScopedLogCapture log;
  std::unique_ptr<Runtime::Engine> engine;
  std::unique_ptr<Brovana::GameSetup> setup;
  std::unique_ptr<Brovana::Autoplay::Driver> driver;
};

TEST_F(OneLevelGame, AWaiterThatCannotReachItsTableLosesAfterThreeSeconds) {
  Load(kFixtures / "soft_lock.json");
  auto& moving = *Controller().StateMoving;
  // Its authored route ends 4 m from its only table: it walks there and stands.
  ASSERT_TRUE(engine->RunUntil([&] { return moving.IsMoveInput(); }, 600));
  auto* gray = driver->Creators().at(0);
  Runtime::Vector3 last{};
  // Counts frames in a row in which the waiter moved less than 0.1 mm; one real step sets it back
  // to 0. When the level fails, it therefore holds the length of the last standstill, at 60 frames
  // a second.
  int stillFrames = 0;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        Runtime::Vector3 p = gray->Waiter->Agent->transform()->position();
        stillFrames = (p - last).Magnitude() < 1e-4f ? stillFrames + 1 : 0;
        last = p;
        return moving.IsFailed();
      },
      60 * 30));
  // Standing still for 3 s of game time, give or take the frame it stopped in.
  EXPECT_NEAR(stillFrames / 60.0, Brovana::States::kSoftLockSeconds, 0.2);
  // ASSERT, because the next lines dereference the result, which is empty unless a soft lock ended
  // the level.
  ASSERT_TRUE(moving.SoftLocked());
  EXPECT_EQ(moving.SoftLocked()->waiter, "Gray");
  EXPECT_EQ(moving.SoftLocked()->table, "Table 1");
  EXPECT_FALSE(Controller().ScreenRestart->activeInHierarchy());  // a second later
  // The failure is known before the restart screen shows, so the test allows up to 120 more
  // frames, 2 s, for the screen to appear.
  ASSERT_TRUE(
      engine->RunUntil([&] { return Controller().ScreenRestart->activeInHierarchy(); }, 120));
  EXPECT_EQ(FailTitle(), "A table can't be reached");
  EXPECT_FALSE(moving.IsComplete());
}

TEST_F(OneLevelGame, TheSoftLockWaitsUntilEveryOtherWaiterHasFinished) {
  // Gray stands at the end of its short route long before Blue has served its far tables.
  Load(kFixtures / "soft_lock_two.json");
  ASSERT_TRUE(driver->WaitForDrawing());
  auto& nav = Runtime::NavigationSystem::Of(*engine);
  // The naive plan is drawn as it is, without looking for a better one, since the test only needs
  // Blue to be busy for a long time.
  Brovana::Autoplay::Planner planner(nav.mesh(), driver->ReadLevel(), driver->ReadTunables());
  driver->DrawPlan(planner.NaivePlan());
  auto& moving = *Controller().StateMoving;
  Brovana::Entities::EntityPathCreator* blue = driver->Creators().at(1);
  // Stops on a failure as well, so a soft lock that comes too early is caught by the next check
  // and does not run into the time limit.
  ASSERT_TRUE(engine->RunUntil([&] { return blue->AllEndPointsAreComplete() || moving.IsFailed(); },
                               60 * 60));
  ASSERT_FALSE(moving.IsFailed()) << "soft-locked while Blue was still serving";
  const double finished = engine->time().time;
  ASSERT_TRUE(engine->RunUntil([&] { return moving.IsFailed(); }, 60 * 10));
  // The countdown must start when Blue finishes. Had it started when Gray stopped, the level would
  // have failed long before or right at this moment.
  EXPECT_NEAR(engine->time().time - finished, Brovana::States::kSoftLockSeconds, 0.1);
  ASSERT_TRUE(moving.SoftLocked());
  EXPECT_EQ(moving.SoftLocked()->waiter, "Gray");
}

TEST_F(OneLevelGame, AWaiterStillWalkingIsNotSoftLockedWhileAnotherWorks) {
  // Six waiters finish at different times; none stands still for long while others walk.
  Load(kFixtures / "six_waiters.json");
  Brovana::Autoplay::AutoplayOptions options;
  // A soft lock loses the level, so a win shows that none was declared while waiters finished one
  // after another.
  Brovana::Autoplay::LevelResult r = driver->PlayLevel(options);
  EXPECT_TRUE(r.won);
}

TEST_F(OneLevelGame, ALevelWithItsOwnRoomReplacesTheDefaultRoom) {
  Load(fs::path(BROVANA_ASSETS_DIR) / "levels/level_36.json");
  ASSERT_TRUE(driver->WaitForDrawing());
  std::vector<Runtime::NavMeshFloor*> floors = engine->FindObjectsOfType<Runtime::NavMeshFloor>();
  // Exactly one floor means the level's room took the place of the default one; with both present
  // there would be two.
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_EQ(floors[0]->Size.x, 15.0f);
  EXPECT_EQ(floors[0]->Size.y, 10.0f);
  // The mesh reaches the larger room's corners, which the default room does not have.
  auto& nav = Runtime::NavigationSystem::Of(*engine);
  // A 15 by 10 m floor centred on the origin reaches x = 7.5 and z = 5, so this point lies half a
  // metre inside both edges.
  EXPECT_TRUE(nav.mesh()->IsOnMesh({7.0f, 0, 4.5f}, 0.2f));
}

// ---------------------------------------------------------------- the bundled levels

struct Bundled {
  std::vector<fs::path> tutorials, ordinary;
};

// Reads the levels from the game scene and not from the folder, because the order in the scene's
// lists is what the difficulty blocks are counted by.
Bundled BundledLevels() {
  Bundled out;
  std::ifstream in(fs::path(BROVANA_ASSETS_DIR) / "scenes/game.json");
  nlohmann::json scene = nlohmann::json::parse(in);
  // A lambda cannot call itself by name, so it receives itself as an argument. The return type is
  // spelled out because it could not be deduced in time for the recursive calls.
  auto visit = [&](auto& self, const nlohmann::json& j) -> void {
    if (j.is_object()) {
      std::string id = j.value("id", "");
      if ((id == "tutorials" || id == "levels") && j.contains("children"))
        for (const auto& c : j["children"])
          (id == "tutorials" ? out.tutorials : out.ordinary)
              .push_back(fs::path(BROVANA_ASSETS_DIR) / c.at("prefab").get<std::string>());
      for (const auto& [k, v] : j.items()) self(self, v);
    } else if (j.is_array()) {
      for (const auto& v : j) self(self, v);
    }
  };
  visit(visit, scene);
  return out;
}

TEST(LevelRamp, BundledLevelsAreProvenAndGrowHarderBlockByBlock) {
  Runtime::ScopedLogCapture log;
  const Bundled levels = BundledLevels();
  ASSERT_EQ(levels.tutorials.size(), 3u);
  for (const fs::path& f : levels.tutorials) {
    LevelProof p = ProveLevel(f, BROVANA_ASSETS_DIR);
    EXPECT_TRUE(p.Proven()) << AllText(p);
  }
  // Sum and number of levels are kept per block, as the last block may hold fewer than ten and
  // only averages can then be compared.
  std::vector<double> blockSum, blockCount;
  for (std::size_t i = 0; i < levels.ordinary.size(); ++i) {
    LevelProof p = ProveLevel(levels.ordinary[i], BROVANA_ASSETS_DIR);
    EXPECT_TRUE(p.Proven()) << "ordinary level " << i + 1 << ": " << AllText(p);
    // From the eleventh level on, drawing straight to the tables is never enough.
    if (i >= 10) {
      EXPECT_TRUE(p.naiveLost) << "ordinary level " << i + 1 << ": " << AllText(p);
    }
    // Ten levels form a block: indices 0 to 9 fall into block 0, 10 to 19 into block 1. The
    // vectors grow when a new block begins, and resize fills the new entries with zero.
    const std::size_t block = i / 10;
    if (blockSum.size() <= block) blockSum.resize(block + 1), blockCount.resize(block + 1);
    blockSum[block] += p.difficulty;
    blockCount[block] += 1;
  }
  // Starts at the second block, which has one before it to compare with. The average must rise
  // strictly; equal averages fail.
  for (std::size_t b = 1; b < blockSum.size(); ++b)
    EXPECT_GT(blockSum[b] / blockCount[b], blockSum[b - 1] / blockCount[b - 1])
        << "block " << b + 1 << " is not harder on average than block " << b;
}

}  // namespace
