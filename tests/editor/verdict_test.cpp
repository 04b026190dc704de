// The live verdict: the prover's output read into reachable / proven / naive plan, and the
// checks run in a child process that a change restarts and a budget stops.

#include <gtest/gtest.h>

#include <thread>

#include "editor/level_document.h"
#include "editor/verdict.h"
#include "support/temp_data_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace Brovana::Editor;

// Each case feeds an exit status and the two output streams to the parser under the level name
// "f", so the leading "f: " is dropped from the reasons in the summary. Status alone does not
// settle the verdict: three cases share status 1 yet differ in valid and reachable.
TEST(VerdictOutput, ReadsEachKindOfProof) {
  struct Case {
    int status;
    const char* out;
    const char* err;
    bool valid, reachable, proven, naiveLost;
    const char* summary;
  } cases[] = {
      {0,
       "f: won on plan 1, 3 plans found, clearance 1.40 m, difficulty 7.3, naive plan lost (Blue "
       "fell)\n",
       "", true, true, true, true, "reachable, proven, difficulty 7.3, naive plan loses"},
      {0,
       "f: won on plan 1, 3 plans found, clearance - (one waiter), difficulty 0.9, naive plan "
       "won\n",
       "", true, true, true, false,
       "reachable, proven, difficulty 0.9, naive plan wins (too easy?)"},
      {1, "f: not played, 1 problem (see above)\n",
       "f: Blue/Table 1: the table cannot be reached from the start marker\n", false, false, false,
       false, "not playable: Blue/Table 1: the table cannot be reached from the start marker"},
      {1, "f: unreachable: Blue has no path to Table 2\n",
       "f: unreachable: Blue has no path to Table 2\n", true, false, false, false,
       "not reachable: unreachable: Blue has no path to Table 2"},
      {1, "f: no collision-free plan found (Blue and Red meet)\n", "", true, true, false, false,
       "reachable, not proven: no collision-free plan found (Blue and Red meet)"},
      {137, "", "", false, false, false, false,
       "not playable: the check ended without a verdict (status 137)"},
  };
  // The printed text is the case's own output, which is empty for status 137, so a failure there
  // shows only the values.
  for (const Case& c : cases) {
    const Verdict v = ParseProofOutput("f", c.status, c.out, c.err);
    EXPECT_EQ(v.valid, c.valid) << c.out;
    EXPECT_EQ(v.reachable, c.reachable) << c.out;
    EXPECT_EQ(v.proven, c.proven) << c.out;
    EXPECT_EQ(v.naiveLost, c.naiveLost) << c.out;
    EXPECT_EQ(v.Summary(), c.summary);
  }
}

// Only the table's x varies, so a different argument gives a different level text to request.
LevelDocument OneWaiter(double tableX) {
  LevelDocument doc;
  doc.PlaceMarker(0, {-4, -3});
  doc.PlaceTable(0, {tableX, 0});
  return doc;
}

// Polls about every 10 ms until the runner is idle and returns false once the deadline passes.
// Poll comes before Busy so that a check that has just ended is seen in the same pass.
bool WaitDone(VerdictRunner& runner, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    runner.Poll();
    if (!runner.Busy()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(VerdictRunner, ProvesInAChildRestartsOnAChangeAndKeepsItsBudget) {
  TestSupport::TempDataDir data("editor-verdict");
  VerdictRunner runner(BROVANA_BINARY, BROVANA_ASSETS_DIR, data.path() / "check");
  // With no debounce, the single Poll after a Request already shows "checking...".
  runner.debounce = std::chrono::milliseconds(0);

  // A change while the first check runs: only the second level's verdict comes back.
  runner.Request(OneWaiter(2).ToJson().dump());
  runner.Poll();
  EXPECT_EQ(runner.verdict().Summary(), "checking...");
  // An empty document has no marker or table, so its verdict is invalid, while OneWaiter(2) is
  // proven further down. The invalid result therefore tells the second request's verdict from the
  // first's.
  runner.Request(LevelDocument{}.ToJson().dump());
  ASSERT_TRUE(WaitDone(runner, 60));
  EXPECT_FALSE(runner.verdict().valid) << runner.verdict().line;

  runner.Request(OneWaiter(2).ToJson().dump());
  ASSERT_TRUE(WaitDone(runner, 60));
  EXPECT_TRUE(runner.verdict().proven) << runner.verdict().line;
  EXPECT_EQ(runner.verdict().Summary().rfind("reachable, proven", 0), 0u);

  // A zero budget is spent as soon as time moves on. The first Poll takes up the request; the
  // second is handed a time one second ahead, so the stop does not depend on how fast the child
  // runs.
  runner.budget = std::chrono::seconds(0);
  runner.Request(OneWaiter(3).ToJson().dump());
  runner.Poll();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  runner.Poll(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(runner.verdict().state, Verdict::State::Stopped);
  EXPECT_FALSE(runner.Busy());
}

}  // namespace
