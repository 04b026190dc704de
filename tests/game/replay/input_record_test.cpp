// Input records: the file format's checks, and replays that end in the recorded state.

#include <gtest/gtest.h>

#include <fstream>

#include "../e2e/e2e_fixture.h"
#include "game/replay/input_record.h"

namespace GameE2E {
namespace {

using Brovana::Replay::InputRecord;
using Brovana::Replay::ParseRecord;
using Brovana::Replay::RecordError;

// Checks input records at two levels: their text is parsed, written and rejected without a game,
// and whole runs are replayed in a fresh engine and compared by state hash. The format tests start
// from this valid text and change one place at a time. The replay tests take a record from a live
// run or from a file, and Replay rebuilds the game around it. The text has two events in frame 2
// and one in the last frame, 10, so both are accepted.
const char* kGood = R"({"format": "brovana-input-record", "version": 1, "seed": 7, "level": 3,
  "width": 800, "height": 600, "frames": 10, "events": [
  [1, "down", 0, 10.5, 20], [2, "move", 0, 11, 21], [2, "keydown", 32], [3, "size", 640, 480],
  [10, "up", 0, 12, 22]]})";

// Replaces the first match only. A missing match throws, so a case whose pattern no longer fits
// cannot pass on as the unchanged good text.
std::string With(const std::string& from, const std::string& to) {
  std::string s = kGood;
  const auto at = s.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return s.replace(at, from.size(), to);
}

TEST(InputRecordFormat, ARecordSurvivesItsOwnText) {
  const InputRecord r = ParseRecord(kGood);
  EXPECT_EQ(r.seed, 7u);
  EXPECT_EQ(r.level, 3);
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[2].event.type, Runtime::InputEventType::KeyDown);
  EXPECT_EQ(r.events[2].event.key, Runtime::kKeySpace);
  EXPECT_TRUE(r.events[3].resize);
  const InputRecord again = ParseRecord(Brovana::Replay::ToJson(r));
  // The loop indexes both lists, so a differing size has to end the test here.
  ASSERT_EQ(again.events.size(), r.events.size());
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    EXPECT_EQ(again.events[i].frame, r.events[i].frame);
    EXPECT_EQ(again.events[i].event.type, r.events[i].event.type);
    EXPECT_EQ(again.events[i].event.position, r.events[i].event.position);
  }
  // Comparing the texts also covers written fields that the loop leaves out, such as keys and
  // window sizes.
  EXPECT_EQ(Brovana::Replay::ToJson(again), Brovana::Replay::ToJson(r));
}

TEST(InputRecordFormat, DamagedOrForeignRecordsGiveOneClearReason) {
  const std::string good = kGood;
  // Each reason is a part of the expected message. Events are counted from 1 there: with 2 frames,
  // the first event past the end is the fourth, the resize in frame 3.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "broken JSON"},
      {good.substr(0, good.size() / 2), "broken JSON"},
      {"[1, 2, 3]", "no JSON object"},
      {R"({"format": "something-else", "version": 1})", "foreign"},
      {R"({"version": 1})", "foreign"},
      {With("\"version\": 1", "\"version\": 2"), "version 2 is not supported"},
      {With("\"version\": 1", "\"version\": \"1\""), "version is not a whole number"},
      {With("\"seed\": 7", "\"seed\": -1"), "seed"},
      {With("\"width\": 800", "\"width\": 0"), "width"},
      {With("\"frames\": 10", "\"frames\": 99999999999999"), "frame count"},
      {With("\"frames\": 10", "\"frames\": 2"), "event 4: the frame"},
      {With("[2, \"move\"", "[0, \"move\""), "event 2: the frame"},
      {With("[3, \"size\"", "[1, \"size\""), "frames go backwards"},
      {With("\"move\"", "\"teleport\""), "unknown kind"},
      {With("10.5, 20]", "1e300, 20]"), "x is out of range"},
      {With("[1, \"down\", 0,", "[1, \"down\", 99,"), "pointer"},
      {With("[1, \"down\", 0, 10.5, 20]", "[1, \"down\", 0, 10.5]"), "pointer event is"},
      {With("[2, \"keydown\", 32]", "[2, \"keydown\", \"space\"]"), "key is not"},
      {With("[2, \"keydown\", 32]", "\"keydown\""), "is not [frame, kind"},
      {With("\"events\": [", "\"stateHash\": \"xyz\", \"events\": ["), "state hash"},
      {With(", \"events\": [", ", \"evnts\": ["), "\"events\" is missing"},
  };
  for (const auto& c : cases) {
    try {
      ParseRecord(c.text);
      // Reached only when the parser took the text without throwing. An exception of another type
      // is not caught here and fails the test as well.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RecordError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << "wanted \"" << c.reason << "\", got \"" << e.what() << "\"";
    }
  }
}

class ReplayTest : public GameTest {
 protected:
  // A fresh game from the record's start, its events fed at their frames; the final hash.
  std::uint64_t Replay(const InputRecord& record) {
    // Rebuilds the fixture by hand, which replaces the engine. Whatever is bound to the old one,
    // such as a recorder, must be gone before, and its hash must already be taken.
    TearDown();
    SetUp();
    // Seed and starting save must be set before LoadGame, as they decide how the run begins.
    Runtime::Random::InitState(record.seed);
    Brovana::Data::DataGameState start;
    start.CurrentLevel = record.level;
    Zentrik::Common::ToolSaver::Instance().Save("/saves", start);
    // Attached before loading, as the recorder was, so that event frames count from the same
    // point. It has to live until the frames have run.
    Brovana::Replay::Player player(*engine, record);
    setup->LoadGame();
    engine->RunFrames(static_cast<int>(record.frames));
    return Brovana::Replay::StateHash(*engine);
  }
};

TEST_F(ReplayTest, ARecordedRunReplaysToTheSameStateAndAnotherRunDoesNot) {
  // An optional, so that the recorder can be destroyed in the middle of the test, before Replay
  // tears its engine down.
  std::optional<Brovana::Replay::Recorder> recorder(std::in_place, *engine);
  StartAt(kTutorials);
  driver->DrawPlan(Plans().front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  // The press is part of the record too, so the replay has to get past the win and into the next
  // level.
  ASSERT_TRUE(driver->PressContinue());
  engine->RunFrames(30);
  InputRecord record = recorder->record();
  // The starting level is filled in by the test; Replay writes it into the save from which the
  // game begins.
  record.level = kTutorials;
  recorder.reset();
  const std::uint64_t recorded = Brovana::Replay::StateHash(*engine);

  EXPECT_EQ(Replay(record), recorded);
  // Equal hashes alone would not show that the win was replayed; the raised counter does.
  EXPECT_EQ(Controller().GameState->CurrentLevel, kTutorials + 1);

  // The same events from another level end elsewhere.
  record.level = kTutorials + 1;
  // Guards the hash itself: one that ignored the state would pass the comparison above but fail
  // here.
  EXPECT_NE(Replay(record), recorded);
}

// A deliberate change of what a recorded run does (simulation, navigation, drawing, the camera,
// the screens' buttons, the first tutorial) changes this hash, or makes the recorded drags miss.
// Then record the file anew and pin its hash here:
//   brovana play --headless --autoplay --levels 1 --data-dir "$(mktemp -d)"
//     --record tests/game/replay/data/first_tutorial.json   (one command line)
TEST_F(ReplayTest, ThePinnedRecordReplaysToItsPinnedHash) {
  const InputRecord record = Brovana::Replay::LoadRecord(
      std::filesystem::path(BROVANA_SOURCE_DIR) / "tests/game/replay/data/first_tutorial.json");
  // The hash stands both in the file and here, so a newly recorded file fails until this line is
  // changed along with it.
  EXPECT_EQ(record.stateHash, "26ca57aee7dd0d5e");
  EXPECT_EQ(Brovana::Replay::HashText(Replay(record)), record.stateHash);
  // If the hash differs, this tells whether the recorded drags still won the level or missed.
  EXPECT_EQ(Controller().GameState->CurrentLevel, 1) << "the first tutorial won";
}

}  // namespace
}  // namespace GameE2E
