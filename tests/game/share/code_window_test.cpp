// `brovana play --code` in a real window under the private Xvfb, driven by real X events: the
// shared level plays in the window the game has, so Escape opens the pause menu and its Quit
// ends the program, and --size and --screenshot work as for `brovana play`.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/e2e/e2e_fixture.h"
#include "game/share/share_code.h"
#include "platform/core/prefs.h"
#include "platform/core/ui_elements.h"
#include "platform/window/x_display.h"
#include "presentation/game_screens.h"
#include "support/picture.h"
#include "support/x_session.h"

namespace GameE2E {
namespace {

using namespace std::chrono_literals;

// The same size goes to the layout computed in the test process and to the program's --size, so a
// button centre found in one is a valid click position in the other.
constexpr int kW = 640, kH = 360;

std::string CodeOf(const std::string& levelFile) {
  std::ifstream in(std::string(BROVANA_ASSETS_DIR) + "/levels/" + levelFile);
  std::stringstream text;
  text << in.rdbuf();
  return Brovana::Share::EncodeLevel(text.str());
}

// Every test here drives the program as a separate process, while the base fixture's engine in the
// test process is used only to work out where buttons lie. The two share nothing but the data
// directory and the assets.
class CodeWindowTest : public GameTest {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    // GTEST_SKIP returns from SetUp at once, so the base fixture is started only when every tool
    // is on the path, and a skipped test never runs its body.
    for (const char* tool : {"xdotool", "xwd", "convert"})
      if (!TestSupport::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    GameTest::SetUp();
  }
  // The program gets the fixture's own data directory, so preferences written there before the
  // launch are the player's, and what the program leaves behind can be read back after it ends.
  // Tests append further options to the end of this list.
  std::vector<std::string> Args(const std::string& code) const {
    return {BROVANA_BINARY, "play",
            "--code",       code,
            "--size",       std::to_string(kW) + "x" + std::to_string(kH),
            "--data-dir",   dataDir.path().string(),
            "--assets",     BROVANA_ASSETS_DIR};
  }
};

TEST_F(CodeWindowTest, EscapeOpensThePauseMenuAndItsQuitEndsTheProgram) {
  // Where the pause menu's Quit lies in a window of this size, as the game lays it out.
  engine->SetScreenSize(kW, kH);
  StartAt(0);
  auto* screens = engine->FindObjectOfType<Brovana::Presentation::GameScreens>();
  ASSERT_NE(screens, nullptr);
  screens->ShowPause(false);
  // The in-process game runs on for a moment with the menu open before the button's rectangle is
  // read.
  Seconds(1);
  const Runtime::Button* quit = nullptr;
  for (const Runtime::Button* b : screens->ScreenPause->GetComponentsInChildren<Runtime::Button>())
    if (b->gameObject()->GetName() == "ButtonQuit") quit = b;
  ASSERT_NE(quit, nullptr);
  float x = 0, y = 0, w = 0, h = 0;
  // ScreenRect fills in the left, top and size of the button. The click goes to the middle, cut to
  // whole pixels for xdotool: x = 200 with w = 101 gives 250.
  quit->gameObject()->GetComponent<Runtime::UIElement>()->ScreenRect(kW, kH, x, y, w, h);

  TestSupport::XProgram app;
  ASSERT_TRUE(app.Launch(Args(CodeOf("level_05.json")), "^Brovana$", 15s, true))
      << "the shared level's window never appeared";
  std::this_thread::sleep_for(2500ms);  // past the loading screen
  ASSERT_EQ(app.Xdo("key --window " + app.window() + " Escape"), 0);
  // The program runs in real time in its own process, so only a wall-clock wait separates the key
  // press from the click. A click sent before the menu is up would not reach Quit.
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(app.Xdo("mousemove --window " + app.window() + " " +
                    std::to_string(static_cast<int>(x + w / 2)) + " " +
                    std::to_string(static_cast<int>(y + h / 2)) + " click 1"),
            0);
  bool gone = false;
  // Polls for at most 50 * 200 ms = 10 seconds. The search is by title, but the test looks for
  // this window's own id in the answer, so another window with the same title does not count as
  // ours.
  for (int i = 0; i < 50 && !gone; ++i) {
    std::this_thread::sleep_for(200ms);
    gone = TestSupport::Shell("xdotool search --onlyvisible --name '^Brovana$' 2>/dev/null")
               .find(app.window()) == std::string::npos;
  }
  EXPECT_TRUE(gone) << "Escape and Quit did not end the shared level's game";
  // A closed window does not prove that the process ended, so the exit and its status are checked
  // on their own.
  EXPECT_EQ(app.WaitForExit(20s), 0);
}

// The player's switches hold in a shared level: analytics switched off stays off there, and a
// switch turned in its pause menu is the player's choice afterwards too.
TEST_F(CodeWindowTest, ThePlayersSwitchesHoldInASharedLevelAndComeBackFromIt) {
  engine->SetScreenSize(kW, kH);
  StartAt(0);
  auto* screens = engine->FindObjectOfType<Brovana::Presentation::GameScreens>();
  ASSERT_NE(screens, nullptr);
  screens->ShowPause(false);
  Seconds(1);
  // Gives the button's centre as "X Y", ready to be put into a mousemove command. A missing button
  // gives an empty string, which the caller asserts on, because a fatal gtest assertion cannot be
  // used in a lambda that returns a value.
  auto centre = [&](const char* name) {
    for (const Runtime::Button* b :
         screens->ScreenPause->GetComponentsInChildren<Runtime::Button>())
      if (b->gameObject()->GetName() == name) {
        float x = 0, y = 0, w = 0, h = 0;
        b->gameObject()->GetComponent<Runtime::UIElement>()->ScreenRect(kW, kH, x, y, w, h);
        return std::to_string(static_cast<int>(x + w / 2)) + " " +
               std::to_string(static_cast<int>(y + h / 2));
      }
    return std::string();
  };
  const std::string vibro = centre("SwitchVibro"), quit = centre("ButtonQuit");
  ASSERT_FALSE(vibro.empty());
  ASSERT_FALSE(quit.empty());

  namespace fs = std::filesystem;
  const fs::path prefs = dataDir.path() / "preferences.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program starts. The vibration switch is left out on purpose of the check below: its later
  // 0 can come only from the click.
  std::ofstream(prefs) << R"({"isAnalyticsOn": 0, "isSoundOn": 0})";
  TestSupport::XProgram app;
  ASSERT_TRUE(app.Launch(Args(CodeOf("level_05.json")), "^Brovana$", 15s, true))
      << "the shared level's window never appeared";
  std::this_thread::sleep_for(2500ms);  // past the loading screen: the level has started
  ASSERT_EQ(app.Xdo("key --window " + app.window() + " Escape"), 0);
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(app.Xdo("mousemove --window " + app.window() + " " + vibro + " click 1"), 0);
  // Leaves the game time to handle the switch before the next click ends it.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(app.Xdo("mousemove --window " + app.window() + " " + quit + " click 1"), 0);
  EXPECT_EQ(app.WaitForExit(20s), 0) << "Quit did not end the shared level's game";

  EXPECT_FALSE(fs::exists(dataDir.path() / "shared-levels" / "analytics.jsonl"))
      << "the shared level reported to analytics that the player had switched off";
  // The program changed the file from another process, so the values held here must be read again.
  // The defaults of 1 below make a missing key fail the checks, since each expects 0.
  Runtime::Preferences::Reload();
  EXPECT_EQ(Runtime::Preferences::GetInt("isVibroOn", 1), 0)
      << "the vibration switch turned in the shared level did not come back";
  EXPECT_EQ(Runtime::Preferences::GetInt("isAnalyticsOn", 1), 0);
  EXPECT_EQ(Runtime::Preferences::GetInt("isSoundOn", 1), 0);
}

TEST_F(CodeWindowTest, AScreenshotOfTheSharedLevelHasTheAskedSize) {
  const std::filesystem::path shot = dataDir.path() / "code.png";
  std::vector<std::string> args = Args(CodeOf("level_05.json"));
  args.insert(args.end(), {"--screenshot", shot.string(), "--frames", "3"});
  // The shell keeps options that are already set and adds one more: "a=1" becomes
  // "a=1:detect_leaks=0", and an unset variable gives just "detect_leaks=0". The setting holds for
  // this one command.
  std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"";
  // Single quotes keep each argument one word for the shell, which holds as long as no argument
  // contains a single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  // Starts as a failure, so a status that is never filled in cannot pass for success.
  int status = -1;
  TestSupport::Shell(command + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  const TestSupport::Picture picture(shot.string());
  ASSERT_TRUE(picture.ok()) << "no screenshot was written";
  EXPECT_EQ(picture.width(), kW);
  EXPECT_EQ(picture.height(), kH);
}

}  // namespace
}  // namespace GameE2E
