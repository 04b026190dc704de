// Which progress record a scene plays with, and when it is saved.
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "flow_fixture.h"
#include "platform/io/files.h"

namespace FlowTest {
namespace {

using Brovana::Data::DataGameState;
using Zentrik::Common::ToolSaver;

// Each scene test prepares settings, configured records or a save file, calls Load, and then
// checks the record the controller plays with. A readable save comes first, otherwise the debug or
// initial record of the loaded config clone is taken, depending on a setting. Sending a pause
// stamps that record and, with saving on, writes it to the path that ReadSave reads back. What a
// test sets must be in place before Load, since the choice is made there. The last test needs no
// scene and checks colour lookup and price arithmetic on plain config objects.
class PersistenceTest : public FlowFixture {
 protected:
  void SetUp() override {
    FlowFixture::SetUp();
    desc.tutorials = -1;
    desc.ordinary = 3;
    // The two records carry different counters, so a bare number tells which was picked: 1 is the
    // initial record, 2 the debug one.
    configMain->InitGameState->CurrentLevel = 1;
    configMain->DebugGameState->CurrentLevel = 2;
  }
  // Goes through the real saver, so the file has the current format and checksum even when the
  // counter is out of range. Call it before Load. The 77 in Money shows that the rest of the
  // record came from the file too.
  void WriteSave(int currentLevel) {
    DataGameState saved;
    saved.CurrentLevel = currentLevel;
    saved.Money = 77;
    ToolSaver::Instance().Save(settings->PathSaves, saved);
  }
  std::shared_ptr<DataGameState> ReadSave() {
    return ToolSaver::Instance().Load<DataGameState>(settings->PathSaves);
  }
};

TEST_F(PersistenceTest, WithoutASaveTheConfiguredRecordIsTakenByReference) {
  for (bool debug : {false, true}) {
    settings->IsDebugGameState = debug;
    Load();
    auto* main = ToolBox::Get<Brovana::Configs::ConfigMain>();
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main, configMain.get());
    DataGameState* expected = debug ? main->DebugGameState.get() : main->InitGameState.get();
    // Addresses are compared because a copy would hold the same counter and still lose later
    // changes.
    EXPECT_EQ(&Progress(), expected);
    EXPECT_EQ(Controller()->GameState.get(), expected);
    EXPECT_EQ(Session().CurrentLevel, debug ? 2 : 1);
    // Progress changes the clone, never the authored asset.
    Progress().CurrentLevel += 5;
    // In the first round the clone goes from 1 to 6, in the second from 2 to 7, while the authored
    // counters stay put.
    EXPECT_EQ(configMain->InitGameState->CurrentLevel, 1);
    EXPECT_EQ(configMain->DebugGameState->CurrentLevel, 2);
  }
}

TEST_F(PersistenceTest, ASaveWinsOverTheDebugRecord) {
  settings->IsDebugGameState = true;
  WriteSave(7);
  Load();
  EXPECT_EQ(Progress().CurrentLevel, 7);
  EXPECT_EQ(Progress().Money, 77);
}

// A save as an earlier build wrote it (level 2 reached, closed at a fixed moment): the format
// and its checksum must stay readable.
TEST_F(PersistenceTest, ASaveWrittenByAnEarlierBuildStillLoads) {
  // Fixed bytes instead of a fresh Save: if writer and reader changed together, a round trip would
  // still pass, but this text would not load.
  const std::string hex =
      "5a53523101001a0042726f76616e612e446174612e4461746147616d6553746174657b000000f3fc48d1a871"
      "417070436c6f7365644461746554696d651b08df6130ef5cb5866c43757272656e744c6576656c0271437572"
      "72656e744d6f6e65794c6576656c006c4861726443757272656e6379006b4c6173744c6576656c5570006e4c"
      "6576656c506172616d7465723100654d6f6e6579006a546f74616c4d6f6e657900";
  std::string bytes;
  // Two hex digits make one byte, so "5a" becomes 90. The text must have an even length, or the
  // last digit would be read as a byte of its own.
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::filesystem::create_directories(std::filesystem::path(SavePath()).parent_path());
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before
  // ReadSave opens the file.
  std::ofstream(SavePath(), std::ios::binary) << bytes;
  auto saved = ReadSave();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->CurrentLevel, 2);
  EXPECT_EQ(saved->AppClosedDateTime.ticks, 0x08df6130ef5cb586);
  Load();
  EXPECT_EQ(Progress().CurrentLevel, 2);
}

TEST_F(PersistenceTest, PausingLogsAndSavesResumingOnlyLogs) {
  Load();
  // Drops the messages of loading, so the checks below see what the pause calls log.
  log->Clear();
  engine.SendApplicationPause(false);
  EXPECT_TRUE(log->Contains(LogChannel::Info, "OnApplicationPause False"));
  EXPECT_FALSE(std::filesystem::exists(SavePath()));
  EXPECT_EQ(Progress().AppClosedDateTime, Runtime::DateTime::MinValue());

  // 4 differs from the configured 1, so the file must hold the progress at the time of the pause.
  Progress().CurrentLevel = 4;
  // Taken before the pause, this is a lower bound for the stamp and needs no fixed clock.
  const Runtime::DateTime before = Runtime::DateTime::Now();
  engine.SendApplicationPause(true);
  EXPECT_TRUE(log->Contains(LogChannel::Info, "OnApplicationPause True"));
  auto saved = ReadSave();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->CurrentLevel, 4);
  EXPECT_GE(saved->AppClosedDateTime, before);
  EXPECT_EQ(saved->AppClosedDateTime, Progress().AppClosedDateTime);
}

TEST_F(PersistenceTest, WithSavingOffThePauseStampsTheRecordButWritesNothing) {
  settings->IsSaveGame = false;
  Load();
  engine.SendApplicationPause(true);
  EXPECT_FALSE(std::filesystem::exists(SavePath()));
  // The stamp goes into the record in memory even though no file is written.
  EXPECT_NE(Progress().AppClosedDateTime, Runtime::DateTime::MinValue());
}

TEST_F(PersistenceTest, ASaveWithANegativeCounterIsReplacedByTheConfiguredRecord) {
  WriteSave(-3);
  Load();
  EXPECT_EQ(log->Count(LogChannel::Info,
                       "Save of DataGameState is damaged (CurrentLevel -3); starting from the "
                       "configured record"),
            1u);
  EXPECT_EQ(Progress().CurrentLevel, 1);
  EXPECT_EQ(Session().Level.get(), ordinaryLevels[1]->transform());
  // The pause saves the replacement record, so the file no longer holds -3 but the configured 1.
  engine.SendApplicationPause(true);
  auto saved = ReadSave();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->CurrentLevel, 1);
}

// A save that cannot be played on (its bytes damaged, or a counter out of range) is set aside
// with its bytes as they were, so the next save does not overwrite the only copy.
TEST_F(PersistenceTest, ADamagedSaveIsSetAsideBeforeTheNextSaveWritesANewOne) {
  WriteSave(-3);
  std::string damagedBytes = *Runtime::IO::ReadFile(SavePath());
  // XOR with a non-zero value is certain to change the byte, whatever it was, and the length stays
  // the same.
  damagedBytes[damagedBytes.size() / 2] ^= 0x5a;
  // Both texts are copied into the list before the first round, while the file still holds the
  // negative save. The rounds may therefore rewrite it freely.
  for (const std::string& bad : {*Runtime::IO::ReadFile(SavePath()), damagedBytes}) {
    SCOPED_TRACE(bad == damagedBytes ? "damaged bytes" : "negative counter");
    // Without this the second round could find the first round's copy. Removing a file that is not
    // there is no error.
    std::filesystem::remove(SavePath() + ".damaged");
    std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << bad;
    log->Clear();
    Load();
    EXPECT_EQ(Progress().CurrentLevel, 1);
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    EXPECT_EQ(Runtime::IO::ReadFile(SavePath() + ".damaged"), bad);
    EXPECT_EQ(log->Count(LogChannel::Warning, "progress save " + SavePath() +
                                                  " is damaged; set aside as "
                                                  "saves_DataGameState.damaged"),
              1u);
    // The new save goes to the normal path and reads back, while the set-aside copy keeps its
    // bytes.
    engine.SendApplicationPause(true);
    ASSERT_NE(ReadSave(), nullptr);
    EXPECT_EQ(Runtime::IO::ReadFile(SavePath() + ".damaged"), bad);
  }
}

TEST_F(PersistenceTest, ANegativeConfiguredCounterShowsNoLevel) {
  // Here the configured record itself is out of range, so there is no better one to fall back on:
  // no level is chosen and the loading screen stays up.
  configMain->InitGameState->CurrentLevel = -1;
  Load();
  EXPECT_TRUE(log->Contains(LogChannel::Error, "No level for the negative level counter -1"));
  EXPECT_EQ(Session().Level.get(), nullptr);
  EXPECT_TRUE(screenLoading->activeSelf());
}

TEST_F(PersistenceTest, TimeFromLastSessionCountsWholeSecondsFromAMinuteOn) {
  Load();
  struct Case {
    // A negative value puts the closing time in the future, as after the clock was set back; the
    // expected result is then 0, not a negative time.
    double secondsAgo;
    std::int32_t expected;
  };
  // Now() is read again inside, a little later: cases stay clear of the next whole second.
  for (const Case& c :
       {Case{0, 0}, Case{59.5, 0}, Case{60.0, 60}, Case{3600.25, 3600}, Case{-120, 0}}) {
    Progress().AppClosedDateTime = Runtime::DateTime::Now().AddSeconds(-c.secondsAgo);
    EXPECT_EQ(Controller()->TimeFromLastSessionInSeconds(), c.expected) << c.secondsAgo;
  }
  // A record never saved dates from the year 1, more seconds than 32 bits hold.
  Progress().AppClosedDateTime = Runtime::DateTime::MinValue();
  // The count stops at the largest 32-bit value instead of wrapping round to a negative one.
  EXPECT_EQ(Controller()->TimeFromLastSessionInSeconds(), std::numeric_limits<std::int32_t>::max());
}

TEST_F(PersistenceTest, ClearSavesDeletesTheBinarySaveOnly) {
  WriteSave(3);
  ToolSaver::Instance().SaveToJson(settings->PathSaves, DataGameState{});
  WriteSave(3);
  settings->ClearSaves();
  EXPECT_FALSE(std::filesystem::exists(SavePath()));
  EXPECT_TRUE(std::filesystem::exists(ToolSaver::JsonPathFor<DataGameState>(settings->PathSaves)));
  EXPECT_TRUE(log->Contains(LogChannel::Info, "DONE!"));
}

TEST(GameConfigTest, ColoursAndPrices) {
  Brovana::Configs::GameSettings settings;
  Brovana::Configs::ConfigColor red, secondRed, green;
  red.Type = secondRed.Type = Brovana::Configs::ColorType::RED;
  red.FXColor = {1, 0, 0, 1};
  green.Type = Brovana::Configs::ColorType::GREEN;
  // The list holds copies, so the lookup must return a pointer into it. Red stands at index 1 and
  // again at 2, and the first match wins.
  settings.PathColors = {green, red, secondRed};
  EXPECT_EQ(settings.GetPathColor(Brovana::Configs::ColorType::RED), &settings.PathColors[1]);
  EXPECT_EQ(settings.GetPathColor(Brovana::Configs::ColorType::BLUE), nullptr);

  Brovana::Configs::ConfigMain main;
  main.BasePriceParameter1 = 3;
  main.PriceStepParameter1 = 0.5f;
  EXPECT_EQ(main.GetParameter1Price(1), 4);  // 4.5 truncated
  main.BasePriceParameter1 = 100;
  // The price grows linearly from the base: 100 * (1 + 0.5 * 3) = 250, where compounding the step
  // would give 337.5.
  EXPECT_EQ(main.GetParameter1Price(3), 250);
  EXPECT_EQ(main.GetParameter1Price(0), 100);
  EXPECT_EQ(main.GetParameter1Val(0), 1);
}

}  // namespace
}  // namespace FlowTest
