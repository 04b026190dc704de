// `brovana edit` as a level maker meets it: a real window under the private Xvfb, real X pointer
// and key events (xdotool), looked at through window captures (xwd). A marker and a table are
// placed and turned, the level is saved with Ctrl+S, its code copied and pasted through the
// clipboard, renamed by typing, test played with F5 and left with Escape; the saved file
// validates and proves.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <stb/stb_image.h>

#include "editor/editor_session.h"
#include "game/autoplay/level_validator.h"
#include "game/autoplay/prover.h"
#include "platform/core/log.h"
#include "platform/window/x_display.h"
#include "support/temp_data_dir.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Brovana::Editor;
using TestSupport::OnPath;

constexpr int kW = 1280, kH = 720;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class Capture {
 public:
  explicit Capture(const std::string& path) {
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w_, &h_, &n, 3);
    if (data) pixels_.assign(data, data + static_cast<std::size_t>(w_) * h_ * 3);
    stbi_image_free(data);
  }
  bool ok() const { return w_ == kW && h_ == kH && !pixels_.empty(); }
  Rgb At(Runtime::Vector2 p) const {
    const int x = std::clamp(static_cast<int>(p.x), 0, w_ - 1);
    const int y = std::clamp(static_cast<int>(p.y), 0, h_ - 1);
    const unsigned char* px = &pixels_[(static_cast<std::size_t>(y) * w_ + x) * 3];
    return {px[0], px[1], px[2]};
  }

 private:
  int w_ = 0, h_ = 0;
  std::vector<unsigned char> pixels_;
};

// Sampled beside an item's centre, where its label is.
bool Blue(Rgb p) { return p.b > 200 && p.b > p.r + 100 && p.g < 160; }
// The plan's light floor.
bool Floor(Rgb p) { return p.r > 170 && p.g > 160 && p.b > 130 && p.r > p.b; }

class NoHost : public EditorHost {
 public:
  bool SetClipboard(const std::string&) override { return false; }
  std::optional<std::string> Clipboard() override { return std::nullopt; }
  void TestPlay(const LevelDocument&) override {}
};

class EditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    for (const char* tool : {"xdotool", "xwd", "convert"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    // The window lays itself out as a session of the same size does.
    layout_.SetScreen(kW, kH);
  }
  void TearDown() override {
    Stop();
    if (!HasFailure() && !std::getenv("BROVANA_KEEP_CAPTURES"))
      for (const std::string& shot : shots_) fs::remove(shot);
  }

  void Launch() {
    ASSERT_TRUE(app_.Launch({BROVANA_BINARY, "edit", "--size", "1280x720", "--data-dir",
                             data_.path().string(), "--assets", BROVANA_ASSETS_DIR},
                            "level editor$", 45s, true))
        << "the editor window never appeared";
    window_ = app_.window();
  }
  int Stop() {
    window_.clear();
    return app_.Stop();
  }
  void Xdo(const std::string& args) { ASSERT_EQ(app_.Xdo(args), 0) << "xdotool " << args; }
  // Events reach the window in the order they are sent, so nothing waits between them; what
  // a step needs to see first is waited for on the screen or on the disk.
  void Click(Runtime::Vector2 p) {
    Xdo("mousemove --window " + window_ + " " + std::to_string(static_cast<int>(p.x)) + " " +
        std::to_string(static_cast<int>(p.y)) + " click 1");
  }
  void Press(const std::string& command) { Click(layout_.ButtonRect(command)->Center()); }
  Runtime::Vector2 At(double x, double z) const { return layout_.FloorToScreen({x, z}); }
  void Key(const std::string& key) { Xdo("key --window " + window_ + " " + key); }
  // Sends while the editor is stopped, as a loaded machine may hold it, so that everything
  // sent arrives in one frame.
  template <class Send>
  void Frozen(Send send) {
    ASSERT_EQ(kill(app_.pid(), SIGSTOP), 0);
    send();
    ASSERT_EQ(kill(app_.pid(), SIGCONT), 0);
  }
  bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 300 && !fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
    return fs::exists(file);
  }

  Capture Shoot(const std::string& name) {
    return Capture(app_.Shoot("brovana-edit", name, shots_));
  }
  template <class P>
  bool WaitToSee(const std::string& name, std::chrono::seconds limit, P seen) {
    return TestSupport::WaitToSee([&] { return Shoot(name); }, limit, 300ms, seen);
  }

  TestSupport::TempDataDir data_{"editor-window"};
  NoHost host_;
  EditorSession layout_{host_};
  TestSupport::XProgram app_;
  std::string window_;
  std::vector<std::string> shots_;
};

TEST_F(EditorWindowTest, PlacesTurnsSavesTestPlaysAndComesBackThroughRealEvents) {
  Launch();
  // The plan of the empty room.
  ASSERT_TRUE(WaitToSee("empty", 40s, [&](const Capture& c) { return Floor(c.At(At(0, 0))); }))
      << shots_.back();
  // A second editor on the same data directory would share its scratch folders: refused.
  int status = 0;
  const std::string second = TestSupport::Shell(
      "timeout 30 " + std::string(BROVANA_BINARY) + " edit --data-dir " + data_.path().string() +
          " --assets " + BROVANA_ASSETS_DIR + " 2>&1 >/dev/null",
      &status);
  EXPECT_EQ(status, 2) << second;
  EXPECT_NE(second.find("another level editor is open on the data directory"), std::string::npos)
      << second;

  Press("colour:0");
  Press("tool:marker");
  Click(At(-4.5, -3));
  Press("tool:table");
  // The keys act on the table the click placed, also when they reach the same frame.
  Frozen([&] {
    Click(At(-2, 0));
    Key("e");
    Key("e");  // 30 degrees: the furniture swings toward +x
  });
  ASSERT_TRUE(WaitToSee("placed", 20s, [&](const Capture& c) {
    return Blue(c.At(At(-4.75, -3.25))) && Blue(c.At(At(-2.3, -0.3))) &&
           !Floor(c.At(At(-1.2, 1.4)));
  })) << shots_.back();

  Key("ctrl+s");
  const fs::path file = data_.path() / "levels" / "my-level.json";
  ASSERT_TRUE(WaitForFile(file));
  {
    Runtime::ScopedLogCapture log;
    const LevelDocument saved = LoadLevelFile(file);
    ASSERT_EQ(saved.waiters[0].tables.size(), 1u);
    EXPECT_EQ(saved.waiters[0].tables[0].yaw, 30);
    const auto problems = Brovana::Autoplay::ValidateLevelFile(file, BROVANA_ASSETS_DIR);
    EXPECT_TRUE(problems.empty()) << problems.front().Text();
    const auto proof = Brovana::Autoplay::ProveLevel(file, BROVANA_ASSETS_DIR);
    EXPECT_TRUE(proof.Proven()) << proof.Line();
  }

  // The code through the SDL clipboard: copied, the table deleted, pasted back.
  Key("ctrl+c");
  Key("Delete");
  ASSERT_TRUE(WaitToSee("deleted", 20s, [&](const Capture& c) {
    return Floor(c.At(At(-2.3, -0.3)));
  })) << shots_.back();
  Key("ctrl+v");
  ASSERT_TRUE(WaitToSee("pasted", 20s, [&](const Capture& c) {
    return Blue(c.At(At(-2.3, -0.3)));
  })) << shots_.back();

  // A name typed on the keyboard, right after the click that opens the field.
  Frozen([&] {
    Press("name");
    for (int i = 0; i < 8; ++i) Key("BackSpace");
    Xdo("type --window " + window_ + " made");
    Key("Return");
    Key("ctrl+s");
  });
  EXPECT_TRUE(WaitForFile(data_.path() / "levels" / "made.json"));

  // Test play shows the game, not the plan; Escape brings the plan back as it was.
  Key("F5");
  ASSERT_TRUE(WaitToSee("test-play", 20s, [&](const Capture& c) {
    return !Floor(c.At(At(0, 0))) || !Blue(c.At(At(-4.75, -3.25)));
  })) << shots_.back();
  Key("Escape");
  ASSERT_TRUE(WaitToSee("back", 20s, [&](const Capture& c) {
    return Floor(c.At(At(0, -2))) && Blue(c.At(At(-4.75, -3.25))) && Blue(c.At(At(-2.3, -0.3)));
  })) << shots_.back();
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
