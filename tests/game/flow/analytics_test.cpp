// Product events: once-per-counter starts, every finish, the echo and the SDK calls.
#include <fstream>

#include "flow_fixture.h"
#include "sdk/flurry_start.h"
#include "sdk/sdk_services.h"

namespace FlowTest {
namespace {

using Brovana::Controllers::Analytics;
using Runtime::Services::Params;

// Both recording SDKs write into one shared journal, so a test can check what each SDK received
// and also the order of calls across the two.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LogEvents is static, and one test below turns it off, so each test has to begin by turning
    // it on again.
    Analytics::LogEvents = true;
    journal = std::make_shared<std::vector<std::string>>();
    sdk->SetJournal(journal);
    social->SetJournal(journal);
    Analytics::SetSdks(sdk, social);
  }
  // Analytics holds its SDKs statically. Passing null goes back to the default ones, so later
  // tests do not report into the recorders of this one.
  void TearDown() override { Analytics::SetSdks(nullptr, nullptr); }

  // The counter starts at 0 and is reported as level_count plus one, while number and loop are
  // reported as given: Session(4, 2, 1) gives level_count 5, level_number 2 and level_loop 1.
  static Brovana::Data::SessionData Session(int counter, int number, int loop) {
    Brovana::Data::SessionData s;
    s.CurrentLevel = counter;
    s.LevelNumber = number;
    s.LevelLoop = loop;
    return s;
  }

  Runtime::ScopedLogCapture log;
  TempDataDir data;
  Runtime::Engine engine;
  Runtime::Services::CallJournal journal;
  std::shared_ptr<Runtime::Services::RecordingAnalytics> sdk =
      std::make_shared<Runtime::Services::RecordingAnalytics>();
  std::shared_ptr<Runtime::Services::RecordingSocialSdk> social =
      std::make_shared<Runtime::Services::RecordingSocialSdk>();
};

TEST_F(AnalyticsTest, LevelStartIsReportedOncePerCounterAndEveryFinishIsReported) {
  // The key must be absent at first, because the stored value is the counter itself and 0 is a
  // real counter. Reading it with -1 as the fallback keeps "never started" apart from "level 0
  // started".
  EXPECT_FALSE(Runtime::Preferences::HasKey("cash_started_level"));
  Analytics::SendLevelStart(Session(0, 1, 1));
  EXPECT_EQ(Runtime::Preferences::GetInt("cash_started_level", -1), 0);

  // Counter 4 lost twice and retried: one start, two finishes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // On the second pass the stored counter is already 4, so no start is sent. A finish has no
    // such check and goes out both times.
    Analytics::SendLevelStart(Session(4, 2, 1));
    Analytics::SendLevelFinish(Session(4, 2, 1), false);
  }
  // The entry is on disk at once: a fresh process does not report the start again.
  Runtime::Preferences::Reload();
  Analytics::SendLevelStart(Session(4, 2, 1));

  std::vector<std::string> names;
  for (const auto& e : sdk->Events()) names.push_back(e.name);
  // The first start belongs to counter 0 and the second to counter 4. The retry and the start
  // after the reload add nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"level_start", "level_start", "level_finish",
                                             "level_finish"}));
  EXPECT_EQ(*sdk->Events()[0].params, (Params{{"level_number", 1},
                                              {"level_name", std::string("level_1")},
                                              {"level_count", 1},
                                              {"level_loop", 1}}));
  // level_name follows level_number and not the counter, so counter 4 is reported as level_2 with
  // a count of 5. Only a finish carries a result.
  EXPECT_EQ(*sdk->Events()[2].params, (Params{{"level_number", 2},
                                              {"level_name", std::string("level_2")},
                                              {"level_count", 5},
                                              {"level_loop", 1},
                                              {"result", std::string("lose")}}));
}

TEST_F(AnalyticsTest, EachEventGoesToBothSdksInOrderAfterItsEcho) {
  Analytics::OnEvent("buy_parameter", Params{{"level", 3}, {"note", std::string("x y")}});
  // The flush comes before the social call, so an event is already flushed when the social SDK
  // fails.
  EXPECT_EQ(*journal, (std::vector<std::string>{"analytics.report:buy_parameter", "analytics.flush",
                                                "social.log:buy_parameter"}));
  ASSERT_EQ(social->AppEvents().size(), 1u);
  EXPECT_FALSE(social->AppEvents()[0].valueToSum.has_value());
  EXPECT_EQ(*social->AppEvents()[0].params, *sdk->Events()[0].params);

  const auto lines = log->Messages(LogChannel::Info);
  ASSERT_EQ(lines.size(), 1u);
  const std::string echo = ">> sendEvent : buy_parameter\n  level : 3\n  note : x y\n";
  // Other text precedes the echo in the message, so just its end is compared. The size check has
  // to come first and has to be an ASSERT, because the unsigned subtraction below would wrap
  // around on a shorter message.
  ASSERT_GE(lines[0].size(), echo.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - echo.size()), echo);
  EXPECT_NE(lines[0].find("[Analytics] : "), std::string::npos);

  // The parameterless form neither echoes nor sends a map.
  journal->clear();
  Analytics::OnEvent("ping");
  // The one line counted here is the echo of the earlier event; "ping" adds none.
  EXPECT_EQ(log->Messages(LogChannel::Info).size(), 1u);
  EXPECT_FALSE(sdk->Events().back().params.has_value());
  EXPECT_FALSE(social->AppEvents().back().params.has_value());
  // The journal was cleared, so these three entries are the report, the flush and the social log
  // of "ping" alone.
  EXPECT_EQ(journal->size(), 3u);
}

TEST_F(AnalyticsTest, WithoutTheEchoEventsAreStillSent) {
  Analytics::LogEvents = false;
  Analytics::SendLevelFinish(Session(0, 1, 1), true);
  EXPECT_TRUE(log->Messages(LogChannel::Info).empty());
  EXPECT_EQ(sdk->Events().size(), 1u);
  EXPECT_EQ(social->AppEvents().size(), 1u);
}

TEST_F(AnalyticsTest, AFailingSdkSkipsTheRestAndPrintsOneLine) {
  sdk->SetThrows(true);
  testing::internal::CaptureStderr();
  // OnEvent catches what an SDK throws, so a reporting failure does not reach the game code that
  // raised the event.
  EXPECT_NO_THROW(Analytics::OnEvent("level_start", Params{{"level_number", 1}}));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(social->AppEvents().empty());
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_NE(out.find("runtime_error"), std::string::npos) << out;
  // The echo was written before sending failed.
  EXPECT_EQ(log->Messages(LogChannel::Info).size(), 1u);

  sdk->SetThrows(false);
  social->SetThrows(true);
  testing::internal::CaptureStderr();
  Analytics::OnEvent("level_start", Params{{"level_number", 1}});
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  // The count covers both calls. The first failed before it flushed; the second flushed and then
  // failed in the social SDK.
  EXPECT_EQ(sdk->FlushCount(), 1);
}

TEST_F(AnalyticsTest, TheDefaultSdksAppendToTheEventLogInTheDataDirectory) {
  Analytics::SetSdks(nullptr, nullptr);
  Analytics::OnEvent("level_finish", Params{{"result", std::string("win")}});
  std::ifstream in(data.path() / "analytics.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One event gives two lines, one for each SDK, in the order in which they are called.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"sdk\":\"analytics\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"sdk\":\"social\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"result\":\"win\""), std::string::npos) << lines[1];
}

// The player's switch and the command line's override both keep the event log untouched, and
// the switch takes effect at the next event.
TEST_F(AnalyticsTest, WithAnalyticsOffNothingReachesTheSdksOrTheEventLog) {
  using Zentrik::Helpers::SdkServices;
  // The recorders would keep events away from the file, so the default SDKs are needed for its
  // absence to mean anything.
  Analytics::SetSdks(nullptr, nullptr);
  auto session = std::make_shared<Runtime::Services::JsonlAnalyticsSession>(data.path());
  SdkServices::SetAnalyticsSession(session);
  const auto file = data.path() / "analytics.jsonl";
  // One round tries each way of reporting: a start, a finish and the FlurryStart component, which
  // needs an engine step to run.
  auto report = [&] {
    Analytics::SendLevelStart(Session(7, 5, 1));
    Analytics::SendLevelFinish(Session(7, 5, 1), false);
    engine.CreateGameObject("Flurry")->AddComponent<FlurryStart>();
    engine.Step();
  };

  Runtime::Preferences::SetInt("isAnalyticsOn", 0);
  report();
  EXPECT_FALSE(std::filesystem::exists(file));

  Runtime::Preferences::SetInt("isAnalyticsOn", 1);
  SdkServices::SetAnalyticsOffForProcess(true);
  // If the first round had stored counter 7, the start would be held back as a repeat and this
  // round would not test the override for it.
  Runtime::Preferences::DeleteKey("cash_started_level");
  report();
  EXPECT_FALSE(std::filesystem::exists(file));
  // The override holds for the whole process, so it has to be cleared before the last check and
  // for the tests that follow.
  SdkServices::SetAnalyticsOffForProcess(false);

  Runtime::Preferences::DeleteKey("isAnalyticsOn");  // absent: on
  Analytics::SendLevelFinish(Session(7, 5, 1), true);
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // The file did not exist before this finish, so the two lines are this one event, written once
  // by each default SDK.
  EXPECT_EQ(lines, 2);
  // SdkServices keeps the session statically, and this one writes to a directory that is removed
  // with the test.
  SdkServices::SetAnalyticsSession(nullptr);
}

}  // namespace
}  // namespace FlowTest
