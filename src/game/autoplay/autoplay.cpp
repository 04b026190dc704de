/*
 * Plays the game's levels unattended by feeding it pointer input. Run calls PlayLevel for one
 * level after another; PlayLevel waits for the drawing phase, reads waiters and tables from the
 * scene, gets candidate plans from a Planner, drags a plan's routes across the screen and waits
 * for the complete or restart screen. The game advances while these waits run engine frames. A
 * finished or retried level brings a new GameController, so helpers look the controller up again
 * instead of keeping a pointer to it.
 */
#include "game/autoplay/autoplay.h"

#include <fmt/format.h>
#include <algorithm>

#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "game/controllers/game_controller.h"
#include "game/data/data_game_state.h"
#include "game/states/state_moving.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Autoplay {

using Controllers::GameController;
using Entities::EntityPathCreator;

namespace {

// The serving gesture holds a waiter: a half-second turn to the guest, then one second.
constexpr float kServeSeconds = 1.5f;

// A screen that is unset or already destroyed counts as not shown.
bool Shown(const Runtime::Ref<Runtime::GameObject>& screen) {
  Runtime::GameObject* go = screen.get();
  return go && go->activeInHierarchy();
}

}  // namespace

// The counter starts at zero and is printed from one: counter 0, won, 1 waiter, 2 tables, 12.34 s
// and 1 plan give "level 1: won, 1 waiter, 2 tables, 12.3 s game time, 1 plan". The reason is
// added for a lost level only.
std::string LevelResult::Line() const {
  return fmt::format("level {}: {}, {} waiter{}, {} table{}, {:.1f} s game time, {} plan{}",
                     levelCounter + 1, won ? "won" : "lost", waiters, waiters == 1 ? "" : "s",
                     tables, tables == 1 ? "" : "s", gameSeconds, plans, plans == 1 ? "" : "s") +
         (!won && !reason.empty() ? " (" + reason + ")" : std::string());
}

std::string Driver::NoDrawingReason() const {
  GameController* c = Controller();
  if (!c) return "no game controller in the loaded scene";
  if (!c->SessionData || !c->SessionData->Level)
    return fmt::format("no level for progress counter {}; the level never left the loading screen",
                       CurrentLevelCounter());
  return "the level never left the loading screen";
}

// Finishes a level in which nothing is drawn. A loss and a timeout are both reported with the text
// in `otherwise`; a win also presses continue, so that the next level gets loaded.
void Driver::AwaitOwnOutcome(LevelResult& r, const AutoplayOptions& options, double loadTime,
                             const std::string& otherwise) {
  const Outcome outcome = WaitForOutcome(options.maxPhaseFrames);
  r.gameSeconds = engine_.time().time - loadTime;
  if (outcome != Outcome::Won) {
    r.reason = otherwise;
    return;
  }
  r.won = true;
  PressContinue();
}

GameController* Driver::Controller() const { return engine_.FindObjectOfType<GameController>(); }

// Runs at least one frame even for 0, so a pointer press and its release never land in the same
// frame.
void Driver::Frames(int n) { engine_.RunFrames(std::max(n, 1)); }

int Driver::TutorialCount() const {
  GameController* c = Controller();
  Runtime::Transform* t = c ? c->ParentTutorialLevels.get() : nullptr;
  return t ? t->childCount() : 0;
}

int Driver::OrdinaryCount() const {
  GameController* c = Controller();
  Runtime::Transform* t = c ? c->ParentLevels.get() : nullptr;
  return t ? t->childCount() : 0;
}

int Driver::CurrentLevelCounter() const {
  GameController* c = Controller();
  return c && c->GameState ? c->GameState->CurrentLevel : 0;
}

// Looks the controller up on every poll, because the scene may still be loading when the wait
// begins. The drawing controller must be active and the loading screen gone; input sent earlier
// could meet a level that is not ready.
bool Driver::WaitForDrawing(int maxFrames) {
  return engine_.RunUntil(
      [this] {
        GameController* c = Controller();
        if (!c) return false;
        Controllers::DrawingController* dc = c->DrawingController.get();
        return dc && dc->gameObject()->activeInHierarchy() && !Shown(c->ScreenLoading);
      },
      maxFrames);
}

// Destroyed creators are left out, so callers can use the pointers without a null check, but only
// until further frames run.
std::vector<EntityPathCreator*> Driver::Creators() const {
  std::vector<EntityPathCreator*> out;
  GameController* c = Controller();
  if (!c || !c->SessionData) return out;
  for (const auto& ref : c->SessionData->PathCreators)
    if (EntityPathCreator* pc = ref.get()) out.push_back(pc);
  return out;
}

std::vector<WaiterTask> Driver::ReadLevel() const {
  std::vector<WaiterTask> tasks;
  for (EntityPathCreator* pc : Creators()) {
    WaiterTask t;
    t.name = pc->gameObject()->GetName();
    if (Runtime::Transform* start = pc->StartPoint.get()) t.start = start->position();
    for (const auto& e : pc->EndPoints)
      if (auto* end = e.get()) t.tables.push_back(end->transform()->position());
    t.fixedRoute = pc->UseDefaultPath;
    // Only a waiter on an authored route carries its path over; for the others the route is left
    // for the planner to find.
    if (t.fixedRoute) t.route = pc->Path;
    tasks.push_back(std::move(t));
  }
  return tasks;
}

// Whatever the scene does not supply keeps the default from PlayTunables, so the planner gets a
// full set of values even without a controller.
PlayTunables Driver::ReadTunables() const {
  PlayTunables p;
  GameController* c = Controller();
  if (!c) return p;
  if (auto* dc = c->DrawingController.get()) {
    p.ringRadius = dc->FindEndRadius;
    p.drawStep = dc->DrawStep;
  }
  if (c->StateMoving) {
    p.serveRadius = c->StateMoving->FindEndRadius;
    p.walkSpeed = c->StateMoving->MovingSpeed;
    p.startDelay = c->StateMoving->MoveInputDelay;
  }
  p.serveTime = kServeSeconds;
  // The first waiter that has an agent supplies acceleration and radius for the whole plan.
  for (EntityPathCreator* pc : Creators()) {
    Entities::EntityPuppet* waiter = pc->Waiter.get();
    Runtime::NavMeshAgent* agent = waiter ? waiter->Agent.get() : nullptr;
    if (!agent) continue;
    p.acceleration = agent->acceleration();
    p.handoverRadius = agent->radius();
    break;
  }
  return p;
}

Runtime::Vector2 Driver::ToScreen(Vector3 world) const {
  Runtime::Camera* cam = Runtime::Camera::main();
  if (!cam) throw std::logic_error("autoplay: the scene has no camera");
  Vector3 s = cam->WorldToScreenPoint(world);
  return {s.x, s.y};
}

// Draws one route as a single press, a series of moves and a release. With stopWhenDone the finger
// lifts as soon as the game has accepted the route; otherwise it follows the path to its end.
void Driver::Drag(const std::vector<Vector3>& worldPath, bool stopWhenDone) {
  if (worldPath.empty()) return;
  // Evenly spaced in pixels, so every move is a few pixels like a finger's.
  std::vector<Runtime::Vector2> screen;
  for (const Vector3& p : worldPath) {
    Runtime::Vector2 s = ToScreen(p);
    // Points that project onto practically the same pixel are merged, as they would only add moves
    // that go nowhere.
    if (!screen.empty() && Runtime::Vector2::Distance(screen.back(), s) < 1e-3f) continue;
    screen.push_back(s);
  }
  std::vector<Runtime::Vector2> moves;
  for (std::size_t i = 1; i < screen.size(); ++i) {
    Runtime::Vector2 a = screen[i - 1], b = screen[i];
    float len = Runtime::Vector2::Distance(a, b);
    // Rounding up keeps each step within pixelsPerMove_: 25 pixels at 10 per move give 3 pieces of
    // about 8.3 pixels. Counting k from 1 leaves out the segment's start, which the previous move
    // or the press has already reached.
    int pieces = std::max(1, static_cast<int>(std::ceil(len / pixelsPerMove_)));
    for (int k = 1; k <= pieces; ++k) {
      float t = static_cast<float>(k) / static_cast<float>(pieces);
      moves.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  auto& input = engine_.input();
  input.PointerDown(screen.front());
  Frames(framesPerEvent_);
  GameController* c = Controller();
  Controllers::DrawingController* dc = c ? c->DrawingController.get() : nullptr;
  bool selected = false;
  Runtime::Vector2 last = screen.front();
  for (const Runtime::Vector2& m : moves) {
    input.PointerMove(m);
    last = m;
    Frames(framesPerEvent_);
    if (!stopWhenDone || !dc) continue;
    // The index is negative before a creator is picked up as well as after its release. Without
    // first seeing it at 0 or above, the drag would end on its first move.
    if (dc->CurPathCreator() >= 0) selected = true;
    // The route is complete once the creator being drawn is released by the controller.
    if (selected && dc->CurPathCreator() < 0) break;
  }
  // Releases at the last position sent, which lies short of the path's end when the loop stopped
  // early.
  input.PointerUp(last);
  Frames(framesPerEvent_);
}

void Driver::DrawRoutes(const std::vector<std::vector<Vector3>>& fingerPaths) {
  for (const auto& path : fingerPaths)
    if (!path.empty()) Drag(path);
}

void Driver::DrawPlan(const Plan& plan) {
  std::vector<std::vector<Vector3>> paths;
  for (const RoutePlan& r : plan.routes) paths.push_back(r.points);
  DrawRoutes(paths);
}

// The controller is held weakly because the scene may go away during the wait; that ends the wait
// at once with Timeout. Should both screens be up, Lost wins, being tested last.
Outcome Driver::WaitForOutcome(int maxFrames) {
  Runtime::Ref<GameController> c(Controller());
  Outcome out = Outcome::Timeout;
  engine_.RunUntil(
      [&] {
        GameController* g = c.get();
        if (!g) return true;
        if (Shown(g->ScreenComplete)) out = Outcome::Won;
        if (Shown(g->ScreenRestart)) out = Outcome::Lost;
        return out != Outcome::Timeout;
      },
      maxFrames);
  return out;
}

// Waits until the old controller is destroyed and another one is alive; during a scene change,
// neither condition alone proves that the new level is there. If `old` was empty from the start,
// the first controller found is enough.
bool Driver::WaitForNewController(const Runtime::Ref<GameController>& old, int maxFrames) {
  return engine_.RunUntil(
      [&] {
        GameController* now = Controller();
        return now && now != old.get() && !old;
      },
      maxFrames);
}

// True means that a new controller has come up after the tap, not just that the tap was sent. It
// gives false without tapping when the wanted screen is not showing.
bool Driver::PressScreenButton(bool complete) {
  GameController* c = Controller();
  if (!c) return false;
  Runtime::GameObject* screen = complete ? c->ScreenComplete.get() : c->ScreenRestart.get();
  if (!screen || !screen->activeInHierarchy()) return false;
  auto* button = screen->GetComponentInChildren<Runtime::Button>();
  // A player taps what is on the screen: the complete screen comes up after a moment.
  for (int i = 0; button && i < 600; ++i) {
    const auto* rect = button->GetComponent<Runtime::UIElement>();
    const Runtime::Vector2 at =
        rect ? rect->Center(engine_.screenWidth(), engine_.screenHeight()) : Runtime::Vector2{};
    // Only the height is tested. A button without a UIElement ends the wait too, and Click then
    // refuses it. After 600 frames the tap is sent wherever the button is.
    if (!rect || (at.y >= 0 && at.y <= static_cast<float>(engine_.screenHeight()))) break;
    Frames(1);
  }
  // Held weakly before the click: the scene may be reloaded during the click's own frames.
  Runtime::Ref<GameController> old(c);
  if (!button || !Click(*button)) return false;
  return WaitForNewController(old, 600);
}

bool Driver::Click(const Runtime::Button& button) {
  // Down and up on the button's centre, through the event system, as a player's tap: whatever
  // covers the button, or a button that cannot be hit, gets or loses the click as it would then.
  auto* rect = button.GetComponent<Runtime::UIElement>();
  if (!rect) return false;
  const Runtime::Vector2 at = rect->Center(engine_.screenWidth(), engine_.screenHeight());
  auto& input = engine_.input();
  input.PointerDown(at);
  Frames(framesPerEvent_);
  input.PointerUp(at);
  Frames(framesPerEvent_);
  // Says that the tap was sent, not that the button received it; PressScreenButton learns that
  // from the new controller.
  return true;
}

bool Driver::PressContinue() { return PressScreenButton(true); }
bool Driver::PressRestart() { return PressScreenButton(false); }

// Loads the active scene again without needing a button, for a level that ended with neither
// screen. The load is asynchronous, hence the wait.
bool Driver::Reload() {
  Runtime::Ref<GameController> old(Controller());
  engine_.LoadSceneAsync(engine_.ActiveSceneBuildIndex());
  return WaitForNewController(old, 600);
}

// Plays the current level until it is won, its plans or attempts run out, or a reload fails. The
// plans are computed once and tried in the planner's order, each on a freshly loaded level.
LevelResult Driver::PlayLevel(const AutoplayOptions& options) {
  pixelsPerMove_ = options.pixelsPerMove;
  framesPerEvent_ = options.framesPerEvent;
  auto detail = [&](const std::string& s) {
    if (options.onDetail) options.onDetail(s);
  };
  LevelResult r;
  r.levelCounter = CurrentLevelCounter();
  double loadTime = engine_.time().time;
  if (!WaitForDrawing()) {
    detail(fmt::format("level {}: the drawing phase never began", r.levelCounter + 1));
    // Without anything to draw, the game may go straight on and win the level itself.
    const std::string reason = NoDrawingReason();
    // The long phase limit is cut to 600 frames here. The reason was worked out before this wait,
    // so it describes the scene as it was when drawing failed to begin.
    AutoplayOptions brief = options;
    brief.maxPhaseFrames = 600;
    AwaitOwnOutcome(r, brief, loadTime, reason);
    return r;
  }
  std::vector<WaiterTask> tasks = ReadLevel();
  r.waiters = static_cast<int>(tasks.size());
  for (const WaiterTask& t : tasks) r.tables += static_cast<int>(t.tables.size());
  const bool anythingToDraw =
      std::any_of(tasks.begin(), tasks.end(), [](const WaiterTask& t) { return !t.fixedRoute; });
  // any_of is false for an empty list, so a level without waiters comes through here too and gets
  // its own reason text.
  if (!anythingToDraw) {
    detail(fmt::format("level {}: nothing to draw; waiting for the game", r.levelCounter + 1));
    AwaitOwnOutcome(r, options, loadTime,
                    tasks.empty() ? "no waiter to draw for, and the game did not end the level"
                                  : "nothing to draw, and the waiters on their authored routes "
                                    "did not win the level");
    return r;
  }

  auto& nav = Runtime::NavigationSystem::Of(engine_);
  // The mesh has to exist before the planner is handed it on the next line.
  nav.EnsureBuilt(engine_);
  Planner planner(nav.mesh(), tasks, ReadTunables(), options.planner);
  std::vector<Plan> plans = planner.Plans();
  detail(fmt::format("level {}: {} plan{} from {} evaluations", r.levelCounter + 1, plans.size(),
                     plans.size() == 1 ? "" : "s", planner.Evaluations()));
  // Five allowed attempts with three plans give three. With no plans the loop is skipped and the
  // reason set below stands.
  const int attempts = std::min<int>(options.maxAttempts, static_cast<int>(plans.size()));
  if (plans.empty()) r.reason = "no plan reaches every table";
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // The first attempt uses the drawing phase awaited above; later ones follow a reload, so they
    // wait again and restart the clock. The reported time therefore covers the last attempt alone.
    if (attempt > 0) {
      loadTime = engine_.time().time;
      if (!WaitForDrawing()) break;
    }
    const Plan& plan = plans[static_cast<std::size_t>(attempt)];
    detail(fmt::format("  plan {}: {}", attempt + 1, plan.Describe()));
    DrawPlan(plan);
    Outcome outcome = WaitForOutcome(options.maxPhaseFrames);
    r.plans = attempt + 1;
    r.gameSeconds = engine_.time().time - loadTime;
    if (outcome == Outcome::Won) {
      r.won = true;
      if (!PressContinue()) detail("  the continue button did not load the next level");
      // A reason from an earlier lost attempt may still be in r; Line leaves it out for a won
      // level.
      return r;
    }
    detail(fmt::format("  plan {}: {}", attempt + 1,
                       outcome == Outcome::Lost ? "lost" : "no result in time"));
    r.reason = fmt::format("{} ({} plan{} tried)",
                           outcome == Outcome::Lost ? "every plan lost" : "no result in time",
                           attempt + 1, attempt == 0 ? "" : "s");
    // A lost level shows the restart screen and its button. After a timeout there is no such
    // button to press, so the scene is loaded directly.
    bool reloaded = outcome == Outcome::Lost ? PressRestart() : Reload();
    if (!reloaded) {
      detail("  the level did not reload");
      r.reason = "the level did not reload after a lost plan";
      break;
    }
  }
  return r;
}

// A negative option means the rest of the game: with 3 tutorials, 10 ordinary levels and counter 1
// that is 2 + 10 = 12. At counter 5 the tutorial part is held at 0, leaving 10.
int Driver::LevelsToPlay(const AutoplayOptions& options) const {
  if (options.levels >= 0) return options.levels;
  return std::max(0, TutorialCount() - CurrentLevelCounter()) + OrdinaryCount();
}

std::vector<LevelResult> Driver::Run(const AutoplayOptions& options) {
  std::vector<LevelResult> results;
  // Counted once up front, because the level counter it depends on moves on as levels are won.
  const int total = LevelsToPlay(options);
  for (int k = 0; k < total; ++k) {
    LevelResult r = PlayLevel(options);
    results.push_back(r);
    if (options.onLevel) options.onLevel(r);
    // A level that was not won does not lead on to the next, so the run ends with its result as
    // the last entry.
    if (!r.won) break;
  }
  return results;
}

}  // namespace Brovana::Autoplay
