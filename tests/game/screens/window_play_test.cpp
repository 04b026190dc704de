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
#include "game/replay/attempt_log.h"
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
  // A capture of the expected size, or none.
  explicit Capture(const std::string& path, int w = kW, int h = kH) : wantW_(w), wantH_(h) {
    unsigned char* data = stbi_load(path.c_str(), &w_, &h_, &n_, 3);
    if (data) pixels_.assign(data, data + static_cast<std::size_t>(w_) * h_ * 3);
    stbi_image_free(data);
  }
  bool ok() const { return w_ == wantW_ && h_ == wantH_ && !pixels_.empty(); }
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
  int wantW_, wantH_;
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

Box RectOf(const Runtime::GameObject* go, int screenW = kW, int screenH = kH) {
  float x, y, w, h;
  go->GetComponent<Runtime::UIElement>()->ScreenRect(screenW, screenH, x, y, w, h);
  return {x, y, w, h};
}

constexpr Rgb kPlayOrange{245, 153, 41};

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

  // The level at `counter` as the window will show it; `crossing` draws two waiters into each
  // other, otherwise the planner's winning plan.
  Layout Measure(int counter, bool crossing) {
    Layout l;
    engine->SetScreenSize(kW, kH);
    StartAt(counter);
    auto& screens = *engine->FindObjectOfType<GameScreens>();
    const Runtime::GameObject* title = screens.ScreenTitle.get();
    l.play = RectOf(title->transform()->Find("ButtonPlay")->gameObject());
    std::vector<std::vector<Vector3>> world;
    if (crossing) {
      world = HeadOn();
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
    if (driver->WaitForOutcome(60 * 30) != (crossing ? Outcome::Lost : Outcome::Won))
      throw std::runtime_error("the headless play did not end as expected");
    if (crossing) {
      // The waiters met each other, not a chair on the way.
      const auto& contact = Brovana::Replay::AttemptLog::Of(*engine).recordedContact();
      std::vector<std::string> names;
      for (EntityPathCreator* c : Creators()) names.push_back(c->gameObject()->GetName() + "/");
      const auto limbOf = [&](const std::string& body, const std::string& name) {
        return body.rfind(name, 0) == 0 && body.find('/', name.size()) == std::string::npos;
      };
      if (!contact.found() || names.size() != 2 ||
          !((limbOf(contact.body, names[0]) && limbOf(contact.other, names[1])) ||
            (limbOf(contact.body, names[1]) && limbOf(contact.other, names[0]))))
        throw std::runtime_error("the crossing's fall was not the two waiters meeting: " +
                                 contact.body + " met " + contact.other);
    }
    // The complete screen waits for the celebration, then rises in.
    {
      const auto& screens = *engine->FindObjectOfType<GameScreens>();
      Seconds(1 + (crossing ? 0 : screens.CelebrateSeconds));
    }
    const Runtime::GameObject* screen =
        crossing ? Controller().ScreenRestart.get() : Controller().ScreenComplete.get();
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

  // Two waiters' routes that share one stretch, walked head-on from its two ends: they meet on
  // it whatever the frame timing or a route's length before it (lines that merely cross miss
  // each other when one waiter is a tenth of a second late). Each route then goes on to its
  // table.
  std::vector<std::vector<Vector3>> HeadOn() const {
    std::vector<EntityPathCreator*> c = Creators();
    if (c.size() != 2) throw std::runtime_error("the crossing needs two waiters");
    const Vector3 s0 = c[0]->StartPoint->position(), s1 = c[1]->StartPoint->position();
    const Vector3 t0 = c[0]->EndPoints.front()->transform()->position();
    const Vector3 t1 = c[1]->EndPoints.front()->transform()->position();
    const Vector3 centre = (s0 + s1 + t0 + t1) * 0.25f;
    const Vector3 a = centre + (s0 - s1) * 0.3f, b = centre + (s1 - s0) * 0.3f;
    return {{s0, a, b, t0}, {s1, b, a, t1}};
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
  // The whole display as a person sees it.
  Capture ShootScreen(const std::string& name, int w, int h) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brovana-window-play-" + std::to_string(getpid()) + "-" +
                               std::to_string(shots_.size()) + "-" + name + ".png"))
                                 .string();
    TestSupport::Shell("xwd -silent -root | convert xwd:- png:" + path);
    shots_.push_back(path);
    return Capture(path, w, h);
  }
  void RemoveCapturesUnlessKept() {
    if (!std::getenv("BROVANA_KEEP_CAPTURES"))
      for (const std::string& shot : shots_) std::filesystem::remove(shot);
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
    // The pointer stays where the last game left it; over Play it would light the button up.
    Xdo("mousemove --window " + window_ + " 4 4");
    ASSERT_TRUE(WaitToSee("title", 20s, [&](const Capture& c) {
      return Near(c.At(l.play.x + 8, l.play.y + l.play.w / 2), kPlayOrange, 16);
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
  // Where the last drag let go may be over a button of the fail screen, which would light it.
  Xdo("mousemove --window " + window_ + " 4 4");
  ASSERT_TRUE(
      WaitToSee("fail", 40s, [&](const Capture& c) { return EndScreen(c, crossing, false); }))
      << "no fail screen; last capture " << shots_.back();
  EXPECT_EQ(Stop(), 0);
  saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->CurrentLevel, kCrossingLevel);  // a lost level is played again
  // Passed: the captures go, unless someone wants to look (BROVANA_KEEP_CAPTURES=1).
  RemoveCapturesUnlessKept();
}

// The test display runs no window manager, so nobody acts on a full-screen request: F11 must
// still fill the display (no picture cropped to the old window, Play centred on the display),
// F11 again gives the window its size back, and full screen is remembered for the next start.
TEST_F(WindowPlayTest, FullScreenFillsTheDisplayWithoutAWindowManagerAndLeavingRestoresTheSize) {
  int dw = 0, dh = 0;
  std::istringstream(TestSupport::Shell("xdotool getdisplaygeometry")) >> dw >> dh;
  ASSERT_GT(dw, kW);
  ASSERT_GT(dh, kH);
  StartAt(0);
  const Runtime::GameObject* play = engine->FindObjectOfType<GameScreens>()
                                        ->ScreenTitle->transform()
                                        ->Find("ButtonPlay")
                                        ->gameObject();
  const Box windowPlay = RectOf(play, kW, kH), screenPlay = RectOf(play, dw, dh);
  auto playAt = [](const Capture& c, const Box& b) {
    return Near(c.At(b.x + 8, b.y + b.w / 2), kPlayOrange, 16) &&
           Near(c.At(b.x + b.z - 8, b.y + b.w / 2), kPlayOrange, 16);
  };
  // Drawn right to the display's edges and corners: the title's background, not the bare root.
  auto filled = [&](const Capture& c) {
    for (float fx : {0.0f, 0.5f, 1.0f})
      for (float fy : {0.0f, 0.5f, 1.0f}) {
        if (fx == 0.5f && fy == 0.5f) continue;
        const Rgb p = c.At(fx * (dw - 1), fy * (dh - 1));
        if (p.r + p.g + p.b < 40) return false;
      }
    return true;
  };
  auto fullScreen = [&](const Capture& c) { return filled(c) && playAt(c, screenPlay); };

  Launch();
  ASSERT_TRUE(WaitToSee("title", 20s, [&](const Capture& c) { return playAt(c, windowPlay); }));
  Xdo("key --window " + window_ + " F11");
  ASSERT_TRUE(TestSupport::WaitToSee([&] { return ShootScreen("fullscreen", dw, dh); }, 10s, 300ms,
                                     fullScreen))
      << "full screen does not fill the display; last capture " << shots_.back();
  Xdo("key --window " + window_ + " F11");
  ASSERT_TRUE(WaitToSee("windowed", 10s, [&](const Capture& c) { return playAt(c, windowPlay); }))
      << "the window did not come back to 1280 x 720; last capture " << shots_.back();
  EXPECT_FALSE(filled(ShootScreen("windowed-screen", dw, dh))) << "the window still covers all";

  Xdo("key --window " + window_ + " F11");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Stop(), 0);
  Runtime::Preferences::Reload();
  EXPECT_EQ(Runtime::Preferences::GetInt("isFullscreen"), 1);
  EXPECT_EQ(Runtime::Preferences::GetInt("windowWidth"), kW);  // the size to come back to
  EXPECT_EQ(Runtime::Preferences::GetInt("windowHeight"), kH);
  Launch();
  ASSERT_TRUE(TestSupport::WaitToSee([&] { return ShootScreen("fullscreen-start", dw, dh); }, 20s,
                                     300ms, fullScreen))
      << "a start in full screen does not fill the display; last capture " << shots_.back();
  EXPECT_EQ(Stop(), 0);
  RemoveCapturesUnlessKept();
}

}  // namespace
}  // namespace GameE2E
