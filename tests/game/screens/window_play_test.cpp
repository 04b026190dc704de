// The game as a player meets it: `brovana play` in a real window under the private Xvfb, driven
// by real X pointer events (xdotool), looked at through window captures (xwd). It plays the
// first tutorial to "Level complete", then a crossing on a two-waiter level to the fail screen,
// and closes the window, which saves.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <stb/stb_image.h>

#include "game/e2e/e2e_fixture.h"
#include "platform/core/ui_elements.h"
#include "platform/window/x_display.h"
#include "presentation/game_screens.h"
#include "support/x_session.h"

namespace GameE2E {
namespace {

using namespace std::chrono_literals;
using Brovana::Presentation::GameScreens;
using TestSupport::OnPath;

constexpr int kW = 1280, kH = 720;

struct Rgb {
  int r, g, b;
};

struct Box {
  float x, y, z, w;  // left, top, width, height
};

class Capture {
 public:
  explicit Capture(const std::string& path) {
    unsigned char* data = stbi_load(path.c_str(), &w_, &h_, &n_, 3);
    if (data) pixels_.assign(data, data + static_cast<std::size_t>(w_) * h_ * 3);
    stbi_image_free(data);
  }
  bool ok() const { return w_ == kW && h_ == kH && !pixels_.empty(); }
  Rgb At(float x, float y) const {
    const int xi = std::clamp(static_cast<int>(x), 0, w_ - 1);
    const int yi = std::clamp(static_cast<int>(y), 0, h_ - 1);
    const unsigned char* p = &pixels_[(static_cast<std::size_t>(yi) * w_ + xi) * 3];
    return {p[0], p[1], p[2]};
  }
  // Pixels in the rectangle for which `pred` holds.
  template <class P>
  int Count(const Box& rect, P pred) const {
    int n = 0;
    for (int y = static_cast<int>(rect.y); y < static_cast<int>(rect.y + rect.w); ++y)
      for (int x = static_cast<int>(rect.x); x < static_cast<int>(rect.x + rect.z); ++x)
        n += pred(At(static_cast<float>(x), static_cast<float>(y))) ? 1 : 0;
    return n;
  }

 private:
  int w_ = 0, h_ = 0, n_ = 0;
  std::vector<unsigned char> pixels_;
};

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}
Rgb ToRgb(Runtime::Color c) {
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
          static_cast<int>(c.b * 255 + 0.5f)};
}

// Where the interface and the level are on a 1280 x 720 window, from the scene itself, headless.
struct Layout {
  Box play, panel, title, button;  // x, y, w, h
  Rgb panelColor{}, buttonColor{};
  std::vector<std::vector<Runtime::Vector2>> drags;  // finger paths per waiter, screen pixels
};

Box RectOf(const Runtime::GameObject* go) {
  float x, y, w, h;
  go->GetComponent<Runtime::UIElement>()->ScreenRect(kW, kH, x, y, w, h);
  return {x, y, w, h};
}

class WindowPlayTest : public GameTest {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    for (const char* tool : {"xdotool", "xwd", "convert"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    GameTest::SetUp();
  }
  void TearDown() override {
    Stop();
    GameTest::TearDown();
  }

  // The level at `counter` as the window will show it; `straight` draws each waiter's line
  // straight to its first table (the crossing), otherwise the planner's winning plan.
  Layout Measure(int counter, bool straight) {
    Layout l;
    engine->SetScreenSize(kW, kH);
    StartAt(counter);
    auto& screens = *engine->FindObjectOfType<GameScreens>();
    const Runtime::GameObject* title = screens.ScreenTitle.get();
    l.play = RectOf(title->transform()->Find("ButtonPlay")->gameObject());
    std::vector<std::vector<Vector3>> world;
    if (straight) {
      for (EntityPathCreator* c : Creators())
        world.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
    } else {
      std::vector<Plan> plans = Plans();
      if (plans.empty()) throw std::runtime_error("no plan for the level");
      for (const auto& r : plans.front().routes) world.push_back(r.points);
    }
    for (const auto& path : world) {
      std::vector<Runtime::Vector2> screenPath;
      // A finger moves in small steps: 0.25 m apart at most.
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const int steps =
            std::max(1, static_cast<int>(Vector3::Distance(path[i], path[i + 1]) / 0.25f));
        for (int k = 0; k < steps; ++k)
          screenPath.push_back(
              driver->ToScreen(Vector3::Lerp(path[i], path[i + 1], static_cast<float>(k) / steps)));
      }
      screenPath.push_back(driver->ToScreen(path.back()));
      l.drags.push_back(screenPath);
    }
    // Played headless first: the end screen the window must show, laid out and risen in.
    driver->DrawRoutes(world);
    if (driver->WaitForOutcome(60 * 30) != (straight ? Outcome::Lost : Outcome::Won))
      throw std::runtime_error("the headless play did not end as expected");
    Seconds(1);
    const Runtime::GameObject* screen =
        straight ? Controller().ScreenRestart.get() : Controller().ScreenComplete.get();
    const Runtime::Transform* panel = screen->transform()->Find("Panel");
    l.panel = RectOf(panel->gameObject());
    l.panelColor = ToRgb(panel->gameObject()->GetComponent<Runtime::UIElement>()->BackgroundColor);
    l.title = RectOf(panel->Find("Title")->gameObject());
    auto* button = screen->GetComponentInChildren<Runtime::Button>(true);
    l.button = RectOf(button->gameObject());
    l.buttonColor = ToRgb(button->GetComponent<Runtime::UIElement>()->BackgroundColor);
    // The real game starts from the same progress.
    Brovana::Data::DataGameState state;
    state.CurrentLevel = counter;
    Zentrik::Common::ToolSaver::Instance().Save("/saves", state);
    return l;
  }

  void Launch() {
    ASSERT_TRUE(app_.Launch({BROVANA_BINARY, "play", "--size", "1280x720", "--data-dir",
                             dataDir.path().string(), "--assets", BROVANA_ASSETS_DIR},
                            "^Brovana$", 15s, false))
        << "the game window never appeared";
    window_ = app_.window();
  }
  int Stop() {
    window_.clear();
    return app_.Stop();
  }
  void Xdo(const std::string& args) { ASSERT_EQ(app_.Xdo(args), 0) << "xdotool " << args; }
  static std::string At(Runtime::Vector2 p) {
    return std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y));
  }
  void Click(const Box& rect) {
    Xdo("mousemove --window " + window_ + " " + At({rect.x + rect.z / 2, rect.y + rect.w / 2}) +
        " click 1");
  }
  void Drag(const std::vector<Runtime::Vector2>& path) {
    Xdo("mousemove --window " + window_ + " " + At(path.front()) + " mousedown 1");
    for (std::size_t i = 1; i < path.size(); ++i) {
      Xdo("mousemove --window " + window_ + " " + At(path[i]));
      std::this_thread::sleep_for(20ms);
    }
    Xdo("mouseup 1");
    std::this_thread::sleep_for(150ms);
  }
  Capture Shoot(const std::string& name) {
    return Capture(app_.Shoot("brovana-window-play", name, shots_));
  }
  // Captures the window until `seen` holds or the time is up.
  template <class P>
  bool WaitToSee(const std::string& name, std::chrono::seconds limit, P seen) {
    return TestSupport::WaitToSee([&] { return Shoot(name); }, limit, 400ms, seen);
  }
  // The end screen a person recognises: its panel, its coloured title over it, its button.
  static bool EndScreen(const Capture& c, const Layout& l, bool greenTitle) {
    if (!Near(c.At(l.panel.x + 6, l.panel.y + l.panel.w / 2), l.panelColor, 14)) return false;
    if (!Near(c.At(l.button.x + 8, l.button.y + l.button.w / 2), l.buttonColor, 14)) return false;
    const int coloured = c.Count(l.title, [&](Rgb p) {
      return greenTitle ? p.g > 200 && p.g > p.r + 25 : p.r > 200 && p.r > p.g + 25;
    });
    return coloured > 150;
  }

  // Play, then the level once its loading screen has gone (the drawing phase begins with that).
  void PlayFromTitle(const Layout& l) {
    ASSERT_TRUE(WaitToSee("title", 20s, [&](const Capture& c) {
      return Near(c.At(l.play.x + 8, l.play.y + l.play.w / 2), {245, 153, 41}, 16);
    })) << "no title screen with its Play button";
    Click(l.play);
    // The edge of the window is the loading screen's dark until the level shows the room.
    ASSERT_TRUE(WaitToSee("level", 20s, [&](const Capture& c) {
      const Rgb edge = c.At(4, kH / 2);
      return edge.r + edge.g + edge.b > 200;
    })) << "the level never showed";
    std::this_thread::sleep_for(300ms);
  }

  TestSupport::XProgram app_;
  std::string window_;
  std::vector<std::string> shots_;
};

TEST_F(WindowPlayTest, TheFirstTutorialIsWonAndACrossingLosesThroughRealPointerEvents) {
  const Layout tutorial = Measure(0, false);
  ASSERT_EQ(tutorial.drags.size(), 1u);
  TearDown();  // the headless look is done; the data directory stays for the real game
  GameTest::SetUp();

  Launch();
  PlayFromTitle(tutorial);  // the title greets the player; Play goes to the level
  Drag(tutorial.drags.front());
  ASSERT_TRUE(
      WaitToSee("complete", 40s, [&](const Capture& c) { return EndScreen(c, tutorial, true); }))
      << "no \"Level complete\" screen; last capture " << shots_.back();
  EXPECT_EQ(Stop(), 0);
  // Closing saved: the next level is where the player left, and the window remembered its size.
  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, 1);
  Runtime::Preferences::Reload();
  EXPECT_EQ(Runtime::Preferences::GetInt("windowWidth"), kW);
  EXPECT_EQ(Runtime::Preferences::GetInt("windowHeight"), kH);

  const Layout crossing = Measure(kCrossingLevel, true);
  ASSERT_EQ(crossing.drags.size(), 2u);
  Launch();
  PlayFromTitle(crossing);
  for (const auto& drag : crossing.drags) Drag(drag);
  ASSERT_TRUE(
      WaitToSee("fail", 40s, [&](const Capture& c) { return EndScreen(c, crossing, false); }))
      << "no fail screen; last capture " << shots_.back();
  EXPECT_EQ(Stop(), 0);
  saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, kCrossingLevel);  // a lost level is played again
  // Passed: the captures go, unless someone wants to look (BROVANA_KEEP_CAPTURES=1).
  if (!std::getenv("BROVANA_KEEP_CAPTURES"))
    for (const std::string& shot : shots_) std::filesystem::remove(shot);
}

}  // namespace
}  // namespace GameE2E
