// `brovana play --replay` in a real window under the private Xvfb: a winning run recorded
// headless replays in the window to the same state hash as its headless replay, and the
// window's last frame shows the complete screen.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include <stb/stb_image.h>

#include "../e2e/e2e_fixture.h"
#include "game/replay/input_record.h"
#include "platform/core/ui_elements.h"
#include "platform/window/x_display.h"

namespace GameE2E {
namespace {

constexpr int kW = 1280, kH = 720;

struct Finished {
  int status = -1;
  std::string hash;  // from the last line, "state hash: <hex>"
};

Finished Brovana(const std::string& args) {
  Finished run;
  const std::string command = std::string(BROVANA_BINARY) + " " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  const std::string prefix = "state hash: ";
  const auto at = out.rfind(prefix);
  if (at != std::string::npos) run.hash = out.substr(at + prefix.size(), 16);
  return run;
}

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

Rect RectOf(const Runtime::GameObject& go) {
  Rect r;
  go.GetComponent<Runtime::UIElement>()->ScreenRect(kW, kH, r.x, r.y, r.w, r.h);
  return r;
}

class WindowReplayTest : public GameTest {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    GameTest::SetUp();
  }
};

TEST_F(WindowReplayTest, AWinReplaysInTheWindowToItsHeadlessHashAndShowsTheCompleteScreen) {
  // Recorded headless through the input path: the first tutorial won, the complete screen up.
  engine->SetScreenSize(kW, kH);
  std::optional<Brovana::Replay::Recorder> recorder(std::in_place, *engine);
  StartAt(0);
  driver->DrawPlan(Plans().front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  Seconds(1.5);  // the panel has risen in
  Brovana::Replay::InputRecord record = recorder->record();
  recorder.reset();
  record.seed = 1;
  record.stateHash = Brovana::Replay::HashText(Brovana::Replay::StateHash(*engine));
  const Runtime::GameObject& screen = *Controller().ScreenComplete;
  const Runtime::Transform* panel = screen.transform()->Find("Panel");
  ASSERT_NE(panel, nullptr);
  const Rect panelRect = RectOf(*panel->gameObject());
  const Runtime::Color panelColor =
      panel->gameObject()->GetComponent<Runtime::UIElement>()->BackgroundColor;
  const Rect title = RectOf(*panel->Find("Title")->gameObject());
  const std::filesystem::path file = dataDir.path() / "win.json";
  Brovana::Replay::SaveRecord(file, record);

  const Finished headless = Brovana("play --headless --replay " + file.string());
  EXPECT_EQ(headless.status, 0);
  EXPECT_EQ(headless.hash, record.stateHash);
  const std::filesystem::path shot = dataDir.path() / "replay.png";
  const Finished window =
      Brovana("play --replay " + file.string() + " --screenshot " + shot.string());
  EXPECT_EQ(window.status, 0);
  EXPECT_EQ(window.hash, headless.hash) << "the window replay ended elsewhere";

  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
  ASSERT_NE(pixels, nullptr) << "no screenshot";
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  auto at = [&](float x, float y) {
    const unsigned char* p = pixels + (static_cast<std::size_t>(y) * kW + static_cast<int>(x)) * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The panel in its colour, the title's green letters, and the room's floor below the panel.
  const auto side = at(panelRect.x + 6, panelRect.y + panelRect.h / 2);
  EXPECT_NEAR(side[0], panelColor.r * 255, 14);
  EXPECT_NEAR(side[1], panelColor.g * 255, 14);
  EXPECT_NEAR(side[2], panelColor.b * 255, 14);
  int green = 0;
  for (int y = static_cast<int>(title.y); y < static_cast<int>(title.y + title.h); ++y)
    for (int x = static_cast<int>(title.x); x < static_cast<int>(title.x + title.w); ++x) {
      const auto p = at(static_cast<float>(x), static_cast<float>(y));
      green += p[1] > 200 && p[1] > p[0] + 25;
    }
  EXPECT_GT(green, 150) << "no green \"Level complete\" title";
  const auto floor = at(panelRect.x + panelRect.w / 2, panelRect.y + panelRect.h + 30);
  EXPECT_GT(floor[0], floor[2] + 15) << "no plank floor below the panel";
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace GameE2E
