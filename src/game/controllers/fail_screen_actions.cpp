/*
 * Offers the fail screen's extra choices and carries them across the scene reload that follows.
 * Retry and Hint write their request into LevelMemory, Watch asks the attempt log, and Skip raises
 * the saved level counter; each then reloads the scene. When drawing starts again, PrepareDrawing
 * takes the request out of the memory and puts routes and ghost line back. A hint is chosen by
 * planning the level and comparing the plan with the routes remembered from the lost attempt.
 */
#include "game/controllers/fail_screen_actions.h"

#include <algorithm>

#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "game/autoplay/autoplay.h"
#include "game/autoplay/route_planner.h"
#include "game/controllers/analytics.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/level_memory.h"
#include "game/replay/attempt_log.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace Brovana::Controllers {

using Entities::EndPointState;
using Entities::EntityPathCreator;

namespace {

// Spacing of the samples for both the route comparison and the ghost's points; a smaller step
// means more distance checks per hint.
constexpr float kCompareStep = 0.25f;
constexpr float kGhostHeight = 0.01f;
constexpr float kGhostWidth = 0.16f;
constexpr float kGhostAlpha = 0.45f;
constexpr const char* kGhostName = "HintGhostLine";

// Averages the distance from evenly spaced samples of one line to the other line. It is one-sided:
// a short line lying on a longer one scores 0, however far the longer one runs on.
float OneWay(const std::vector<Runtime::Vector3>& from, const std::vector<Runtime::Vector3>& to) {
  const std::vector<Runtime::Vector3> samples = Autoplay::Resample(from, kCompareStep);
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (const Runtime::Vector3& p : samples) sum += Autoplay::DistanceToPolyline(p, to);
  return sum / static_cast<float>(samples.size());
}

// An unset reference is skipped, so a scene may leave out any of the extra buttons.
void SetActive(const Runtime::Ref<Runtime::GameObject>& go, bool active) {
  if (Runtime::GameObject* g = go.get()) g->SetActive(active);
}

void DrawGhost(GameController& controller, EntityPathCreator& creator,
               const std::vector<Runtime::Vector3>& path) {
  Runtime::GameObject* parent = controller.DrawingController->gameObject();
  Runtime::Engine& engine = parent->engine();
  Runtime::GameObject* ghost = engine.CreateGameObject(kGhostName, parent->transform());
  auto* line = ghost->AddComponent<Runtime::LineRenderer>();
  std::vector<Runtime::Vector3> points;
  // The route's own height is dropped, so the ghost lies flat at kGhostHeight.
  for (Runtime::Vector3 p : Autoplay::Resample(path, kCompareStep))
    points.push_back({p.x, kGhostHeight, p.z});
  line->SetPositionCount(static_cast<int>(points.size()));
  line->SetPositions(points);
  line->SetWidth(kGhostWidth);
  Runtime::Color colour = Runtime::Color::White();
  // The waiter's own pattern too: a colour alone does not tell every player which waiter it is.
  if (const Runtime::LineRenderer* own = creator.PathRenderer.get()) {
    // Only the colour at the start of the waiter's gradient is used; without a renderer the ghost
    // stays white.
    colour = own->colorGradient().Evaluate(0.0f);
    line->Pattern = own->Pattern;
  }
  colour.a = kGhostAlpha;
  line->SetColorGradient(Runtime::Render::Gradient({{colour, 0.0f}}, {{kGhostAlpha, 0.0f}}));
}

}  // namespace

// Averaging both directions makes the result symmetric and catches a route that stops early: if b
// retraces a and then goes on, one way gives 0 and the other perhaps 2, so the difference is 1.
float RouteDifference(const std::vector<Runtime::Vector3>& a,
                      const std::vector<Runtime::Vector3>& b) {
  // Two empty routes are equal; one empty route against a real one counts as very far, so it
  // outranks ordinary differences.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0.0f : 1e6f;
  return 0.5f * (OneWay(a, b) + OneWay(b, a));
}

// Reads the loss count, so the current loss must already be counted. With 2 losses Hint shows and
// Skip stays hidden; from 5 on both show.
void ShowFailScreenButtons(GameController& controller) {
  const int losses = LevelMemory::Instance().Losses(controller.SessionData->CurrentLevel);
  SetActive(controller.ButtonRetry, true);
  SetActive(controller.ButtonHint, losses >= LevelMemory::kLossesForHint);
  SetActive(controller.ButtonSkip, losses >= LevelMemory::kLossesForSkip);
  const auto* log = Replay::AttemptLog::Find(controller.gameObject()->engine());
  SetActive(controller.ButtonWatch, log && log->CanWatch());
}

bool EndWatchedReplay(GameController& controller, bool lost) {
  auto* log = Replay::AttemptLog::Find(controller.gameObject()->engine());
  if (!log) return false;
  // In ordinary play only a loss is noted here, and false tells the caller to go on with its own
  // counting, saving and reporting.
  if (!log->replayScene()) {
    if (lost) log->NoteLoss();
    return false;
  }
  // A replay that ends in a win still returns to the fail screen, without touching the player's
  // progress.
  if (!lost) Runtime::Log::Warning("Watch: the replayed attempt was won; it had been lost");
  log->FinishReplay();
  ShowFailScreenButtons(controller);
  controller.ScreenRestart->SetActive(true);
  return true;
}

bool ChooseHint(GameController& controller, LevelRecord& record) {
  Runtime::Engine& engine = controller.gameObject()->engine();
  Autoplay::Driver reader(engine);
  std::vector<Autoplay::WaiterTask> tasks = reader.ReadLevel();
  auto& nav = Runtime::NavigationSystem::Of(engine);
  // The planner works on the mesh, so it has to be built before mesh() is read.
  nav.EnsureBuilt(engine);
  if (!nav.mesh()) return false;
  Autoplay::Planner planner(nav.mesh(), tasks, reader.ReadTunables());
  std::vector<Autoplay::Plan> plans = planner.Plans();
  if (plans.empty()) return false;
  const Autoplay::Plan& plan = plans.front();
  int worst = -1;
  // Starting below zero lets a route that matches the plan exactly, with difference 0, still be
  // chosen when nothing differs more.
  float worstDifference = -1.0f;
  // The index i means the same waiter in the tasks, the plan's routes and the remembered routes,
  // so all three must keep creator order.
  for (std::size_t i = 0; i < plan.routes.size() && i < tasks.size(); ++i) {
    if (tasks[i].fixedRoute || plan.routes[i].points.empty()) continue;
    const std::vector<Runtime::Vector3> planned = planner.WalkedRoute(i, plan.routes[i]);
    const std::vector<Runtime::Vector3>* drawn =
        i < record.routes.size() ? &record.routes[i].path : nullptr;
    // A waiter with no remembered route counts as farthest off. The strict comparison keeps the
    // first of equals: differences 0.4, 1e6 and 1e6 choose index 1.
    const float difference = drawn ? RouteDifference(*drawn, planned) : 1e6f;
    if (difference > worstDifference) {
      worstDifference = difference;
      worst = static_cast<int>(i);
    }
  }
  if (worst < 0) return false;
  // The record is written only once a waiter is found, so a false return leaves it as it was. The
  // walked route serves the comparison; the plan's own points are what gets shown.
  record.hintCreator = worst;
  record.hintPath = plan.routes[static_cast<std::size_t>(worst)].points;
  return true;
}

bool PrepareDrawing(GameController& controller) {
  Data::SessionData& session = *controller.SessionData;
  LevelMemory& memory = LevelMemory::Instance();
  // Taken before any early return, because taking it resets it to Fresh; otherwise a Retry could
  // carry over to a later load.
  const NextLoad next = memory.TakeNextLoad();
  LevelRecord* record = memory.Find(session.CurrentLevel);
  if (!record) return false;
  // The hint does not depend on the kind of load: it is drawn as long as the level's record holds
  // one and its index still fits the creators.
  const auto& creators = session.PathCreators;
  if (record->hintCreator >= 0 && static_cast<std::size_t>(record->hintCreator) < creators.size())
    if (EntityPathCreator* c = creators[static_cast<std::size_t>(record->hintCreator)].get())
      DrawGhost(controller, *c, record->hintPath);
  // A level whose creators changed since (another level file) keeps nothing.
  if (next != NextLoad::Retry || record->routes.size() != creators.size()) return false;
  bool restored = false;
  for (std::size_t i = 0; i < creators.size(); ++i) {
    EntityPathCreator* creator = creators[i].get();
    const RememberedRoute& route = record->routes[i];
    // Creators on a default path were remembered with an empty route, and the others may have had
    // nothing drawn; both keep their present state.
    if (!creator || creator->UseDefaultPath || route.path.empty()) continue;
    creator->Path = route.path;
    if (Runtime::LineRenderer* line = creator->PathRenderer.get()) line->SetPositions(route.line);
    for (const auto& endPoint : creator->EndPoints)
      if (auto* e = endPoint.get()) e->SetEndPointState(EndPointState::WAITING_MOVE);
    restored = true;
  }
  return restored;
}

// The request has to be stored before the reload; it survives because the memory belongs to the
// process, not to the scene.
void GameController::OnClickRetry() {
  LevelMemory::Instance().SetNextLoad(NextLoad::Retry);
  OnClickRestart();
}

void GameController::OnClickHint() {
  LevelMemory& memory = LevelMemory::Instance();
  LevelRecord& record = memory.Get(SessionData->CurrentLevel);
  // A hint already chosen is kept, so later clicks show the same waiter instead of planning again.
  // With no hint to be found the click still works as a plain retry.
  if (record.hintCreator < 0 && !ChooseHint(*this, record))
    logger.LogDebug("no hint: the level has no plan");
  OnClickRetry();
}

void GameController::OnClickWatch() {
  auto* log = Replay::AttemptLog::Find(gameObject()->engine());
  if (!log || !log->RequestWatch()) return;
  OnClickRestart();
}

void GameController::OnClickSkip() {
  // The handler checks the threshold itself, so calling it by name with the button hidden does
  // nothing.
  if (LevelMemory::Instance().Losses(SessionData->CurrentLevel) < LevelMemory::kLossesForSkip)
    return;
  LevelMemory::Instance().Forget(SessionData->CurrentLevel);
  GameState->CurrentLevel += 1;
  // Saved before the reload, since the next scene's controller picks up its progress record
  // afresh.
  SaveGameState();
  Analytics::SendLevelSkip(*SessionData);
  OnClickContinue();
}

}  // namespace Brovana::Controllers
