#pragma once
// The game's screens around the level loop: the title screen (Play, Settings), the pause menu
// (Resume, Restart, the vibration, sound and analytics switches, Quit) with its corner button,
// the complete and fail screens' entrance and level name, and a row of buttons that lays
// itself out. The level loop itself shows and hides the loading, tutorial, complete and fail
// screens; these components only dress them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Controllers {
class DrawingController;
}

namespace Brovana::Presentation {

// Preference key of the analytics switch: 1 = on (absent = on).
inline constexpr const char* kAnalyticsPref = "isAnalyticsOn";

class ButtonRow;

class GameScreens : public Runtime::Component {
  RUNTIME_TYPE(GameScreens, "Brovana.Presentation.GameScreens")
 public:
  Runtime::Ref<Runtime::GameObject> ScreenTitle;
  Runtime::Ref<Runtime::GameObject> ScreenPause;
  Runtime::Ref<Runtime::GameObject> ButtonPause;    // the corner button
  Runtime::Ref<Runtime::GameObject> ButtonRestart;  // the pause menu's; hidden in settings
  Runtime::Ref<Runtime::Text> ResumeLabel;          // "Resume", or "Back" in settings
  Runtime::Ref<Runtime::Text> PauseTitle;           // "Paused", or "Settings"
  Runtime::Ref<Runtime::GameObject> ScreenLoading;
  Runtime::Ref<Runtime::GameObject> ScreenComplete;
  Runtime::Ref<Runtime::GameObject> ScreenRestart;
  Runtime::Ref<Runtime::GameObject> ScreenTutorial;
  // Panels that slide in when their screen appears.
  Runtime::Ref<Runtime::UIElement> PanelComplete;
  Runtime::Ref<Runtime::UIElement> PanelRestart;
  Runtime::Ref<Runtime::UIElement> PanelPause;
  // The tutorial's hint banner (with its Text): it fades in over HintFadeSeconds.
  Runtime::Ref<Runtime::UIElement> HintBanner;
  float HintFadeSeconds = 0.3f;
  // The level label the level loop fills; its text names the level on both end screens.
  Runtime::Ref<Runtime::Text> TextLevel;
  Runtime::Ref<Runtime::Text> LevelNameComplete;
  Runtime::Ref<Runtime::Text> LevelNameRestart;
  Runtime::Ref<Runtime::Button> SwitchVibro;
  Runtime::Ref<Runtime::Button> SwitchSound;
  Runtime::Ref<Runtime::Button> SwitchAnalytics;
  // Hidden (their interface elements switched off, whoever shows the object) while a full
  // screen is up: title, pause menu, loading, complete or fail. The hold prompt is one.
  std::vector<Runtime::Ref<Runtime::GameObject>> HideUnderScreens;
  float EntranceSeconds = 0.45f;
  float EntranceRise = 80;  // design pixels the panel rises by
  // Real seconds the complete screen waits before it comes up, so that the served table's
  // confetti and its guests' wave are seen rather than dimmed at once.
  float CelebrateSeconds = 1.0f;
  // The pause menu comes up quicker and from nearer: the player asked for it.
  float PauseEntranceSeconds = 0.22f;
  float PauseEntranceRise = 36;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  // After every Update of the frame, so what the game showed this frame is already known.
  void LateUpdate() override;

  bool TitleShown() const;
  bool PauseShown() const;
  // The title, pause menu, loading, complete or fail screen is up.
  bool FullScreenShown() const;
  void ShowPause(bool settings);
  void HidePause();
  void Play();
  // Flips "isAnalyticsOn" (the analytics layer reads it).
  void ToggleAnalytics();

  // Interface bindings: the handler table in game_screens.cpp.
  bool InvokeHandler(std::string_view name) override;
  bool HasHandler(std::string_view name) const override;

  // Whether the first scene load of the process greets the player with the title screen
  // (windowed play; headless runs, autoplay and screenshots go straight to the level).
  static void SetShowTitle(bool show);
  // This scene load opens on the title screen (or is behind it).
  static bool TitleWillShow();
  // Runs `start` when the player presses Play on the title, or at once when no title is up; a
  // new SetShowTitle drops one still waiting.
  static void WhenPlaying(std::function<void()> start);
  // Escape: the pause menu closes when open, otherwise it opens (nothing on the title).
  static void Back(Runtime::Engine& engine);
  // The player chose Quit; the window ends its loop as if closed.
  static bool QuitRequested();
  static void ClearQuitRequest();

 private:
  struct Placed {
    Runtime::Ref<Runtime::UIElement> element;
    Runtime::Vector2 min, max;  // authored offsets
  };
  struct Entrance {
    Runtime::Ref<Runtime::UIElement> panel;
    // The panel and what it holds, which rise with it; rows lay out their own buttons.
    std::vector<Placed> parts;
    std::vector<Runtime::Ref<ButtonRow>> rows;
    // The screen's own veil over the level: it dims in rather than cutting to dark.
    Runtime::Ref<Runtime::UIElement> veil;
    Runtime::Color veilColor{};
    bool wasShown = false;
    double start = 0;
  };
  void Animate(Entrance& e, Runtime::GameObject* screen, Runtime::Text* name, float seconds,
               float rise, float hold = 0);
  void UpdateSwitches();
  bool LineBeingDrawn() const;
  // Lays the pause panel out with or without its Restart row.
  void ClosePauseUp(bool withoutRestart);
  void FadeHint();
  void HideCovered();

  Entrance complete_, restart_, pause_;
  std::vector<std::pair<Runtime::Vector2, Runtime::Vector2>> pauseAuthored_;  // parts' offsets
  struct {
    Runtime::Color fill{}, text{};
    bool wasShown = false;
    double start = 0;
  } hint_;
  bool covered_ = false;
  float timeScaleBeforePause_ = 1;
  bool settingsMode_ = false;
  std::optional<bool> pendingPause_;  // asked for while a line was drawn (true: settings)
};

// Lays its active children with a UIElement side by side (or, Vertical, one under the other),
// centred in its own rectangle (which must be anchored at one point), each ItemWidth long along
// the row unless that does not fit, when they share the length; buttons added or switched on
// later take their place in the next frame, and a button switched off leaves no gap.
class ButtonRow : public Runtime::Component {
  RUNTIME_TYPE(ButtonRow, "Brovana.Presentation.ButtonRow")
 public:
  float ItemWidth = 240;  // along the row: an item's height when Vertical
  float Spacing = 20;
  bool Vertical = false;
  // Lays the row out as if every child were active: a button keeps its place as others come
  // and go, and one switched off leaves its place empty.
  bool KeepPlaces = false;

  void Reflect(Runtime::FieldVisitor& v) override;
  void OnEnable() override { Layout(); }
  void Update() override { Layout(); }
  void Layout();
};

// The tutorial's hand: on a tutorial level, while the player may draw and is not drawing, it
// shows the drag from the first waiter still to be drawn for to its first table, pressing,
// sliding and lifting in a loop, in screen space from the main camera. Otherwise its rectangle
// is empty.
class TutorialHand : public Runtime::Component {
  RUNTIME_TYPE(TutorialHand, "Brovana.Presentation.TutorialHand")
 public:
  Runtime::Ref<Runtime::Transform> Tutorials;  // the tutorial levels' parent
  Runtime::Ref<Controllers::DrawingController> DrawArea;
  float Size = 72;  // design pixels
  float CycleSeconds = 2.0f;

  void Reflect(Runtime::FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;

 private:
  double start_ = 0;
  // Its own element and shape, found once (each frame cleared the hand through them).
  Runtime::Ref<Runtime::UIElement> self_;
  Runtime::Ref<Runtime::UIShape> shape_;
  std::vector<Runtime::Vector3> stops_, tables_;  // reused every frame
  std::vector<Runtime::Vector2> screen_;
};

}  // namespace Brovana::Presentation
