/*
 * Exercises the analytics, social and session back ends in two forms: those that append JSON lines
 * to a file and those that record calls in memory. The file tests write into a temporary folder
 * under a fixed clock and read the result back through Lines. The social life-cycle tests drive
 * initialisation by hand, where Initialize queues a completion and a later Pump runs it. The last
 * test follows an API key through a session start and searches the folder for traces of it.
 */
#include "platform/services/analytics.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/io/files.h"

namespace fs = std::filesystem;
using namespace Runtime::Services;
using Json = nlohmann::ordered_json;

namespace {

// Gives each test a new folder and a clock that stands still, so line counts and timestamps can be
// compared exactly.
class AnalyticsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
    // path may be copied into dir_ only after the call. If it fails, the assertion leaves SetUp
    // and the test body is not run.
    std::string tmpl = (fs::temp_directory_path() / "brovana-analytics-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Parses each line on its own, so a record broken over two lines makes parse throw and fails the
  // test. A file that cannot be read counts as no lines.
  std::vector<Json> Lines() const {
    std::vector<Json> out;
    auto text = Runtime::IO::ReadFile(dir_ / "analytics.jsonl");
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    // getline also accepts a last line with no newline, so the ending is checked separately.
    // Without it the next record would be appended to the same line.
    EXPECT_EQ(text->back(), '\n');
    return out;
  }
  // ordered_json keeps keys in the order they were parsed, so comparing this list also checks the
  // order in the file.
  static std::vector<std::string> Keys(const Json& obj) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj.items()) keys.push_back(k);
    return keys;
  }
  fs::path dir_;
  // 2024-05-01T12:34:56.789Z
  WallClock clock_ = [] {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1714566896789));
  };
};

const Params kFinish = {{"level_number", 7},
                        {"level_name", std::string("level_7")},
                        {"level_count", 8},
                        {"level_loop", 0},
                        {"result", std::string("lose")}};

}  // namespace

TEST_F(AnalyticsFiles, EventLinesKeepParameterOrderAndTypes) {
  // Both writers append to the same file, so its lines follow the order of the calls: analytics,
  // social, analytics, social.
  JsonlAnalytics analytics(dir_, clock_);
  JsonlSocialSdk social(dir_, clock_);
  analytics.ReportEvent("level_finish", kFinish);
  analytics.Flush();
  social.LogAppEvent("level_finish", std::nullopt, &kFinish);
  analytics.ReportEvent("bare");
  social.LogAppEvent("bare", 2.5f, nullptr);

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i : {0u, 1u}) {
    const Json& l = lines[i];
    EXPECT_EQ(Keys(l), (std::vector<std::string>{"sdk", "event", "parameters", "time"}));
    EXPECT_EQ(l["sdk"], i == 0 ? "analytics" : "social");
    EXPECT_EQ(l["event"], "level_finish");
    EXPECT_EQ(l["time"], "2024-05-01T12:34:56.789Z");
    EXPECT_EQ(Keys(l["parameters"]),
              (std::vector<std::string>{"level_number", "level_name", "level_count", "level_loop",
                                        "result"}));
    EXPECT_EQ(l["parameters"]["level_number"], 7);
    EXPECT_TRUE(l["parameters"]["level_number"].is_number_integer());
    EXPECT_EQ(l["parameters"]["level_name"], "level_7");
  }
  EXPECT_EQ(lines[2]["parameters"], Json::object());
  // value_to_sum is written only when a value is passed; the nullopt call above has no such key.
  // Null parameters still give an empty object, so readers find the key on each of these lines.
  EXPECT_EQ(Keys(lines[3]),
            (std::vector<std::string>{"sdk", "event", "parameters", "value_to_sum", "time"}));
  EXPECT_EQ(lines[3]["parameters"], Json::object());
  EXPECT_EQ(lines[3]["value_to_sum"], 2.5);
}

TEST_F(AnalyticsFiles, OddTextStillGivesOneValidLineAndMissingFolderThrows) {
  JsonlAnalytics analytics(dir_, clock_);
  // The line break in the name has to be escaped or the record would split in two. The bytes ff fe
  // are not valid UTF-8, which the JSON library's dump rejects by default, so the writer has to
  // deal with them.
  analytics.ReportEvent("quote\"new\nline", {{"bad", std::string("\xff\xfe")}, {"n", -1}});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "quote\"new\nline");
  EXPECT_EQ(lines[0]["parameters"]["n"], -1);

  // Construction succeeds even though the folder does not exist; the error comes with the first
  // write, and the folder is not created on demand.
  JsonlAnalytics nowhere(dir_ / "missing", clock_);
  EXPECT_THROW(nowhere.ReportEvent("x"), Runtime::IO::IOError);
  JsonlSocialSdk socialNowhere(dir_ / "missing", clock_);
  EXPECT_THROW(socialNowhere.LogAppEvent("x", std::nullopt, nullptr), Runtime::IO::IOError);
}

TEST(AnalyticsText, TimestampsAndParamText) {
  using namespace std::chrono;
  EXPECT_EQ(Iso8601Utc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // Times before 1970 must round down to the second: -500 ms is second -1 plus 500 ms. Rounding
  // towards zero would leave second 0 with a negative fraction.
  EXPECT_EQ(Iso8601Utc(system_clock::time_point(milliseconds(-500))), "1969-12-31T23:59:59.500Z");
  // A leap day in a century year, with 7 ms to show that the fraction is padded to three digits.
  EXPECT_EQ(Iso8601Utc(system_clock::time_point(milliseconds(951782400007))),
            "2000-02-29T00:00:00.007Z");
  EXPECT_EQ(ParamText(-42), "-42");
  EXPECT_EQ(ParamText(std::string("level_3")), "level_3");
}

// ---- social SDK life cycle ---------------------------------------------------------------

TEST(SocialSdk, InitialiseCompletesOnTheNextPumpOnce) {
  RecordingSocialSdk sdk;
  int completions = 0;
  sdk.Initialize([&] { ++completions; });
  EXPECT_FALSE(sdk.IsInitialized());
  EXPECT_TRUE(sdk.IsInitializePending());
  EXPECT_EQ(completions, 0);
  sdk.Pump();
  EXPECT_TRUE(sdk.IsInitialized());
  EXPECT_EQ(completions, 1);
  sdk.Pump();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(sdk.InitializeCount(), 1);
  // An empty completion is refused at once, not when a later Pump would try to call it.
  EXPECT_THROW(sdk.Initialize({}), std::invalid_argument);
}

TEST(SocialSdk, FailedInitialiseRunsTheCallbackAndCanBeRetried) {
  RecordingSocialSdk sdk;
  sdk.SetInitFails(true);
  // Starts as true so that the false seen after Pump can only have come from the callback.
  bool initialisedInCallback = true;
  sdk.Initialize([&] { initialisedInCallback = sdk.IsInitialized(); });
  sdk.Pump();
  EXPECT_FALSE(initialisedInCallback);
  EXPECT_FALSE(sdk.IsInitialized());

  sdk.SetInitFails(false);
  sdk.Initialize([&] { initialisedInCallback = sdk.IsInitialized(); });
  sdk.Pump();
  EXPECT_TRUE(initialisedInCallback);
}

TEST(SocialSdk, InitialiseFromACompletionWaitsForTheFollowingPump) {
  RecordingSocialSdk sdk;
  std::vector<int> order;
  sdk.Initialize([&] {
    order.push_back(1);
    // Queued while Pump is running. Pump must leave it for the next call, or a completion that
    // initialises again each time would keep one Pump going forever.
    sdk.Initialize([&] { order.push_back(2); });
  });
  sdk.Pump();
  EXPECT_EQ(order, (std::vector<int>{1}));
  sdk.Pump();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SocialSdk, ThrowingCompletionKeepsTheRestForTheNextPump) {
  RecordingSocialSdk sdk;
  int later = 0;
  sdk.Initialize([] { throw std::runtime_error("boom"); });
  sdk.Initialize([&] { ++later; });
  // The exception leaves Pump before the second completion runs. The one that threw is not kept,
  // since the next Pump reaches the second without throwing again.
  EXPECT_THROW(sdk.Pump(), std::runtime_error);
  EXPECT_EQ(later, 0);
  sdk.Pump();
  EXPECT_EQ(later, 1);
}

TEST(SocialSdk, OwnScreenDrivesTheVisibilityCallback) {
  JsonlSocialSdk sdk(fs::temp_directory_path());  // life cycle only; nothing is written
  sdk.ShowOwnScreen();                            // no callback yet: nothing happens
  std::vector<bool> shown;
  // The flag tells whether the game is visible, so showing the SDK's own screen reports false and
  // hiding it reports true.
  sdk.Initialize([] {}, [&](bool isGameShown) { shown.push_back(isGameShown); });
  sdk.ShowOwnScreen();
  sdk.HideOwnScreen();
  // A later initialise without a visibility callback keeps the one given before.
  sdk.Initialize([] {});
  sdk.ShowOwnScreen();
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
}

TEST(SocialSdk, RecordingCountsActivationsAndKeepsCallOrder) {
  // Both recorders share this one list, which is what makes the order of calls between them
  // visible; their separate event lists could not show it.
  auto journal = std::make_shared<std::vector<std::string>>();
  RecordingAnalytics analytics;
  RecordingSocialSdk social;
  analytics.SetJournal(journal);
  social.SetJournal(journal);

  social.ActivateApp();
  social.ActivateApp();
  EXPECT_EQ(social.ActivationCount(), 2);
  analytics.ReportEvent("level_start", kFinish);
  analytics.Flush();
  social.LogAppEvent("level_start", std::nullopt, &kFinish);
  social.LogAppEvent("bare", 1.0f, nullptr);
  EXPECT_EQ(*journal, (std::vector<std::string>{"social.activate", "social.activate",
                                                "analytics.report:level_start", "analytics.flush",
                                                "social.log:level_start", "social.log:bare"}));
  ASSERT_EQ(social.AppEvents().size(), 2u);
  EXPECT_EQ(social.AppEvents()[0].params, kFinish);
  // A null parameter pointer is recorded as nullopt, which stays distinct from an empty list.
  EXPECT_EQ(social.AppEvents()[1].params, std::nullopt);
  EXPECT_EQ(social.AppEvents()[1].valueToSum, 1.0f);
  EXPECT_EQ(analytics.Events()[0].params, kFinish);

  // With throwing switched on, a call fails without being recorded, so the counts below stay at 1,
  // 1 and 2.
  analytics.SetThrows(true);
  social.SetThrows(true);
  EXPECT_THROW(analytics.ReportEvent("x"), std::runtime_error);
  EXPECT_THROW(analytics.Flush(), std::runtime_error);
  EXPECT_THROW(social.LogAppEvent("x", std::nullopt, nullptr), std::runtime_error);
  EXPECT_EQ(analytics.Events().size(), 1u);
  EXPECT_EQ(analytics.FlushCount(), 1);
  EXPECT_EQ(social.AppEvents().size(), 2u);
}

// ---- analytics session ------------------------------------------------------------------

TEST_F(AnalyticsFiles, SessionStartIsRecordedButTheKeyNeverReachesAFile) {
  const std::string key = "K3Y-THAT-MUST-STAY-SECRET-42";
  const AnalyticsSessionConfig config{true, true, AnalyticsLogLevel::Verbose, key};

  JsonlAnalyticsSession session(dir_, clock_);
  session.Start(config);
  JsonlAnalytics analytics(dir_, clock_);
  analytics.ReportEvent("after");

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["sdk"], "analytics_session");
  EXPECT_EQ(lines[0]["event"], "session_start");
  // The flags are stored as 1, not true, and a fixed marker stands in place of the key.
  EXPECT_EQ(lines[0]["parameters"],
            Json::parse(R"({"crash_reporting":1,"logging":1,"log_level":"verbose",)"
                        R"("api_key":"<redacted>"})"));

  // Searches every regular file under the folder, not just the event file, for the key and for its
  // fingerprint in decimal.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    const std::string content = *Runtime::IO::ReadFile(entry.path());
    EXPECT_EQ(content.find(key), std::string::npos) << entry.path();
    EXPECT_EQ(content.find(std::to_string(ApiKeyFingerprint(key))), std::string::npos);
  }

  RecordingAnalyticsSession recording;
  recording.Start(config);
  recording.Start({false, false, AnalyticsLogLevel::Error, ""});
  ASSERT_EQ(recording.Starts().size(), 2u);
  EXPECT_TRUE(recording.Starts()[0].crashReporting);
  EXPECT_EQ(recording.Starts()[0].logLevel, AnalyticsLogLevel::Verbose);
  EXPECT_TRUE(recording.Starts()[1].keyEmpty);
  // Only the latest start is compared: the empty key matches now, and the first key matches again
  // only after the third start.
  EXPECT_TRUE(recording.LastStartUsedKey(""));
  EXPECT_FALSE(recording.LastStartUsedKey(key));
  recording.Start(config);
  EXPECT_TRUE(recording.LastStartUsedKey(key));
}
