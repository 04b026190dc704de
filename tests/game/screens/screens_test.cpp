// The interface around the shipped scene, headless: nothing covers the play field in any bundled
// level at the four window shapes; the pause menu, its switches and its Restart; the title
// screen; the end screens' entrance and level name; the level's sounds.

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include <imgui.h>

#include <nlohmann/json.hpp>

#include "game/controllers/fail_screen_actions.h"
#include "game/controllers/level_memory.h"
#include "game/data/save_status.h"
#include "game/e2e/e2e_fixture.h"
#include "game/replay/attempt_log.h"
#include "platform/audio/mixer.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/ui_elements.h"
#include "platform/window/ui_draw_list.h"
#include "platform/window/ui_painter.h"
#include "presentation/camera_framing.h"
#include "presentation/game_screens.h"
#include "presentation/sound_controller.h"
#include "presentation/sound_cues.h"
#include "sdk/sdk_services.h"

namespace GameE2E {
namespace {

using Brovana::Controllers::LevelMemory;
using Brovana::Controllers::SoundController;
using Brovana::Presentation::GameScreens;
using Runtime::Audio::Sound;

struct Rect {
  float x0, y0, x1, y1;
  bool Intersects(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  std::string Text() const {
    return "(" + std::to_string(static_cast<int>(x0)) + "," + std::to_string(static_cast<int>(y0)) +
           ")-(" + std::to_string(static_cast<int>(x1)) + "," +
           std::to_string(static_cast<int>(y1)) + ")";
  }
};

// The screen box of a mesh renderer's built-in mesh at its object's placement.
Rect ProjectedBox(const Runtime::Camera& camera, const Runtime::MeshRenderer& mesh) {
  Vector3 half{0.5f, 0.5f, 0.5f};
  switch (mesh.Mesh) {
    case Runtime::Render::MeshKind::Capsule:
    case Runtime::Render::MeshKind::Cylinder:
      half = {0.5f, 1, 0.5f};
      break;
    case Runtime::Render::MeshKind::Quad:
      half = {0.5f, 0.5f, 0};
      break;
    case Runtime::Render::MeshKind::Plane:
      half = {5, 0, 5};
      break;
    default:
      break;
  }
  Rect r{1e9f, 1e9f, -1e9f, -1e9f};
  const Runtime::Transform& t = *mesh.transform();
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      for (float sz : {-1.0f, 1.0f}) {
        Vector3 s =
            camera.WorldToScreenPoint(t.TransformPoint({sx * half.x, sy * half.y, sz * half.z}));
        r.x0 = std::min(r.x0, s.x), r.y0 = std::min(r.y0, s.y);
        r.x1 = std::max(r.x1, s.x), r.y1 = std::max(r.y1, s.y);
      }
  return r;
}

// What a person sees of the interface: filled panels, buttons, texts and pictures, but not the
// invisible full-screen input areas and not the tutorial's hand, whose job is to point at the
// field.
std::vector<std::pair<Rect, std::string>> VisibleInterface(Runtime::Engine& engine) {
  std::vector<std::pair<Rect, std::string>> out;
  for (const auto& item :
       Runtime::Window::CollectUi(engine, engine.screenWidth(), engine.screenHeight())) {
    if (item.shape == "hand") continue;
    const bool seen = item.button || item.fill.a > 0.01f ||
                      (!item.text.empty() && item.textColor.a > 0) || !item.shape.empty();
    if (!seen || item.w <= 0 || item.h <= 0) continue;
    out.push_back({{item.x, item.y, item.x + item.w, item.y + item.h},
                   item.text.empty() ? item.shape : item.text});
  }
  return out;
}

bool Shows(Runtime::Engine& engine, const std::string& what) {
  for (const auto& [rect, text] : VisibleInterface(engine))
    if (text == what) return true;
  return false;
}

// The screen rectangle of a named object's element.
Rect RectOf(Runtime::Engine& engine, Runtime::GameObject* go) {
  float x, y, w, h;
  go->GetComponent<Runtime::UIElement>()->ScreenRect(engine.screenWidth(), engine.screenHeight(), x,
                                                     y, w, h);
  return {x, y, x + w, y + h};
}

constexpr const char* kHoldPrompt = "Hold to speed up";

struct Size {
  int w, h;
};

// The window's painter, headless: ImGui's font atlas is built on the CPU.
class HeadlessPainter {
 public:
  HeadlessPainter() {
    ImGui::CreateContext();
    painter_ = std::make_unique<Runtime::Window::UiPainter>();
    ImGui::GetIO().Fonts->Build();
  }
  ~HeadlessPainter() {
    painter_.reset();
    ImGui::DestroyContext();
  }
  const Runtime::Window::UiPainter& get() const { return *painter_; }

 private:
  std::unique_ptr<Runtime::Window::UiPainter> painter_;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}, {800, 600}, {720, 1280}};

class ScreensTest : public GameTest {
 protected:
  GameScreens& Screens() const { return *engine->FindObjectOfType<GameScreens>(); }
  // A click through the input queue at a button's centre, as the window delivers it.
  void Click(const std::string& name) {
    Runtime::GameObject* go = engine->Find(name);
    ASSERT_NE(go, nullptr) << name;
    Runtime::Vector2 at = go->GetComponent<Runtime::UIElement>()->Center(engine->screenWidth(),
                                                                         engine->screenHeight());
    engine->input().PointerDown(at);
    engine->input().PointerUp(at);
    engine->RunFrames(2);
  }
};

TEST_F(ScreensTest, NoInterfaceCoversARingATableOrAMarkerInAnyLevelAtAnyWindowShape) {
  struct ResetStatus {
    ~ResetStatus() { Brovana::Data::SaveStatus::Reset(); }
  } resetStatus;
  const HeadlessPainter painter;
  for (int counter = 0; counter < kTutorials + kOrdinary; ++counter) {
    TearDown();
    SetUp();
    // A save that failed: its notice shares the bottom band with the retry banner and the prompt.
    Brovana::Data::SaveStatus::ProgressFailed(
        "cannot write '/home/player/.local/share/brovana/saves_DataGameState': no space left on "
        "device",
        nullptr);
    StartAt(counter);
    // The window changes shape under a running level: the camera and the interface follow.
    for (Size size : kSizes) {
      SCOPED_TRACE("level counter " + std::to_string(counter) + " at " + std::to_string(size.w) +
                   "x" + std::to_string(size.h));
      engine->SetScreenSize(size.w, size.h);
      engine->RunFrames(2);
      // The hint and the retry banner (routes kept from a lost try) can be up together on a
      // tutorial: both shown, each in its own place.
      Runtime::GameObject* retry = Controller().ScreenRetry.get();
      Runtime::GameObject* hint = Controller().ScreenTutorial.get();
      ASSERT_TRUE(retry && hint);
      retry->SetActive(true);
      hint->SetActive(true);
      Runtime::Camera* camera = Runtime::Camera::main();
      ASSERT_NE(camera, nullptr);
      {
        std::vector<std::pair<std::string, Rect>> bands;
        for (const char* name : {"TextLevel", "ButtonPause"})
          bands.emplace_back(name, RectOf(*engine, engine->Find(name)));
        bands.emplace_back("hint", RectOf(*engine, hint->transform()->Find("Title")->gameObject()));
        bands.emplace_back("retry banner", RectOf(*engine, retry));
        Runtime::GameObject* notice = engine->Find("SaveNotice");
        ASSERT_NE(notice, nullptr);
        ASSERT_FALSE(notice->GetComponent<Runtime::Text>()->text.empty());
        bands.emplace_back("save notice", RectOf(*engine, notice));
        // A long notice stays readable: in a tall window, where the band is narrow, it has the
        // height for two lines rather than shrinking to one tiny one.
        if (counter == 0) {
          const std::string& said = notice->GetComponent<Runtime::Text>()->text;
          const auto items = Runtime::Window::CollectUi(*engine, size.w, size.h);
          const auto item = std::find_if(items.begin(), items.end(),
                                         [&](const auto& i) { return i.text == said; });
          ASSERT_NE(item, items.end());
          const float drawn = painter.get().FitSize(said, item->fontSize, item->w, item->h, 11);
          EXPECT_GE(drawn, size.h > size.w ? 15.0f : 12.0f) << "the save notice";
          // The Retry banner's line reads as one line, no word left over on a second.
          const std::string& retryLine =
              retry->transform()->Find("Title")->gameObject()->GetComponent<Runtime::Text>()->text;
          const auto line = std::find_if(items.begin(), items.end(),
                                         [&](const auto& i) { return i.text == retryLine; });
          ASSERT_NE(line, items.end());
          const float lineSize =
              painter.get().FitSize(retryLine, line->fontSize, line->w, line->h, 11);
          EXPECT_EQ(painter.get().WrapText(retryLine, lineSize, line->w).size(), 1u)
              << "the Retry banner at " << lineSize << " px";
          // The fail screen with all five buttons: the row's labels, which share the size the
          // tightest needs, stay readable.
          Runtime::GameObject* fail = Controller().ScreenRestart.get();
          ASSERT_NE(fail, nullptr);
          fail->SetActive(true);
          for (auto* b : fail->GetComponentsInChildren<Runtime::Button>(true))
            b->gameObject()->SetActive(true);
          engine->RunFrames(2);
          std::vector<std::uintptr_t> rows;
          for (auto* b : fail->GetComponentsInChildren<Runtime::Button>(true))
            rows.push_back(reinterpret_cast<std::uintptr_t>(b->transform()->parent()));
          float least = 1e9f;
          int buttons = 0;
          for (const auto& item : Runtime::Window::CollectUi(*engine, size.w, size.h))
            if (item.button && item.labelGroup && !item.text.empty() &&
                std::find(rows.begin(), rows.end(), item.labelGroup) != rows.end())
              least = std::min(least, painter.get().SizeFor(item)), ++buttons;
          EXPECT_EQ(buttons, 5);
          EXPECT_GE(least, 18.0f) << "the fail screen's five labels";
          fail->SetActive(false);
          engine->RunFrames(1);
        }
        // The hold prompt shows while walking, never with the retry banner or the hint; it
        // keeps clear of the label, the pause button and the save notice.
        Runtime::GameObject* hold = engine->Find("PanelHoldToMove");
        const Rect holdRect = hold ? RectOf(*engine, hold) : Rect{-2, -2, -1, -1};
        for (std::size_t a = 0; a < bands.size(); ++a) {
          const Rect& r = bands[a].second;
          EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= size.w && r.y1 <= size.h)
              << bands[a].first << " " << r.Text();
          for (std::size_t b = a + 1; b < bands.size(); ++b)
            EXPECT_FALSE(r.Intersects(bands[b].second))
                << bands[a].first << " " << r.Text() << " meets " << bands[b].first << " "
                << bands[b].second.Text();
          if (a < 2 || bands[a].first == "save notice") {
            EXPECT_FALSE(r.Intersects(holdRect)) << bands[a].first << " meets the prompt";
          }
        }
      }
      // The room fills the space the interface leaves: its projected bounds cover a fair share
      // of the free rectangle (the bands of the framing's insets), whatever the window's shape.
      {
        auto* framing = camera->GetComponent<Brovana::Presentation::CameraFraming>();
        ASSERT_NE(framing, nullptr);
        const float s = Runtime::UiScale(size.w, size.h);
        const float freeArea =
            (size.w - 2 * framing->SideInset * s) *
            (size.h - (framing->TopInset + framing->BottomInsetFor(size.w, size.h)) * s);
        Rect room{1e9f, 1e9f, -1e9f, -1e9f};
        for (auto* floor : engine->FindObjectsOfType<Runtime::NavMeshFloor>())
          for (float sx : {-0.5f, 0.5f})
            for (float sz : {-0.5f, 0.5f}) {
              const Vector3 p = camera->WorldToScreenPoint(
                  floor->transform()->TransformPoint({sx * floor->Size.x, 0, sz * floor->Size.y}));
              room.x0 = std::min(room.x0, p.x), room.x1 = std::max(room.x1, p.x);
              room.y0 = std::min(room.y0, p.y), room.y1 = std::max(room.y1, p.y);
            }
        const float share = (room.x1 - room.x0) * (room.y1 - room.y0) / freeArea;
        // In a tall window the turned view looks down more steeply, undoing some of the
        // foreshortening of a room seen along its length.
        const float least = size.h > size.w ? 0.5f : 0.42f;
        EXPECT_GT(share, least) << "the room " << room.Text() << " fills " << share;
      }
      const auto ui = VisibleInterface(*engine);
      ASSERT_GE(ui.size(), 3u);  // the level label, the pause button and the hold prompt at least
      int objects = 0;
      for (auto* mesh :
           Controller().SessionData->Level->GetComponentsInChildren<Runtime::MeshRenderer>()) {
        const Rect box = ProjectedBox(*camera, *mesh);
        ++objects;
        // On screen, whole.
        EXPECT_GE(box.x0, 0) << mesh->gameObject()->GetName();
        EXPECT_GE(box.y0, 0) << mesh->gameObject()->GetName();
        EXPECT_LE(box.x1, size.w) << mesh->gameObject()->GetName();
        EXPECT_LE(box.y1, size.h) << mesh->gameObject()->GetName();
        for (const auto& [rect, what] : ui)
          EXPECT_FALSE(rect.Intersects(box)) << "\"" << what << "\" " << rect.Text() << " covers "
                                             << mesh->gameObject()->GetName() << " " << box.Text();
      }
      EXPECT_GT(objects, 3);
      // The loading screen names the level it loads and shows that it is busy, each apart.
      if (counter == 0) {
        Runtime::GameObject* loading = Controller().ScreenLoading.get();
        ASSERT_NE(loading, nullptr);
        loading->SetActive(true);
        engine->RunFrames(1);
        std::vector<std::pair<Rect, std::string>> parts;
        for (const auto& [rect, what] : VisibleInterface(*engine))
          if (what == "Level 1" || what == "Loading..." || what == "spinner")
            parts.push_back({rect, what});
        ASSERT_EQ(parts.size(), 3u);
        for (std::size_t a = 0; a < parts.size(); ++a) {
          const Rect& r = parts[a].first;
          EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= size.w && r.y1 <= size.h)
              << parts[a].second << " " << r.Text();
          for (std::size_t b = a + 1; b < parts.size(); ++b)
            EXPECT_FALSE(r.Intersects(parts[b].first))
                << parts[a].second << " meets " << parts[b].second;
        }
        loading->SetActive(false);
      }
    }
  }
}

// As Hint (after two losses) and Skip (after five) join the fail screen, the buttons a player
// already knows stay where they were, and every button stays on the panel, apart from the others.
TEST_F(ScreensTest, TheFailScreensButtonsKeepTheirPlacesAsOffersAppear) {
  StartAt(kTutorials);
  const std::int32_t level = Controller().SessionData->CurrentLevel;
  Runtime::GameObject* fail = Controller().ScreenRestart.get();
  ASSERT_NE(fail, nullptr);
  Runtime::GameObject* restart = nullptr;
  for (auto* b : fail->GetComponentsInChildren<Runtime::Button>(true))
    if (b->gameObject()->GetName() == "ButtonRestart") restart = b->gameObject();
  const std::vector<Runtime::GameObject*> buttons = {
      restart, Controller().ButtonRetry.get(), Controller().ButtonWatch.get(),
      Controller().ButtonHint.get(), Controller().ButtonSkip.get()};
  for (Runtime::GameObject* b : buttons) ASSERT_NE(b, nullptr);
  for (Size size : kSizes) {
    engine->SetScreenSize(size.w, size.h);
    LevelMemory::Instance().Forget(level);
    std::map<Runtime::GameObject*, Rect> first;
    int losses = 0;
    for (int upTo : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " after " +
                   std::to_string(upTo) + " losses");
      while (losses < upTo) LevelMemory::Instance().CountLoss(level), ++losses;
      fail->SetActive(false);
      engine->RunFrames(1);
      Brovana::Controllers::ShowFailScreenButtons(Controller());
      Controller().ButtonWatch->SetActive(true);  // as after a lost walk
      fail->SetActive(true);
      // Until the panel has risen in.
      Rect panel{}, last{-1, -1, -1, -1};
      for (int i = 0; i < 600; ++i) {
        engine->RunFrames(1);
        panel = RectOf(*engine, Screens().PanelRestart->gameObject());
        if (panel.x0 == last.x0 && panel.y0 == last.y0 && i > 2) break;
        last = panel;
      }
      EXPECT_EQ(Controller().ButtonHint->activeInHierarchy(), upTo >= 2);
      EXPECT_EQ(Controller().ButtonSkip->activeInHierarchy(), upTo >= 5);
      std::vector<std::pair<Runtime::GameObject*, Rect>> shown;
      for (Runtime::GameObject* b : buttons) {
        if (!b->activeInHierarchy()) continue;
        const Rect r = RectOf(*engine, b);
        shown.emplace_back(b, r);
        if (!first.count(b)) first[b] = r;
        EXPECT_TRUE(r.x0 == first[b].x0 && r.y0 == first[b].y0 && r.x1 == first[b].x1 &&
                    r.y1 == first[b].y1)
            << b->GetName() << " moved from " << first[b].Text() << " to " << r.Text();
        EXPECT_TRUE(r.x0 >= panel.x0 && r.y0 >= panel.y0 && r.x1 <= panel.x1 && r.y1 <= panel.y1)
            << b->GetName() << " " << r.Text() << " off the panel " << panel.Text();
      }
      for (std::size_t a = 0; a < shown.size(); ++a)
        for (std::size_t b = a + 1; b < shown.size(); ++b)
          EXPECT_FALSE(shown[a].second.Intersects(shown[b].second))
              << shown[a].first->GetName() << " meets " << shown[b].first->GetName();
      EXPECT_EQ(shown.size(), upTo >= 5 ? 5u : upTo >= 2 ? 4u : 3u);
    }
  }
}

TEST_F(ScreensTest, ThePauseMenuFreezesTheLevelItsSwitchesAreKeptAndRestartReloadsTheLevel) {
  StartAt(kCrossingLevel);
  EXPECT_TRUE(engine->Find("ButtonPause"));
  Click("ButtonPause");
  ASSERT_TRUE(Screens().PauseShown());
  EXPECT_FALSE(engine->Find("ButtonPause"));  // the corner button gives way to the menu
  auto* panel = Screens().PanelPause.get();
  ASSERT_NE(panel, nullptr);
  const float early = panel->OffsetMin.y;
  const double gameTime = engine->time().time;
  Seconds(1);
  EXPECT_EQ(engine->time().time, gameTime);  // nothing moves while paused
  EXPECT_GT(early, panel->OffsetMin.y + 5);  // the menu came up into place, time stopped or not

  auto* sound = ToolBox::Get<SoundController>();
  Click("SwitchSound");
  EXPECT_FALSE(sound->Sound);
  EXPECT_EQ(Runtime::Preferences::GetInt("isSoundOn", 1), 0);
  EXPECT_EQ(engine->Find("SwitchSound")->GetComponent<Runtime::Button>()->Label, "Sound: Off");
  // Each switch shows its state as a toggle too, not only in words.
  const auto toggle = [&](const std::string& label) {
    for (const auto& item :
         Runtime::Window::CollectUi(*engine, engine->screenWidth(), engine->screenHeight()))
      if (item.text == label) return item.shape;
    return std::string("(not shown)");
  };
  EXPECT_EQ(toggle("Sound: Off"), "switch-off");
  EXPECT_EQ(toggle("Vibration: On"), "switch-on");
  Click("SwitchVibro");
  EXPECT_FALSE(sound->Vibro);
  EXPECT_EQ(Runtime::Preferences::GetInt("isVibroOn", 1), 0);
  Click("SwitchAnalytics");
  EXPECT_EQ(Runtime::Preferences::GetInt("isAnalyticsOn", 1), 0);
  EXPECT_EQ(engine->Find("SwitchAnalytics")->GetComponent<Runtime::Button>()->Label,
            "Analytics: Off");
  // On disk at once, not only when the game closes: a crash keeps the player's choice.
  {
    std::ifstream in(dataDir.path() / "preferences.json");
    const auto saved = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("values"));
    for (const char* key : {"isSoundOn", "isVibroOn", "isAnalyticsOn"})
      EXPECT_EQ(saved["values"].value(key, 1), 0) << key;
  }

  // Back (Escape) resumes; again opens the menu.
  GameScreens::Back(*engine);
  EXPECT_FALSE(Screens().PauseShown());
  Seconds(0.5);
  EXPECT_GT(engine->time().time, gameTime);
  GameScreens::Back(*engine);
  ASSERT_TRUE(Screens().PauseShown());

  // Restart at any time: the same level again, running.
  Runtime::Ref<GameController> before(&Controller());  // an address may be reused
  Click("ButtonRestart");
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_FALSE(before);  // the old scene is gone
  EXPECT_EQ(Controller().GameState->CurrentLevel, kCrossingLevel);
  EXPECT_FALSE(Screens().PauseShown());
  EXPECT_EQ(engine->time().timeScale, 1);
  // The switches were kept.
  EXPECT_FALSE(ToolBox::Get<SoundController>()->Sound);
  GameScreens::Back(*engine);
  Runtime::GameObject* analytics = engine->Find("SwitchAnalytics");
  ASSERT_NE(analytics, nullptr);
  EXPECT_EQ(analytics->GetComponent<Runtime::Button>()->Label, "Analytics: Off");
}

TEST_F(ScreensTest, TheTitleGreetsOnceAndSettingsOpenTheSwitchesWithoutRestart) {
  GameScreens::SetShowTitle(true);
  setup->LoadGame();
  engine->RunFrames(2);
  ASSERT_TRUE(Screens().TitleShown());
  EXPECT_FALSE(engine->Find("ButtonPause"));
  GameScreens::Back(*engine);  // Escape on the title does nothing
  EXPECT_FALSE(Screens().PauseShown());
  Click("ButtonSettings");
  ASSERT_TRUE(Screens().PauseShown());
  EXPECT_FALSE(engine->Find("ButtonRestart"));
  EXPECT_TRUE(Shows(*engine, "Settings"));
  // The menu closes up round the missing Restart: its buttons evenly spaced, none overlapping.
  std::vector<Rect> column;
  for (const auto& [rect, what] : VisibleInterface(*engine))
    if (what == "Back" || what.find(": ") != std::string::npos || what == "Quit")
      column.push_back(rect);
  ASSERT_EQ(column.size(), 5u);
  std::sort(column.begin(), column.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
  for (std::size_t i = 1; i < column.size(); ++i)
    EXPECT_NEAR(column[i].y0 - column[i - 1].y1, column[1].y0 - column[0].y1, 1.0f) << i;
  EXPECT_GT(column[1].y0, column[0].y1);
  Click("ButtonResume");
  EXPECT_FALSE(Screens().PauseShown());
  EXPECT_TRUE(Screens().TitleShown());
  Click("ButtonPlay");
  EXPECT_FALSE(Screens().TitleShown());
  ASSERT_TRUE(driver->WaitForDrawing());
  ASSERT_TRUE(driver->Reload());
  engine->RunFrames(2);
  EXPECT_FALSE(Screens().TitleShown());  // a reload is no new start
  GameScreens::SetShowTitle(false);
}

// The menu without its Restart (the title's Settings, or over a won level) closes up round it:
// the panel keeps the margins it has with Restart, not an empty row's gap at its bottom.
TEST_F(ScreensTest, ThePauseMenuWithoutRestartKeepsItsMargins) {
  StartAt(0);
  auto margins = [&] {
    Seconds(0.5);  // the panel has risen into place
    const Rect panel =
        RectOf(*engine, engine->Find("ScreenPause")->transform()->Find("Panel")->gameObject());
    float first = 1e9f, last = -1e9f;
    for (const auto& [rect, what] : VisibleInterface(*engine))
      if (what == "Resume" || what == "Back" || what == "Quit")
        first = std::min(first, rect.y0), last = std::max(last, rect.y1);
    return std::pair{first - panel.y0, panel.y1 - last};
  };
  Screens().ShowPause(false);
  const auto [top, bottom] = margins();
  Screens().HidePause();
  Screens().ShowPause(true);
  ASSERT_FALSE(engine->Find("ButtonRestart"));
  const auto [settingsTop, settingsBottom] = margins();
  EXPECT_NEAR(settingsTop, top, 2.0f);
  EXPECT_NEAR(settingsBottom, bottom, 2.0f) << "an empty row's gap under Quit";
  Screens().HidePause();
  Screens().ShowPause(false);  // and back, Restart in its place again
  const auto [againTop, againBottom] = margins();
  EXPECT_NEAR(againTop, top, 0.5f);
  EXPECT_NEAR(againBottom, bottom, 0.5f);
}

// A level counts as started when the player starts it: behind the title nothing is reported;
// Play reports the level's start (once: a reload after it reports none), and the analytics
// session starts once a process, not at every scene load.
TEST_F(ScreensTest, TheLevelStartsWhenPlayIsPressedAndTheSessionOnceAProcess) {
  using Zentrik::Helpers::SdkServices;
  auto session = std::make_shared<Runtime::Services::RecordingAnalyticsSession>();
  SdkServices::SetAnalyticsSession(session);
  GameScreens::SetShowTitle(true);
  setup->LoadGame();
  ASSERT_TRUE(driver->WaitForDrawing());
  engine->RunFrames(2);
  ASSERT_TRUE(Screens().TitleShown());
  EXPECT_TRUE(Events("level_start").empty()) << "reported behind the title";
  EXPECT_EQ(session->Starts().size(), 1u);
  Click("ButtonPlay");
  engine->RunFrames(1);
  ASSERT_EQ(Events("level_start").size(), 1u);
  EXPECT_EQ(Param(Events("level_start").front(), "level_count"), "1");
  ASSERT_TRUE(driver->Reload());
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Events("level_start").size(), 1u);
  EXPECT_EQ(session->Starts().size(), 1u) << "a scene load is no new session";
  GameScreens::SetShowTitle(false);
  SdkServices::SetAnalyticsSession(nullptr);
}

// Escape over the complete screen: the level is won and counted, so a Restart there would load
// the next level under the name of this one; the menu offers none.
TEST_F(ScreensTest, ThePauseMenuOverAWonLevelOffersNoRestart) {
  StartAt(0);
  std::vector<Plan> plans = Plans();
  ASSERT_FALSE(plans.empty());
  driver->DrawPlan(plans.front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  Seconds(2);
  ASSERT_TRUE(Controller().ScreenComplete->activeInHierarchy());
  GameScreens::Back(*engine);  // Escape
  ASSERT_TRUE(Screens().PauseShown());
  EXPECT_FALSE(engine->Find("ButtonRestart"));
  EXPECT_TRUE(engine->Find("ButtonQuit"));
  Click("ButtonResume");
  EXPECT_FALSE(Screens().PauseShown());
  ASSERT_TRUE(driver->PressContinue());
  ASSERT_TRUE(driver->WaitForDrawing());
  EXPECT_EQ(Controller().TextLevel->text, "Level 2");
  Click("ButtonPause");
  EXPECT_TRUE(engine->Find("ButtonRestart"));  // a level in play can be restarted
}

// The tutorial's hand shows the whole drag: a player who follows it with a finger, on the
// tutorial with two tables, draws a route that the game takes (it used to stop at the first).
TEST_F(ScreensTest, FollowingTheTutorialHandDrawsARouteThatCounts) {
  constexpr int kSecondTutorial = 1;
  StartAt(kSecondTutorial);
  ASSERT_EQ(Creators().size(), 1u);
  ASSERT_EQ(Creators().front()->EndPoints.size(), 2u);
  auto* hand = engine->FindObjectOfType<Brovana::Presentation::TutorialHand>();
  ASSERT_NE(hand, nullptr);
  const float scale = Runtime::UiScale(engine->screenWidth(), engine->screenHeight());
  // One whole cycle of the hand, where it can be seen.
  std::vector<Runtime::Vector2> seen;
  bool gap = false;  // the cycle under way when the level came up is not watched
  for (int frame = 0; frame < 60 * 8; ++frame) {
    engine->RunFrames(1);
    if (hand->GetComponent<Runtime::UIShape>()->Tint.a < 0.5f) {
      if (!seen.empty()) break;  // lifted at the end of its slide
      gap = true;
      continue;
    }
    if (!gap) continue;
    const Runtime::Vector2 at = hand->GetComponent<Runtime::UIElement>()->OffsetMin * scale;
    if (seen.empty() || Runtime::Vector2::Distance(seen.back(), at) > 1) seen.push_back(at);
  }
  ASSERT_GT(seen.size(), 10u) << "the hand never slid";
  engine->input().PointerDown(seen.front());
  engine->RunFrames(1);
  for (const Runtime::Vector2& at : seen) {
    engine->input().PointerMove(at);
    engine->RunFrames(1);
  }
  engine->input().PointerUp(seen.back());
  engine->RunFrames(2);
  for (const auto& end : Creators().front()->EndPoints)
    EXPECT_NE(end->EndPointState, Brovana::Entities::EndPointState::WAITING_DRAW)
        << end->gameObject()->GetName() << " was not drawn to";
}

// Escape (or a second finger on the pause button) while a line is being drawn: the line is not
// drawn on under the menu of a paused level; the menu comes up as the finger lifts, over the
// route just drawn, and the walk waits for Resume.
TEST_F(ScreensTest, ThePauseMenuWaitsForTheLineBeingDrawn) {
  StartAt(0);
  EntityPathCreator* creator = Creators().front();
  const Runtime::Camera& camera = *Runtime::Camera::main();
  const Vector3 from = creator->StartPoint->position();
  const Vector3 to = creator->EndPoints.front()->transform()->position();
  auto screen = [&](Vector3 p) {
    const Vector3 q = camera.WorldToScreenPoint(p);
    return Runtime::Vector2{q.x, q.y};
  };
  engine->input().PointerDown(screen(from));
  engine->RunFrames(1);
  for (int i = 1; i <= 10; ++i) {
    engine->input().PointerMove(screen(Vector3::Lerp(from, to, 0.05f * static_cast<float>(i))));
    engine->RunFrames(1);
  }
  GameScreens::Back(*engine);
  engine->RunFrames(1);
  EXPECT_FALSE(Screens().PauseShown()) << "the menu came up under the finger";
  for (int i = 11; i <= 20; ++i) {
    engine->input().PointerMove(screen(Vector3::Lerp(from, to, 0.05f * static_cast<float>(i))));
    engine->RunFrames(1);
  }
  engine->input().PointerUp(screen(to));
  engine->RunFrames(2);
  EXPECT_TRUE(Screens().PauseShown()) << "the menu asked for never came";
  EXPECT_EQ(creator->EndPoints.front()->EndPointState,
            Brovana::Entities::EndPointState::WAITING_MOVE);
  const Vector3 standing = creator->Waiter->transform()->position();
  Seconds(2.0);
  EXPECT_LT((creator->Waiter->transform()->position() - standing).Magnitude(), 0.01f)
      << "the waiter walked under the menu";
  Screens().HidePause();
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Won);
}

// The tick follows the finger: one per 0.4 m of line while it is drawn, not one when the route
// is done (the route only exists then), and none for a line thrown away and drawn again.
TEST_F(ScreensTest, TheLineTicksAsItIsDrawn) {
  auto mixer = std::make_shared<Runtime::Audio::Mixer>();
  SoundController::SetMixer(mixer);
  StartAt(0);
  EntityPathCreator* creator = Creators().front();
  const Vector3 from = creator->StartPoint->position();
  const Vector3 away = from + Vector3{0, 0, -2.0f};  // 2 m off, towards no table
  auto line = [&](float metres) {
    std::vector<Vector3> path;
    for (float d = 0; d <= metres + 1e-3f; d += 0.1f)
      path.push_back(Vector3::Lerp(from, away, d / 2.0f));
    return path;
  };
  driver->Drag(line(2.0f), false);  // released short of the table: the line is thrown away
  const int ticks = mixer->Plays(Sound::Tick);
  EXPECT_GE(ticks, 3) << "2 m of line drawn";  // the drag starts a little way out
  EXPECT_LE(ticks, 5);
  driver->Drag(line(0.3f), false);  // a new line starts from nothing: too short for a tick
  EXPECT_EQ(mixer->Plays(Sound::Tick), ticks);
  SoundController::SetMixer(nullptr);
}

TEST_F(ScreensTest, EndScreensRiseInNameTheLevelAndTheLevelIsHeardThroughout) {
  auto mixer = std::make_shared<Runtime::Audio::Mixer>();
  SoundController::SetMixer(mixer);
  StartAt(0);
  ASSERT_EQ(mixer->Plays(Sound::Tick), 0);  // a level starts quiet
  // The tutorial's hint fades in rather than popping up.
  {
    Runtime::UIElement* hint = Screens().HintBanner.get();
    ASSERT_NE(hint, nullptr);
    Runtime::GameObject* tutorial = Controller().ScreenTutorial.get();
    ASSERT_TRUE(tutorial->activeInHierarchy());
    Seconds(1);
    const float full = hint->BackgroundColor.a;
    EXPECT_GT(full, 0.5f);
    hint->gameObject()->SetActive(false);  // as when the hint comes up anew
    engine->RunFrames(1);
    hint->gameObject()->SetActive(true);
    engine->RunFrames(1);
    EXPECT_LT(hint->BackgroundColor.a, full * 0.5f);
    Seconds(1);
    EXPECT_FLOAT_EQ(hint->BackgroundColor.a, full);
    EXPECT_FLOAT_EQ(hint->GetComponent<Runtime::Text>()->TextColor.a, 1);
  }
  std::vector<Plan> plans = Plans();
  ASSERT_FALSE(plans.empty());
  driver->DrawPlan(plans.front());
  EXPECT_GE(mixer->Plays(Sound::Tick), 1);
  // The walk is heard a step a stride: the mixer is drained a frame's worth a frame, as the
  // device would, so that the cap on step voices hides none.
  float route = 0;
  for (std::size_t i = 1; i < Creators().front()->Path.size(); ++i)
    route += Vector3::Distance(Creators().front()->Path[i - 1], Creators().front()->Path[i]);
  std::vector<float> frame(Runtime::Audio::kSampleRate / 60);
  engine->RunUntil(
      [&] {
        std::fill(frame.begin(), frame.end(), 0.0f);
        mixer->Mix(frame.data(), frame.size());
        return Controller().ScreenComplete->activeInHierarchy();
      },
      60 * 30);
  ASSERT_EQ(driver->WaitForOutcome(1), Outcome::Won);
  const float strides =
      route / engine->FindObjectsOfType<Brovana::Presentation::SoundCues>().front()->StepStride;
  const int steps = mixer->Plays(Sound::Step);
  EXPECT_GT(steps, 0.6f * strides) << steps << " steps, " << strides << " strides";
  EXPECT_LT(steps, 1.5f * strides + 1) << steps << " steps, " << strides << " strides";
  engine->RunFrames(1);
  EXPECT_EQ(mixer->Plays(Sound::Chime), 1);  // one table
  EXPECT_EQ(mixer->Plays(Sound::Win), 1);
  EXPECT_EQ(mixer->Plays(Sound::Lose), 0);

  auto* panel = engine->Find("ScreenComplete")
                    ->transform()
                    ->Find("Panel")
                    ->gameObject()
                    ->GetComponent<Runtime::UIElement>();
  ASSERT_NE(panel, nullptr);
  // First the served table is seen, its confetti and its guests' wave: no panel on the screen,
  // no veil over the level.
  auto* veil = engine->Find("ScreenComplete")->GetComponent<Runtime::UIElement>();
  const float hold = Screens().CelebrateSeconds;
  ASSERT_GT(hold, 0.5f);
  Seconds(hold * 0.8f);
  EXPECT_GT(RectOf(*engine, panel->gameObject()).y0, engine->screenHeight());
  EXPECT_EQ(veil->BackgroundColor.a, 0);
  // Then the panel rises in and the veil dims the level in with it, not cutting to dark.
  Seconds(hold * 0.2f + 0.1f);
  const float early = panel->OffsetMin.y;
  const float earlyDim = veil->BackgroundColor.a;
  Seconds(1);
  EXPECT_GT(early, panel->OffsetMin.y + 10);  // it came up into place
  EXPECT_LT(RectOf(*engine, panel->gameObject()).y1, engine->screenHeight());
  EXPECT_LT(earlyDim, veil->BackgroundColor.a * 0.8f);
  EXPECT_GT(veil->BackgroundColor.a, 0.3f);
  EXPECT_EQ(engine->Find("LevelName")->GetComponent<Runtime::Text>()->text, "Level 1");

  EXPECT_EQ(mixer->Plays(Sound::Step), steps);  // served and standing: no step since
  ASSERT_TRUE(driver->PressContinue());
  EXPECT_GE(mixer->Plays(Sound::Click), 1);
  SoundController::SetMixer(nullptr);
}

// Steps follow the ground covered: the same walk held sped up takes as many steps, from the
// first to the last in far fewer frames.
TEST_F(ScreensTest, StepsComeFasterWhileTheWalkIsSpedUp) {
  auto mixer = std::make_shared<Runtime::Audio::Mixer>();
  SoundController::SetMixer(mixer);
  std::vector<float> frame(Runtime::Audio::kSampleRate / 60);
  auto walk = [&](bool held) {
    StartAt(1);
    std::vector<Plan> plans = Plans();
    EXPECT_FALSE(plans.empty());
    if (plans.empty()) return std::pair{0, 0};
    driver->DrawPlan(plans.front());
    if (held) engine->input().KeyDown(Runtime::kKeySpace);
    const int before = mixer->Plays(Sound::Step);
    int frames = 0, first = -1, last = -1, seen = before;  // the frames of the first, last step
    engine->RunUntil(
        [&] {
          ++frames;
          std::fill(frame.begin(), frame.end(), 0.0f);
          mixer->Mix(frame.data(), frame.size());  // as the device would: the cap hides none
          if (mixer->Plays(Sound::Step) > seen) {
            seen = mixer->Plays(Sound::Step);
            if (first < 0) first = frames;
            last = frames;
          }
          return Controller().ScreenComplete->activeInHierarchy();
        },
        60 * 30);
    if (held) engine->input().KeyUp(Runtime::kKeySpace);
    EXPECT_TRUE(Controller().ScreenComplete->activeInHierarchy());
    return std::pair{mixer->Plays(Sound::Step) - before, last - first};
  };
  const auto [plainSteps, plainFrames] = walk(false);
  const auto [heldSteps, heldFrames] = walk(true);
  EXPECT_GE(plainSteps, 3);
  EXPECT_NEAR(heldSteps, plainSteps, 1 + plainSteps / 5);
  // (The serving gesture between two tables is not sped up, so less than the full 2.5 times.)
  EXPECT_LT(heldFrames, 0.75 * plainFrames)
      << plainSteps << " steps over " << plainFrames << " frames, held " << heldSteps << " over "
      << heldFrames;
  SoundController::SetMixer(nullptr);
}

TEST_F(ScreensTest, ACrossingClattersAndStingsAndTheSwitchSilencesIt) {
  auto mixer = std::make_shared<Runtime::Audio::Mixer>();
  SoundController::SetMixer(mixer);
  StartAt(kCrossingLevel);
  std::vector<std::vector<Vector3>> lines;
  for (EntityPathCreator* c : Creators())
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  ASSERT_EQ(driver->WaitForOutcome(60 * 15), Outcome::Lost);
  engine->RunFrames(1);
  EXPECT_GE(mixer->Plays(Sound::Clatter), 1);
  EXPECT_EQ(mixer->Plays(Sound::Lose), 1);
  EXPECT_EQ(engine->Find("LevelName")->GetComponent<Runtime::Text>()->text,
            "Level " + std::to_string(kCrossingLevel + 1));
  // The fallen waiter takes no step, nor the other once the level is lost (the headless mixer
  // drained by hand, so that the cap on step voices hides none).
  EXPECT_GE(mixer->Plays(Sound::Step), 1);
  std::vector<float> drain(Runtime::Audio::kSampleRate);
  mixer->Mix(drain.data(), drain.size());
  const int steps = mixer->Plays(Sound::Step);
  Seconds(1.5f);
  EXPECT_EQ(mixer->Plays(Sound::Step), steps);

  ToolBox::Get<SoundController>()->SetSound(false);
  EXPECT_TRUE(mixer->Muted());
  const int clicks = mixer->Plays(Sound::Click);
  ASSERT_TRUE(driver->PressRestart());
  EXPECT_EQ(mixer->Plays(Sound::Click), clicks);
  EXPECT_TRUE(mixer->Muted());  // the next load reads the switch back
  SoundController::SetMixer(nullptr);
}

// The hold prompt is there while holding speeds the walk up, and never under a full screen: the
// pause menu (which also stops the walk), the fail and complete screens, the title.
TEST_F(ScreensTest, TheHoldPromptShowsOnlyOverTheWalkAndThePauseStopsTheWalk) {
  StartAt(kCrossingLevel);
  EXPECT_FALSE(Shows(*engine, kHoldPrompt));  // drawing: holding does nothing yet
  std::vector<std::vector<Vector3>> lines;
  for (EntityPathCreator* c : Creators())
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  Seconds(1.2);  // the walk starts after its delay
  ASSERT_TRUE(Shows(*engine, kHoldPrompt));
  Runtime::Transform* waiter = Creators().front()->Waiter->Agent->transform();
  const Vector3 before = waiter->position();

  Click("ButtonPause");
  ASSERT_TRUE(Screens().PauseShown());
  Seconds(1);
  EXPECT_FALSE(Shows(*engine, kHoldPrompt));
  EXPECT_EQ(engine->time().timeScale, 0);
  EXPECT_LT(Vector3::Distance(waiter->position(), before), 0.05f) << "the waiter walked on";
  GameScreens::Back(*engine);
  engine->RunFrames(2);
  EXPECT_TRUE(Shows(*engine, kHoldPrompt));

  ASSERT_EQ(driver->WaitForOutcome(60 * 15), Outcome::Lost);
  for (int frame = 0; frame < 30; ++frame) {
    engine->RunFrames(1);
    ASSERT_FALSE(Shows(*engine, kHoldPrompt)) << "under the fail screen, frame " << frame;
  }

  // The title over a level, and the complete screen.
  GameScreens::SetShowTitle(true);
  ASSERT_TRUE(driver->PressRestart());
  ASSERT_TRUE(driver->WaitForDrawing());
  engine->RunFrames(2);
  ASSERT_TRUE(Screens().TitleShown());
  EXPECT_FALSE(Shows(*engine, kHoldPrompt));
  GameScreens::SetShowTitle(false);
  Screens().Play();
  TearDown();
  SetUp();
  StartAt(0);
  driver->DrawPlan(Plans().front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  for (int frame = 0; frame < 30; ++frame) {
    engine->RunFrames(1);
    ASSERT_FALSE(Shows(*engine, kHoldPrompt)) << "under the complete screen, frame " << frame;
  }
}

}  // namespace
}  // namespace GameE2E

namespace GameE2E {
namespace {

// The prompt invites a hold that would speed the walk up: it goes while Space or a finger
// already does (and comes back on letting go), and it never shows in a watched replay, where a
// press skips the replay instead.
TEST_F(ScreensTest, TheHoldPromptGoesWhileHeldAndNeverShowsInAWatchedReplay) {
  StartAt(kCrossingLevel);
  std::vector<std::vector<Vector3>> lines;
  for (EntityPathCreator* c : Creators())
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  Seconds(1.2);
  ASSERT_TRUE(Shows(*engine, kHoldPrompt));
  const Runtime::Vector2 centre{engine->screenWidth() / 2.0f, engine->screenHeight() / 2.0f};
  for (const bool space : {true, false}) {
    SCOPED_TRACE(space ? "Space" : "pointer");
    if (space)
      engine->input().KeyDown(Runtime::kKeySpace);
    else
      engine->input().PointerDown(centre);
    engine->RunFrames(2);
    EXPECT_FLOAT_EQ(engine->time().timeScale, 2.5f);
    EXPECT_FALSE(Shows(*engine, kHoldPrompt));
    if (space)
      engine->input().KeyUp(Runtime::kKeySpace);
    else
      engine->input().PointerUp(centre);
    engine->RunFrames(2);
    EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
    EXPECT_TRUE(Shows(*engine, kHoldPrompt));
  }
  ASSERT_EQ(driver->WaitForOutcome(60 * 15), Outcome::Lost);

  auto& log = Brovana::Replay::AttemptLog::Of(*engine);
  Click(Controller().ButtonWatch->GetName());
  ASSERT_TRUE(log.replaying());
  int walked = 0;
  for (int frame = 0; frame < 60 * 60 && log.replaying(); ++frame) {
    const bool walking = engine->time().timeScale > 0 && Controller().MoveController &&
                         Controller().MoveController->gameObject()->activeInHierarchy();
    walked += walking ? 1 : 0;
    ASSERT_FALSE(Shows(*engine, kHoldPrompt)) << "in the replay, frame " << frame;
    engine->RunFrames(1);
  }
  EXPECT_FALSE(log.replaying());
  EXPECT_GT(walked, 30) << "the replay never reached the walk";
}

}  // namespace
}  // namespace GameE2E
