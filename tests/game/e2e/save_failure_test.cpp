// Progress that cannot be written, and the level counter at its limit, in the shipped scene: the
// player sees a notice, play goes on, and the next save moment tries again.

#include <filesystem>

#include "e2e_fixture.h"
#include "game/controllers/save_notice.h"
#include "game/data/save_status.h"
#include "platform/core/ui_elements.h"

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

}  // namespace
}  // namespace GameE2E
