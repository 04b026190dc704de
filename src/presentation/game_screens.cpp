/*
 * Runs the screens laid over the game: title, pause and settings menu, the entrances of the
 * end-of-level panels and the hint's fade, with a layout for button rows and a hand that
 * demonstrates the drag. Title and quit state is held at file level and outlasts any one
 * GameScreens; the rest belongs to the instance. Awake records the authored offsets and colours,
 * and the animations compute from those records, so nothing drifts. Update opens a delayed menu,
 * then LateUpdate stops time, hides what is covered and animates. Motion runs on real time because
 * the menu sets the time scale to 0.
 */
#include "presentation/game_screens.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "platform/components/render_components.h"
#include "platform/core/handler_table.h"
#include "platform/core/prefs.h"
#include "presentation/sound_controller.h"

namespace Brovana::Presentation {

using Runtime::GameObject;
using Runtime::UIElement;
using Runtime::Vector2;
using Runtime::Vector3;

namespace {

std::atomic<bool> showTitle{false};
// Set by Play and cleared by SetShowTitle, so a GameScreens created later does not bring the title
// back.
std::atomic<bool> titleDone{false};
std::atomic<bool> quitRequested{false};

// What waits for the player to leave the title (the level's start, reported then).
std::function<void()>& PendingStart() {
  static std::function<void()> start;
  return start;
}

bool Shown(const Runtime::Ref<GameObject>& go) { return go && go->activeInHierarchy(); }

void Show(const Runtime::Ref<GameObject>& go, bool on) {
  // Compares the object's own flag, the one SetActive changes, so calling this every frame costs
  // nothing when the state is already right. An unset reference is ignored, which makes each
  // screen optional.
  if (go && go->activeSelf() != on) go->SetActive(on);
}

// Overshoots a little and settles: a panel that lands rather than stops.
float EaseOutBack(float t) {
  // Gives 0 at t = 0 and 1 at t = 1, with a peak of 1.08 at t = 0.6, so a panel passes its place
  // by 8% of the rise before it settles.
  const float c = 1.5f;
  const float u = t - 1;
  return 1 + (c + 1) * u * u * u + c * u * u;
}

// Eased at both ends: starts and settles gently.
float SmoothStep(float t) { return t * t * (3 - 2 * t); }

// How far (0..1) a motion of `seconds` is after `elapsed`; a motion of no length is done.
float Progress(float elapsed, float seconds) {
  return seconds > 0 ? std::clamp(elapsed / seconds, 0.0f, 1.0f) : 1.0f;
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

constexpr float kAway = 10000;  // design pixels: off any screen

}  // namespace

void GameScreens::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "ScreenTitle", ScreenTitle);
  Runtime::Field(v, "ScreenPause", ScreenPause);
  Runtime::Field(v, "ButtonPause", ButtonPause);
  Runtime::Field(v, "ButtonRestart", ButtonRestart);
  Runtime::Field(v, "ResumeLabel", ResumeLabel);
  Runtime::Field(v, "PauseTitle", PauseTitle);
  Runtime::Field(v, "ScreenLoading", ScreenLoading);
  Runtime::Field(v, "ScreenComplete", ScreenComplete);
  Runtime::Field(v, "ScreenRestart", ScreenRestart);
  Runtime::Field(v, "ScreenTutorial", ScreenTutorial);
  Runtime::Field(v, "PanelComplete", PanelComplete);
  Runtime::Field(v, "PanelRestart", PanelRestart);
  Runtime::Field(v, "PanelPause", PanelPause);
  Runtime::Field(v, "HintBanner", HintBanner);
  Runtime::Field(v, "HintFadeSeconds", HintFadeSeconds);
  Runtime::Field(v, "TextLevel", TextLevel);
  Runtime::Field(v, "LevelNameComplete", LevelNameComplete);
  Runtime::Field(v, "LevelNameRestart", LevelNameRestart);
  Runtime::Field(v, "SwitchVibro", SwitchVibro);
  Runtime::Field(v, "SwitchSound", SwitchSound);
  Runtime::Field(v, "SwitchAnalytics", SwitchAnalytics);
  Runtime::Field(v, "HideUnderScreens", HideUnderScreens);
  Runtime::Field(v, "EntranceSeconds", EntranceSeconds);
  Runtime::Field(v, "EntranceRise", EntranceRise);
  Runtime::Field(v, "CelebrateSeconds", CelebrateSeconds);
  Runtime::Field(v, "PauseEntranceSeconds", PauseEntranceSeconds);
  Runtime::Field(v, "PauseEntranceRise", PauseEntranceRise);
}

// Also drops a start that is still waiting, so this must come before WhenPlaying. Awake reads the
// same flags, so it must come before the scene's GameScreens wakes too.
void GameScreens::SetShowTitle(bool show) {
  showTitle = show;
  titleDone = false;
  PendingStart() = nullptr;
}

bool GameScreens::TitleWillShow() { return showTitle && !titleDone; }

void GameScreens::WhenPlaying(std::function<void()> start) {
  if (!start) return;
  // Only one start can wait: a second call before Play replaces the first. Without a title to wait
  // for, it runs before this call returns.
  if (TitleWillShow())
    PendingStart() = std::move(start);
  else
    start();
}

bool GameScreens::QuitRequested() { return quitRequested; }
void GameScreens::ClearQuitRequest() { quitRequested = false; }

void GameScreens::Back(Runtime::Engine& engine) {
  GameScreens* s = engine.FindObjectOfType<GameScreens>();
  if (!s) return;
  // The pause screen is tested first because settings can be open over the title: back then closes
  // the settings and leaves the title up. On the bare title it does nothing.
  if (s->PauseShown())
    s->HidePause();
  else if (!s->TitleShown())
    s->ShowPause(false);
}

void GameScreens::Awake() {
  const struct {
    Entrance* entrance;
    const Runtime::Ref<UIElement>& panel;
    const Runtime::Ref<GameObject>& screen;
  } entrances[] = {{&complete_, PanelComplete, ScreenComplete},
                   {&restart_, PanelRestart, ScreenRestart},
                   {&pause_, PanelPause, ScreenPause}};
  for (const auto& [e, panel, screen] : entrances) {
    e->panel = panel;
    UIElement* p = e->panel.get();
    if (!p) continue;
    for (UIElement* part : p->GetComponentsInChildren<UIElement>(true)) {
      const Runtime::Transform* parent = part->transform()->parent();
      // Buttons inside a ButtonRow are left out because the row's Layout places them; moving them
      // here as well would have two writers for the same offsets.
      if (part != p && parent && parent->gameObject()->GetComponent<ButtonRow>()) continue;
      e->parts.push_back({part, part->OffsetMin, part->OffsetMax});
    }
    for (ButtonRow* row : p->GetComponentsInChildren<ButtonRow>(true)) e->rows.emplace_back(row);
    if (UIElement* veil = screen ? screen->GetComponent<UIElement>() : nullptr)
      e->veil = veil, e->veilColor = veil->BackgroundColor;
  }
  if (UIElement* banner = HintBanner.get()) {
    hint_.fill = banner->BackgroundColor;
    if (auto* text = banner->GetComponent<Runtime::Text>()) hint_.text = text->TextColor;
  }
  Show(ScreenPause, false);
  Show(ScreenTitle, showTitle && !titleDone);
  UpdateSwitches();
}

bool GameScreens::TitleShown() const { return Shown(ScreenTitle); }
bool GameScreens::PauseShown() const { return Shown(ScreenPause); }
bool GameScreens::FullScreenShown() const {
  return TitleShown() || PauseShown() || Shown(ScreenLoading) || Shown(ScreenComplete) ||
         Shown(ScreenRestart);
}

void GameScreens::Play() {
  // Set before the waiting start runs, so a WhenPlaying call made from inside it starts at once.
  // The exchange empties the slot first, so a second Play starts nothing.
  titleDone = true;
  Show(ScreenTitle, false);
  if (std::function<void()> start = std::exchange(PendingStart(), nullptr)) start();
}

bool GameScreens::LineBeingDrawn() const {
  const auto* drawing = gameObject()->engine().FindObjectOfType<Controllers::DrawingController>();
  // A disabled controller counts as not drawing, so its Input cannot hold the menu back.
  return drawing && drawing->isActiveAndEnabled() && drawing->Input;
}

void GameScreens::ShowPause(bool settings) {
  if (PauseShown()) return;
  // A line under way is not drawn on beneath the menu of a paused level: the menu waits for the
  // finger to lift.
  if (LineBeingDrawn()) {
    // Keeps which menu was asked for; Update opens it once the line ends. A later request in the
    // meantime replaces this one.
    pendingPause_ = settings;
    return;
  }
  // Without this, Update would open the menu again as soon as it was closed.
  pendingPause_.reset();
  settingsMode_ = settings;
  // Over a won level the counter has moved on: a reload would play the next level.
  const bool restart = !settings && !Shown(ScreenComplete);
  Show(ButtonRestart, restart);
  ClosePauseUp(!restart);
  if (Runtime::Text* t = ResumeLabel.get()) t->text = settings ? "Back" : "Resume";
  if (Runtime::Text* t = PauseTitle.get()) t->text = settings ? "Settings" : "Paused";
  auto& time = Runtime::Time();
  // The early return for a menu already up protects this value: a second call would save the 0 set
  // below, and HidePause would then leave the game stopped.
  timeScaleBeforePause_ = time.timeScale;
  time.timeScale = 0;
  UpdateSwitches();
  Show(ScreenPause, true);
}

void GameScreens::ClosePauseUp(bool withoutRestart) {
  const GameObject* restart = ButtonRestart.get();
  const Runtime::Transform* column = restart ? restart->transform()->parent() : nullptr;
  const ButtonRow* row = column ? column->gameObject()->GetComponent<ButtonRow>() : nullptr;
  // Copies the offsets once, while the parts still hold what Awake recorded. Later calls start
  // from this copy, so opening the menu repeatedly does not shrink the panel further.
  if (pauseAuthored_.size() != pause_.parts.size())
    for (const Placed& p : pause_.parts) pauseAuthored_.push_back({p.min, p.max});
  // Without Restart the column is a button and a space shorter: the panel and the column lose
  // that much at their bottom, and everything moves down by half of it to stay centred.
  const float gap = withoutRestart && row && row->Vertical ? row->ItemWidth + row->Spacing : 0;
  for (std::size_t i = 0; i < pause_.parts.size(); ++i) {
    Placed& p = pause_.parts[i];
    p.min = pauseAuthored_[i].first, p.max = pauseAuthored_[i].second;
    const UIElement* e = p.element.get();
    // With a gap of 72, a panel from y 100 to 500 ends at 428 here and moves down by 36, to 136 to
    // 464: shorter by 72, still centred on 300. When there is no row, the comparison can match
    // parts without a ButtonRow, but the gap is then 0 and nothing changes.
    if (e && (e == pause_.panel.get() || e->gameObject()->GetComponent<ButtonRow>() == row))
      p.max.y -= gap;
    p.min.y += gap / 2, p.max.y += gap / 2;
  }
}

void GameScreens::HidePause() {
  // When the menu is not up, the saved scale may be out of date, so it must not be written back.
  if (!PauseShown()) return;
  Show(ScreenPause, false);
  Runtime::Time().timeScale = timeScaleBeforePause_;
}

void GameScreens::UpdateSwitches() {
  // The label says it and a toggle on the button's right end shows it (on: lit, knob right).
  auto label = [](const Runtime::Ref<Runtime::Button>& b, const char* what, bool on) {
    Runtime::Button* button = b.get();
    if (!button) return;
    button->Label = std::string(what) + ": " + OnOff(on);
    auto* toggle = button->GetComponent<Runtime::UIShape>();
    // Adds the shape on first use only; this runs every frame while the menu is up, and later
    // calls find the one already there.
    if (!toggle) toggle = button->gameObject()->AddComponent<Runtime::UIShape>();
    toggle->Kind = on ? "switch-on" : "switch-off";
  };
  const auto* sound = Zentrik::Common::ToolBox::Has<Controllers::SoundController>()
                          ? Zentrik::Common::ToolBox::Get<Controllers::SoundController>()
                          : nullptr;
  label(SwitchVibro, "Vibration", sound ? sound->Vibro : true);
  label(SwitchSound, "Sound", sound ? sound->Sound : true);
  // A preference never stored counts as on, as in ToggleAnalytics; a stored value other than 1
  // shows as off.
  label(SwitchAnalytics, "Analytics", Runtime::Preferences::GetInt(kAnalyticsPref, 1) == 1);
}

void GameScreens::Animate(Entrance& e, GameObject* screen, Runtime::Text* name, float seconds,
                          float riseBy, float hold) {
  const bool shown = screen && screen->activeInHierarchy();
  const double now = Runtime::Time().realtimeSinceStartup;
  // Restarts the clock on the frame the screen appears, so hiding and showing it again replays the
  // entrance.
  if (shown && !e.wasShown) e.start = now;
  // Kept in step while shown: the level label may be written after the screen came up.
  if (shown && name && TextLevel && name->text != TextLevel->text) name->text = TextLevel->text;
  e.wasShown = shown;
  if (!shown || !e.panel) return;
  // Negative while the hold lasts: with a hold of 1.5 s, 0.5 s after appearing gives -1, and the
  // panel stays away.
  const float since = static_cast<float>(now - e.start) - hold;
  const float t = Progress(since, seconds);
  // While it holds, the panel waits far below the screen (still a button for whoever finds it).
  const float rise = since < 0 ? kAway : (1 - EaseOutBack(t)) * riseBy;
  if (UIElement* veil = e.veil.get()) {
    // Dimmed in over the first half of the rise, eased at both ends.
    const float f = since < 0 ? 0.0f : std::min(1.0f, t * 2);
    // Scales the authored alpha: a quarter of the way through the entrance, f is 0.5 and the veil
    // has half its final opacity.
    veil->BackgroundColor.a = e.veilColor.a * SmoothStep(f);
  }
  // Written every frame while shown, from the recorded offsets plus the rise, which is 0 once the
  // motion is done. This is also how the places set by ClosePauseUp reach the screen; an offset
  // written elsewhere on these parts is overwritten.
  for (const Placed& p : e.parts)
    if (UIElement* part = p.element.get()) {
      part->OffsetMin = {p.min.x, p.min.y + rise};
      part->OffsetMax = {p.max.x, p.max.y + rise};
    }
  // Must follow the loop above: Layout reads the row's own offsets, which have just moved, and
  // carries the buttons along.
  for (const auto& row : e.rows)
    if (ButtonRow* r = row.get()) r->Layout();
}

void GameScreens::Update() {
  if (pendingPause_ && !LineBeingDrawn()) ShowPause(*pendingPause_);
  // The tutorial waits behind the title rather than talking over it.
  if (TitleShown() && Shown(ScreenTutorial)) Show(ScreenTutorial, false);
  // Read again each frame, so a switch changed through the sound controller shows without any
  // notice to this class.
  if (PauseShown()) UpdateSwitches();
}

void GameScreens::LateUpdate() {
  Show(ButtonPause, !FullScreenShown());
  // The walking phase sets its own pace every frame; the menu's stop has the last word.
  if (PauseShown()) Runtime::Time().timeScale = 0;
  HideCovered();
  Animate(complete_, ScreenComplete.get(), LevelNameComplete.get(), EntranceSeconds, EntranceRise,
          CelebrateSeconds);
  Animate(restart_, ScreenRestart.get(), LevelNameRestart.get(), EntranceSeconds, EntranceRise);
  Animate(pause_, ScreenPause.get(), nullptr, PauseEntranceSeconds, PauseEntranceRise);
  FadeHint();
}

void GameScreens::FadeHint() {
  UIElement* banner = HintBanner.get();
  const bool shown = banner && banner->gameObject()->activeInHierarchy();
  const double now = Runtime::Time().realtimeSinceStartup;
  if (shown && !hint_.wasShown) hint_.start = now;
  hint_.wasShown = shown;
  if (!shown) return;
  // The clock restarts each time the banner appears. Fill and text fade by the same factor of
  // their authored alphas, and a fade of zero length shows them at once.
  const float f = SmoothStep(Progress(static_cast<float>(now - hint_.start), HintFadeSeconds));
  banner->BackgroundColor.a = hint_.fill.a * f;
  if (auto* text = banner->GetComponent<Runtime::Text>()) text->TextColor.a = hint_.text.a * f;
}

void GameScreens::HideCovered() {
  const bool covered = FullScreenShown();
  // Walks the children only when the state changes. It disables the elements rather than the
  // objects, whose active flags stay as the game set them; on uncovering, every element beneath is
  // enabled, whatever its state was before.
  if (covered == covered_) return;
  covered_ = covered;
  for (const auto& ref : HideUnderScreens)
    if (GameObject* go = ref.get())
      for (UIElement* e : go->GetComponentsInChildren<UIElement>(true)) e->SetEnabled(!covered);
}

void GameScreens::ToggleAnalytics() {
  const bool on = Runtime::Preferences::GetInt(kAnalyticsPref, 1) == 1;
  Runtime::Preferences::SetInt(kAnalyticsPref, on ? 0 : 1);
  Runtime::Preferences::Save();  // at once, like the other switches
  UpdateSwitches();
}

namespace {
// Maps the handler names that buttons carry to calls; a lambda stands in where the method needs an
// argument. InvokeHandler and HasHandler share this table and the same fallback to Component, so
// they must be kept in step.
constexpr Runtime::ButtonHandler<GameScreens> kHandlers[] = {
    {"OnClickPlay", &GameScreens::Play},
    {"OnClickSettings", [](GameScreens& s) { s.ShowPause(true); }},
    {"OnClickPause", [](GameScreens& s) { s.ShowPause(false); }},
    {"OnClickResume", &GameScreens::HidePause},
    {"OnClickQuit", [](GameScreens&) { quitRequested = true; }},
    {"ToggleAnalytics", &GameScreens::ToggleAnalytics},
};
}  // namespace

bool GameScreens::InvokeHandler(std::string_view name) {
  return Runtime::InvokeButtonHandler(kHandlers, *this, name) || Component::InvokeHandler(name);
}

bool GameScreens::HasHandler(std::string_view name) const {
  return Runtime::HasButtonHandler(kHandlers, name) || Component::HasHandler(name);
}

// ------------------------------------------------------------------------------- ButtonRow

void ButtonRow::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "ItemWidth", ItemWidth);
  Runtime::Field(v, "Spacing", Spacing);
  Runtime::Field(v, "Vertical", Vertical);
  Runtime::Field(v, "KeepPlaces", KeepPlaces);
}

void ButtonRow::Layout() {
  auto* row = GetComponent<UIElement>();
  if (!row) return;
  std::vector<UIElement*> items;
  for (int i = 0; i < transform()->childCount(); ++i) {
    GameObject* go = transform()->GetChild(i)->gameObject();
    // A hidden child gives up its slot and the others close up, unless KeepPlaces holds the slot
    // open for it. Children without a UIElement take none.
    if (!go->activeSelf() && !KeepPlaces) continue;
    if (auto* e = go->GetComponent<UIElement>()) items.push_back(e);
  }
  if (items.empty()) return;
  const float n = static_cast<float>(items.size());
  // Along the row: x, or y for a column.
  const int a = Vertical ? 1 : 0, b = 1 - a;
  auto at = [](Vector2& v, int axis) -> float& { return axis == 0 ? v.x : v.y; };
  Vector2 rowMin = row->OffsetMin, rowMax = row->OffsetMax;
  const float length = at(rowMax, a) - at(rowMin, a);
  // Three items of width 200 with spacing 20 shrink to about 153 in a row 500 long, but keep 200
  // in one of 800, where they start 80 in. The floor of 1 keeps the size positive when the spacing
  // alone fills the row; the items then stick out equally at both ends.
  const float size = std::max(1.0f, std::min(ItemWidth, (length - Spacing * (n - 1)) / n));
  const float total = size * n + Spacing * (n - 1);
  float from = (at(rowMin, a) + at(rowMax, a)) * 0.5f - total * 0.5f;
  for (UIElement* e : items) {
    // Gives the items the row's anchor, so offsets taken from the row mean the same place for
    // them.
    e->AnchorMin = e->AnchorMax = row->AnchorMin;
    at(e->OffsetMin, a) = from;
    at(e->OffsetMax, a) = from + size;
    at(e->OffsetMin, b) = at(rowMin, b);
    at(e->OffsetMax, b) = at(rowMax, b);
    // Only ever raised to just above the row, so repeated layouts do not push the order higher.
    e->SortOrder = std::max(e->SortOrder, row->SortOrder + 1);
    from += size + Spacing;
  }
}

// ---------------------------------------------------------------------------- TutorialHand

void TutorialHand::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Tutorials", Tutorials);
  Runtime::Field(v, "DrawArea", DrawArea);
  Runtime::Field(v, "Size", Size);
  Runtime::Field(v, "CycleSeconds", CycleSeconds);
}

// Restarts the cycle, so the hand begins with its press whenever it is enabled.
void TutorialHand::OnEnable() { start_ = Runtime::Time().realtimeSinceStartup; }

void TutorialHand::Update() {
  if (!self_) self_ = GetComponent<UIElement>();
  if (!shape_) shape_ = GetComponent<Runtime::UIShape>();
  UIElement* self = self_.get();
  Runtime::UIShape* shape = shape_.get();
  if (!self || !shape) return;
  // Each frame begins with the hand empty and transparent, so every early return below leaves it
  // hidden.
  self->AnchorMin = self->AnchorMax = {0, 0};
  self->OffsetMin = self->OffsetMax = {0, 0};
  shape->Tint.a = 0;
  auto* draw = DrawArea.get();
  if (!Tutorials || !Tutorials->gameObject()->activeInHierarchy() || !draw ||
      !draw->isActiveAndEnabled() || draw->Input)
    return;
  Runtime::Camera* camera = Runtime::Camera::main();
  if (!camera) return;
  // The drag the waiter needs: from its marker past every one of its tables, nearest first, as
  // a player must draw it (a drag that stops at the first of two tables is thrown away).
  std::vector<Vector3>& stops = stops_;
  stops.clear();
  for (auto* creator :
       Runtime::Engine::Current().FindObjectsOfType<Entities::EntityPathCreator>()) {
    // Takes the first path creator whose first end point still waits for a line, then stops
    // looking; those on a default path need no drag.
    if (creator->UseDefaultPath || !creator->StartPoint || creator->EndPoints.empty()) continue;
    auto* end = creator->EndPoints.front().get();
    if (!end || end->EndPointState != Entities::EndPointState::WAITING_DRAW) continue;
    stops.push_back(creator->StartPoint->position());
    std::vector<Vector3>& tables = tables_;
    tables.clear();
    for (const auto& ref : creator->EndPoints)
      if (auto* e = ref.get()) tables.push_back(e->transform()->position());
    while (!tables.empty()) {
      // Picks the table nearest to the last stop, not to the marker, so the order is built leg by
      // leg. With the marker at 0 and tables at 5 and 2 on a line, the hand visits 2 and then 5.
      auto nearest =
          std::min_element(tables.begin(), tables.end(), [&](const auto& a, const auto& b) {
            return Vector3::Distance(a, stops.back()) < Vector3::Distance(b, stops.back());
          });
      stops.push_back(*nearest);
      tables.erase(nearest);
    }
    break;
  }
  // No creator is waiting, or it has no live end point: there is no drag to show.
  if (stops.size() < 2) return;
  const auto& engine = Runtime::Engine::Current();
  const float scale = Runtime::UiScale(engine.screenWidth(), engine.screenHeight());
  // Each further table adds half a cycle, so the hand moves at about the same pace.
  const float cycle =
      std::max(0.5f, CycleSeconds) * (1 + 0.5f * static_cast<float>(stops.size() - 2));
  // The position in the cycle, from 0 up to 1. With CycleSeconds at 2 and two tables, a cycle
  // lasts 3 s, so 1.35 s in gives t = 0.45, the middle of the slide.
  const float t =
      std::fmod(static_cast<float>(Runtime::Time().realtimeSinceStartup - start_), cycle) / cycle;
  // Press (0-0.15), slide (0.15-0.75), lift and fade (0.75-1).
  const float along = std::clamp((t - 0.15f) / 0.6f, 0.0f, 1.0f);
  const float eased = SmoothStep(along);
  std::vector<Vector2>& screen = screen_;
  screen.clear();
  float length = 0;
  for (const Vector3& w : stops) {
    const Vector3 p = camera->WorldToScreenPoint(w);
    // Measured on the screen rather than in the world, so perspective does not change the hand's
    // pace between legs.
    if (!screen.empty()) length += Vector2::Distance(screen.back(), {p.x, p.y});
    screen.push_back({p.x, p.y});
  }
  Vector2 at = screen.front();
  float left = eased * length;
  for (std::size_t k = 1; k < screen.size(); ++k) {
    const float leg = Vector2::Distance(screen[k - 1], screen[k]);
    // Finds the leg that holds the distance travelled. For legs of 100 and 300 at half way, 200 is
    // left: the first leg uses 100, and the hand stands a third along the second. The last leg
    // takes whatever rounding leaves over, and a leg of no length counts as done, which avoids
    // dividing by zero.
    if (left <= leg || k + 1 == screen.size()) {
      const float f = leg > 0 ? std::min(1.0f, left / leg) : 1.0f;
      at = {screen[k - 1].x + (screen[k].x - screen[k - 1].x) * f,
            screen[k - 1].y + (screen[k].y - screen[k - 1].y) * f};
      break;
    }
    left -= leg;
  }
  float alpha = 1;
  // Fades in over the first tenth and out over the last fifth. The slide ends at 0.75, so the hand
  // rests fully visible at the last table until 0.8.
  if (t < 0.1f) alpha = t / 0.1f;
  if (t > 0.8f) alpha = std::max(0.0f, 1 - (t - 0.8f) / 0.2f);
  shape->Tint.a = alpha;
  const float lift = t > 0.75f ? (t - 0.75f) * 40 : 0;  // design pixels
  // Screen pixels are divided by the scale to give design pixels, which offsets use. The lift
  // grows to 10 by the end of the cycle and is subtracted because y runs downward.
  self->OffsetMin = {at.x / scale, at.y / scale - lift};
  self->OffsetMax = {at.x / scale + Size, at.y / scale + Size - lift};
}

}  // namespace Brovana::Presentation
