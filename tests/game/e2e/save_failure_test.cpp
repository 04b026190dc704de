// Progress that cannot be written, and the level counter at its limit, in the shipped scene: the
// player sees a notice, play goes on, and the next save moment tries again.

#include <chrono>
#include <filesystem>
#include <fstream>

#include "e2e_fixture.h"
#include "game/controllers/save_notice.h"
#include "game/data/save_status.h"
#include "platform/core/prefs.h"
#include "platform/core/ui_elements.h"
#include "platform/io/files.h"

namespace GameE2E {
namespace {

namespace fs = std::filesystem;

class SaveFailureTest : public GameTest {
 protected:
  void SetUp() override {
    Brovana::Data::SaveStatus::Reset();
    GameTest::SetUp();
  }
  void TearDown() override {
    GameTest::TearDown();
    Brovana::Data::SaveStatus::Reset();
  }
  std::string NoticeText() const {
    auto* notice = engine->FindObjectOfType<Brovana::Controllers::SaveNotice>();
    if (!notice) return "<no notice in the scene>";
    return notice->gameObject()->GetComponent<Runtime::Text>()->text;
  }
  void WinTheLevel() {
    std::vector<Plan> plans = Plans();
    ASSERT_FALSE(plans.empty());
    driver->DrawPlan(plans.front());
    ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  }
  fs::path SaveFile() const { return dataDir.path() / "saves_DataGameState"; }
};

TEST_F(SaveFailureTest, AFailedSaveIsShownLoggedAndRetriedAtTheNextSaveMoment) {
  StartAt(0);
  EXPECT_EQ(NoticeText(), "");
  fs::create_directory(SaveFile());  // a directory where the save goes: every write fails

  WinTheLevel();
  engine->RunFrames(2);
  const std::string expected =
      "Progress could not be saved: cannot write '" + SaveFile().string() + "': not a regular file";
  EXPECT_EQ(NoticeText(), expected);
  EXPECT_EQ(log->Count(Runtime::LogChannel::Error, expected), 1u);
  EXPECT_EQ(Brovana::Data::SaveStatus::FailureCount(), 1);
  EXPECT_TRUE(Controller().ScreenComplete->activeSelf());  // play goes on

  fs::remove(SaveFile());
  ASSERT_TRUE(driver->PressContinue());
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(NoticeText(), expected);  // until a save goes through
  engine->SendApplicationPause(true);
  engine->RunFrames(2);
  EXPECT_EQ(NoticeText(), "");
  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, 1);  // the win the failed save missed is kept
}

TEST_F(SaveFailureTest, ACounterAtItsLimitIsShownWonAndSavedWithoutOverflow) {
  StartAt(Brovana::Data::kMaxCurrentLevel);
  EXPECT_EQ(Controller().TextLevel->text, "Level 2147483647");
  WinTheLevel();
  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, Brovana::Data::kMaxCurrentLevel);
  ASSERT_TRUE(driver->PressContinue());
  ASSERT_TRUE(driver->WaitForDrawing());  // the level loop keeps working at the limit
  EXPECT_EQ(NoticeText(), "");
}

TEST_F(SaveFailureTest, ASavedCounterBeyondTheLimitIsADamagedSave) {
  StartAt(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Controller().GameState->CurrentLevel, 0);
  EXPECT_TRUE(log->Contains(Runtime::LogChannel::Info,
                            "Save of DataGameState is damaged (CurrentLevel 2147483647)"));
}

// A save and a preferences file that cannot be read: the game starts from the beginning with the
// defaults, keeps both files aside, and says so in the window for a while.
TEST_F(SaveFailureTest, ADamagedSaveAndPreferencesFileAreToldAndKeptAside) {
  const std::string damagedPrefs = R"({"crc32": 1, "values": {"isSoundOn": 0}})";
  std::ofstream(SaveFile()) << "not a save at all";
  std::ofstream(dataDir.path() / "preferences.json") << damagedPrefs;
  Runtime::Preferences::Reload();
  StartAt(0);
  EXPECT_EQ(Controller().GameState->CurrentLevel, 0);
  EXPECT_EQ(NoticeText(),
            "Saved progress and preferences were damaged: starting over with defaults (kept as "
            ".damaged files)");
  EXPECT_EQ(Runtime::IO::ReadFile(SaveFile().string() + ".damaged"), "not a save at all");
  EXPECT_EQ(Runtime::IO::ReadFile((dataDir.path() / "preferences.json.damaged").string()),
            damagedPrefs);

  namespace SaveStatus = Brovana::Data::SaveStatus;
  SaveStatus::Reset();  // the save alone
  SaveStatus::ProgressDamaged("saves_DataGameState.damaged");
  Runtime::Preferences::Reload();
  EXPECT_EQ(SaveStatus::Notice(),
            "Saved progress was damaged: starting over (kept as saves_DataGameState.damaged)");
  const auto later = std::chrono::steady_clock::now() + SaveStatus::kDamagedNoticeTime;
  EXPECT_EQ(SaveStatus::Notice(later), "");  // told once, not for the whole session
  fs::create_directory(SaveFile());          // a save failure is shown above it at any time
  WinTheLevel();
  EXPECT_EQ(SaveStatus::Notice(later).rfind("Progress could not be saved: ", 0), 0u);
}

}  // namespace
}  // namespace GameE2E
