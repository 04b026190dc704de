// Start-up of the outside SDKs: the social SDK's initialisation, activations across scene
// reloads, pauses and resumes, the game standing still under the SDK's screen; the analytics
// session and its secret key; and the components as the scene file declares them.

#include <fstream>
#include <sstream>

#include "framework/common/tool_box.h"
#include "platform/core/scene_loader.h"
#include "sdk/facebook_start.h"
#include "sdk/firebase_script_example.h"
#include "sdk/flurry_start.h"
#include "sdk/sdk_services.h"
#include "sdk/sdk_types.h"
#include "support/sdk_test_support.h"

namespace {

using Runtime::LogChannel;
using Runtime::Services::AnalyticsLogLevel;
using Runtime::Services::RecordingAnalyticsSession;
using Runtime::Services::RecordingSocialSdk;
using Zentrik::Helpers::FacebookStart;
using Zentrik::Helpers::SdkPumpSystem;
using Zentrik::Helpers::SdkServices;

class SdkStartTest : public SdkTest::SceneFixture {
 protected:
  void SetUp() override {
    // The flag is static and would keep a value left by an earlier test in the same process.
    FacebookStart::applicationIsQuitting = false;
    social->SetJournal(journal);
    SdkServices::SetSocialSdk(social);
    SdkServices::SetAnalyticsSession(session);
    build = [this](Runtime::Engine& e) {
      e.CreateGameObject("FacebookStart")->AddComponent<FacebookStart>();
      auto* flurry = e.CreateGameObject("FlurryStart")->AddComponent<FlurryStart>();
      // The callback captures `this` and reads `key` when the scene is built, so a test can still
      // change the key before it loads the scene.
      flurry->KEY_ANDROID = key;
    };
  }
  void TearDown() override {
    SdkServices::SetSocialSdk(nullptr);
    SdkServices::SetAnalyticsSession(nullptr);
  }
  // A failed initialisation is reported on the Info channel, so counting errors would miss it.
  std::size_t FailureLines() {
    return log->Count(LogChannel::Info, FacebookStart::kInitFailedMessage);
  }

  Runtime::Services::CallJournal journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RecordingSocialSdk> social = std::make_shared<RecordingSocialSdk>();
  std::shared_ptr<RecordingAnalyticsSession> session =
      std::make_shared<RecordingAnalyticsSession>();
  std::string key = "test-key-7f3a";
};

TEST_F(SdkStartTest, InitialisationCompletesOnTheNextFrameAndActivates) {
  engine.LoadScene(0);
  ASSERT_NE(engine.GetSystem<SdkPumpSystem>(), nullptr);
  // Loading only asks for the initialisation. Activation has to wait for its completion, which
  // arrives with the first step.
  EXPECT_EQ(*journal, std::vector<std::string>{"social.initialize"});
  EXPECT_FALSE(social->IsInitialized());

  engine.Step();
  EXPECT_TRUE(social->IsInitialized());
  EXPECT_EQ(*journal, (std::vector<std::string>{"social.initialize", "social.activate"}));
  // More frames must not activate again; activation belongs to a start or a resume, not to the
  // frame loop.
  engine.RunFrames(3);
  EXPECT_EQ(social->ActivationCount(), 1);
}

TEST_F(SdkStartTest, ReloadWithTheSdkInitialisedActivatesOnceWithoutInitialising) {
  engine.LoadScene(0);
  engine.Step();
  // Emptied so that the comparison below shows only what the second load causes.
  journal->clear();

  engine.LoadScene(0);
  engine.RunFrames(3);
  EXPECT_EQ(*journal, std::vector<std::string>{"social.activate"});

  // The copy the reloaded scene brought along does not double the resume's activation.
  journal->clear();
  engine.SendApplicationPause(true);
  EXPECT_TRUE(journal->empty()) << "pausing never calls the SDK";
  // By now the scene has been built twice, yet the resume must reach the SDK as a single
  // activation.
  engine.SendApplicationPause(false);
  engine.RunFrames(2);
  EXPECT_EQ(*journal, std::vector<std::string>{"social.activate"});
  // The count covers the whole test, so both loads and the resume together asked for only one
  // initialisation.
  EXPECT_EQ(social->InitializeCount(), 1);
}

TEST_F(SdkStartTest, FailedInitialisationIsLoggedOnceAndRetriedOnResume) {
  // Must be set before the load, since the load is what requests the first initialisation.
  social->SetInitFails(true);
  engine.LoadScene(0);
  engine.RunFrames(3);
  EXPECT_EQ(FailureLines(), 1u);
  EXPECT_EQ(social->ActivationCount(), 0);

  engine.SendApplicationPause(true);
  EXPECT_EQ(social->InitializeCount(), 1);
  engine.SendApplicationPause(false);
  // The request is made inside the resume call itself, before another frame runs, so the count
  // goes from 1 to 2 at once.
  EXPECT_EQ(social->InitializeCount(), 2);
  engine.RunFrames(2);
  // The resume path activates without checking the outcome, and logs nothing.
  EXPECT_FALSE(social->IsInitialized());
  EXPECT_EQ(social->ActivationCount(), 1);
  EXPECT_EQ(FailureLines(), 1u);

  social->SetInitFails(false);
  // A resume works here without a pause before it. As the SDK is still not initialised, it makes
  // the third request, which now succeeds on the next step.
  engine.SendApplicationPause(false);
  engine.Step();
  EXPECT_TRUE(social->IsInitialized());
  EXPECT_EQ(social->InitializeCount(), 3);
  engine.SendApplicationPause(false);
  EXPECT_EQ(social->InitializeCount(), 3);
  // The three activations come from the resume after the failure, the resume that succeeded and
  // the last one, which found the SDK ready and so requested no initialisation.
  EXPECT_EQ(social->ActivationCount(), 3);
}

TEST_F(SdkStartTest, TheGameStandsStillWhileTheSdkScreenCoversIt) {
  engine.LoadScene(0);
  // The screen opens while the initialisation is still pending, so the next step shows that the
  // pump runs on frames and not on game time.
  social->ShowOwnScreen();
  EXPECT_EQ(engine.time().timeScale, 0.0f);
  engine.Step();
  EXPECT_TRUE(social->IsInitialized()) << "pumped even with the game stopped";
  EXPECT_EQ(engine.time().deltaTime, 0.0f);

  social->HideOwnScreen();
  EXPECT_EQ(engine.time().timeScale, 1.0f);
  // Any value other than 1 would do: hiding the SDK's screen does not restore the earlier scale,
  // so slow motion is lost.
  engine.time().timeScale = 0.25f;
  social->ShowOwnScreen();
  social->HideOwnScreen();
  EXPECT_EQ(engine.time().timeScale, 1.0f) << "shown again means 1, whatever it was before";
}

// One session a process: the scene loaded again (the next level) starts none. Each adapter here
// stands for a process of its own.
TEST_F(SdkStartTest, AnalyticsSessionStartsBeforeTheFirstFrameWithTheSceneKey) {
  for (std::string k : {std::string("test-key-7f3a"), std::string()}) {
    // The fixture's field is changed, not a local copy, because the scene callback reads it during
    // the load.
    key = k;
    session = std::make_shared<RecordingAnalyticsSession>();
    SdkServices::SetAnalyticsSession(session);
    engine.LoadScene(0);
    engine.Step();
    ASSERT_EQ(session->Starts().size(), 1u);
    const auto& start = session->Starts().back();
    EXPECT_TRUE(start.crashReporting);
    EXPECT_TRUE(start.logging);
    EXPECT_EQ(start.logLevel, AnalyticsLogLevel::Verbose);
    EXPECT_TRUE(session->LastStartUsedKey(k)) << "passed on unchanged, even when empty";
    EXPECT_EQ(start.keyEmpty, k.empty());
    engine.LoadScene(0);
    engine.Step();
    EXPECT_EQ(session->Starts().size(), 1u) << "a scene load is no new session";
  }
}

TEST_F(SdkStartTest, TheKeyNeverReachesTheLogOrTheDataFiles) {
  SdkServices::SetAnalyticsSession(nullptr);
  SdkServices::SetSocialSdk(nullptr);
  key = "SECRET-KEY-4242";
  engine.LoadScene(0);
  engine.RunFrames(2);

  std::ifstream in(data.path() / "analytics.jsonl");
  std::stringstream text;
  text << in.rdbuf();
  // Proves that a session was really written; without this, the searches below would also pass on
  // an empty directory.
  EXPECT_NE(text.str().find("session_start"), std::string::npos);
  // Searches the whole data tree and not just the analytics file, so a key written anywhere below
  // it is found. A directory entry yields no text and passes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    std::ifstream f(entry.path());
    std::stringstream content;
    content << f.rdbuf();
    EXPECT_EQ(content.str().find(key), std::string::npos) << entry.path();
  }
  for (const auto& entry : log->Entries())
    EXPECT_EQ(entry.message.find(key), std::string::npos) << entry.message;
}

// The components as the game scene declares them, read through the scene loader.
TEST_F(SdkStartTest, SceneFileDeclaresTheComponentsByName) {
  // The scene names its components by type, so the types must be registered before the builder
  // reads it.
  Brovana::RegisterSdkTypes();
  const std::filesystem::path root = data.path() / "assets";
  std::filesystem::create_directories(root / "scenes");
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before the builder opens it.
  std::ofstream(root / "scenes" / "sdk.json") << R"({"name": "Sdk", "objects": [
    {"name": "FacebookStart", "components": [{"type": "Zentrik.Helpers.FacebookStart"}]},
    {"name": "FlurryStart", "components": [{"type": "FlurryStart",
      "fields": {"KEY_ANDROID": "scene-key", "KEY_IOS": ""}}]},
    {"name": "FirebaseScriptEXAMPLE",
     "components": [{"type": "Zentrik.Helpers.FirebaseScriptEXAMPLE"}]}]})";
  Runtime::AssetDatabase assets(root);
  Runtime::SceneBuilder builder(engine, assets);
  // The lambda holds the builder by reference, so the builder must stay alive until LoadScene(1)
  // has run. Index 1 leaves the fixture's scene 0 as it is.
  engine.RegisterScene(
      {"Sdk", 1, [&](Runtime::Engine&) { builder.BuildScene("scenes/sdk.json"); }});
  engine.LoadScene(1);
  engine.Step();

  EXPECT_EQ(social->ActivationCount(), 1);
  // The key comes from the scene's KEY_ANDROID field and not from the fixture's `key`, which only
  // the callback for scene 0 uses.
  EXPECT_TRUE(session->LastStartUsedKey("scene-key"));
  auto* remote = engine.FindObjectOfType<Zentrik::Helpers::FirebaseScriptEXAMPLE>();
  ASSERT_NE(remote, nullptr);
  // The defaults are in place after a single frame although nothing has been fetched, and they
  // keep their order, so the first can be checked by index.
  ASSERT_EQ(remote->configDefaults.size(), 2u);
  EXPECT_EQ(remote->configDefaults[0].first, "test_value");
  EXPECT_FALSE(Zentrik::Helpers::FirebaseScriptEXAMPLE::Fetched);
}

}  // namespace
