/*
 * A level file is first validated; one without problems is loaded into a headless engine, where
 * planned routes are drawn and watched until a waiter falls, the level is won or time runs out.
 * ProveLevel owns the sequence: a private data folder is set up first, then a Session that holds
 * engine, game and driver, and Play runs inside both. Play fills one LevelProof step by step, with
 * each played game followed by a press or reload that the next WaitForPlay depends on. Failures
 * are collected as text in the proof, so a level can be won and still not count as proven.
 */
#include "game/autoplay/prover.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/autoplay/autoplay.h"
#include "game/autoplay/level_validator.h"
#include "game/controllers/game_controller.h"
#include "game/game_setup.h"
#include "game/states/state_moving.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/core/scene_loader.h"
#include "platform/io/files.h"
#include "platform/services/analytics.h"

namespace Brovana::Autoplay {

namespace fs = std::filesystem;
using Entities::EntityPathCreator;

namespace {

// The player's progress and preferences go to a private folder while a level is proven, so
// that neither the proof nor the player's own data can change the other.
class PrivateDataDir {
 public:
  // The constructor throws before the override is set, so a failed setup leaves the data directory
  // as it was; the destructor would not run in that case.
  PrivateDataDir() {
    std::error_code ec;
    try {
      previous_ = Runtime::IO::DataDirectory();
    } catch (const std::exception&) {
      previous_.clear();
    }
    // mkdtemp replaces the six X characters in place, so it needs this writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path(ec) / "brovana-prove-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a temporary folder for the proof");
    dir_ = pattern;
    Runtime::IO::SetDataDirectoryOverride(dir_);
    // The reload follows the switch of folder, here and in the destructor, so that the preferences
    // in memory match the folder in use.
    Runtime::Preferences::Reload();
  }
  ~PrivateDataDir() {
    Runtime::IO::SetDataDirectoryOverride(previous_);
    Runtime::Preferences::Reload();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir_, ec);
  }
  PrivateDataDir(const PrivateDataDir&) = delete;
  PrivateDataDir& operator=(const PrivateDataDir&) = delete;

 private:
  fs::path dir_, previous_;
};

// A careful player's redrawing: each ring passed 0.1 m inside its edge, a 4 cm wobble.
constexpr float kLooseRing = 0.5f, kLooseDepth = 0.1f, kLooseWobble = 0.04f;

// An empty reference counts as hidden, and so does a screen whose parent is inactive.
bool Shown(const Runtime::Ref<Runtime::GameObject>& screen) {
  Runtime::GameObject* go = screen.get();
  return go && go->activeInHierarchy();
}

// The game scene with the level as its only level.
nlohmann::json ProveScene(const nlohmann::json& game, const std::string& level) {
  // The edits go into a copy, so the game scene held by the caller keeps its own levels and
  // tutorials.
  nlohmann::json scene = game;
  auto visit = [&](auto& self, nlohmann::json& j) -> void {
    if (j.is_object()) {
      if (j.contains("id") && j["id"] == "tutorials") j["children"] = nlohmann::json::array();
      if (j.contains("id") && j["id"] == "levels")
        j["children"] = nlohmann::json::array({{{"prefab", level}, {"active", false}}});
      // The walk descends after the replacement, so it visits the new children and not the
      // discarded ones. The new level entry has no id and is therefore left as it is.
      for (auto& [key, value] : j.items()) self(self, value);
    } else if (j.is_array()) {
      for (auto& v : j) self(self, v);
    }
  };
  visit(visit, scene);
  return scene;
}

std::string Name(const Runtime::Component* c) {
  return c ? c->gameObject()->GetName() : std::string("?");
}

// A creator without a waiter or an agent yields the origin, so callers can measure without
// checking for null.
Runtime::Vector3 WaiterPosition(const EntityPathCreator& c) {
  const Entities::EntityPuppet* w = c.Waiter.get();
  const Runtime::NavMeshAgent* a = w ? w->Agent.get() : nullptr;
  return a ? a->transform()->position() : Runtime::Vector3{};
}

// The table a waiter was heading for: the nearest one it has not served.
std::string NextTable(const EntityPathCreator& c) {
  const Runtime::Vector3 p = WaiterPosition(c);
  std::string best = "its route's end";
  float bestD = 1e30f;
  // Nearness is the straight distance from where the waiter stands now, not the order in which its
  // route visits the tables. Once its tables are complete, the text about the route's end remains.
  for (const auto& e : c.EndPoints) {
    if (!e || e->EndPointState == Entities::EndPointState::COMPLETE) continue;
    float d = Runtime::Vector3::Distance(e->transform()->position(), p);
    if (d < bestD) bestD = d, best = e->gameObject()->GetName();
  }
  return best;
}

class Session {
 public:
  // The order matters: shared tool state is cleared and the random generator seeded before
  // anything is built, and the changed scene is registered under levelKey, the key given to
  // GameSetup, before LoadGame runs. The driver comes last because it works on the loaded engine.
  Session(const fs::path& assets, const std::string& levelKey, const fs::path& file,
          const ProofOptions& options)
      : options_(options) {
    Zentrik::Common::ToolBox::Clear();
    Zentrik::Common::ToolSaver::Instance().IsUseCash = false;
    Runtime::Random::InitState(options.seed);
    engine_ = std::make_unique<Runtime::Engine>();
    setup_ = std::make_unique<GameSetup>(
        *engine_, assets,
        GameServices{std::make_shared<Runtime::Services::RecordingAnalytics>(),
                     std::make_shared<Runtime::Services::RecordingSocialSdk>()},
        levelKey);
    Runtime::AssetDatabase& db = setup_->assets();
    std::string level = db.AddExternalFile(file);
    db.AddDocument(levelKey, ProveScene(db.Json(GameSetup::kGameScene, "", ""), level));
    setup_->LoadGame();
    driver_ = std::make_unique<Driver>(*engine_);
  }
  // The explicit resets make the engine go before the setup. Left to the members' own destruction,
  // the setup would go first, because it is declared after the engine.
  ~Session() {
    driver_.reset();
    engine_.reset();
    setup_.reset();
    Zentrik::Common::ToolBox::Clear();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Driver& driver() { return *driver_; }

  // Runs until the player can draw, or until the moving phase began by itself (every waiter
  // walks an authored route).
  bool WaitForPlay() {
    // A level whose waiters walk by themselves may skip the drawing phase, so a moving phase
    // already under way counts as ready. Otherwise the wait lasts at most 600 frames, which is 10
    // s at the 60 frames per second used in TimeoutReason.
    if (Moving()) return true;
    return engine_->RunUntil(
        [this] {
          Controllers::GameController* c = driver_->Controller();
          if (!c) return false;
          Controllers::DrawingController* dc = c->DrawingController.get();
          return Moving() ||
                 (dc && dc->gameObject()->activeInHierarchy() && !Shown(c->ScreenLoading));
        },
        600);
  }
  bool Moving() const {
    Controllers::GameController* c = driver_->Controller();
    return c && c->StateMoving && c->Machine().CurrentState() == c->StateMoving.get();
  }
  Runtime::Engine& engine() { return *engine_; }

  // Runs until the complete or the fail screen shows; measures the waiters' smallest distance
  // while they may walk.
  Outcome Watch(float& separation) {
    // The reference is taken once, so the watch stays with this controller; if it goes away, the
    // run ends and the outcome stays Timeout.
    Runtime::Ref<Controllers::GameController> c(driver_->Controller());
    Outcome out = Outcome::Timeout;
    // With fewer than two waiters no pair is measured and this large value comes back, which is
    // why Play stores -1 as the clearance of a single waiter.
    separation = 1e9f;
    engine_->RunUntil(
        [&] {
          Controllers::GameController* g = c.get();
          if (!g) return true;
          if (g->StateMoving && g->StateMoving->IsMoveInput()) {
            std::vector<EntityPathCreator*> cs = driver_->Creators();
            for (std::size_t a = 0; a < cs.size(); ++a)
              for (std::size_t b = a + 1; b < cs.size(); ++b) {
                Runtime::Vector3 d = WaiterPosition(*cs[a]) - WaiterPosition(*cs[b]);
                // Height is dropped so that the distance compares with the planner's, which is
                // measured on the ground plane.
                d.y = 0;
                separation = std::min(separation, d.Magnitude());
              }
          }
          if (Shown(g->ScreenComplete)) out = Outcome::Won;
          // The restart screen is tested last, so a frame that shows both screens counts as lost.
          if (Shown(g->ScreenRestart)) out = Outcome::Lost;
          return out != Outcome::Timeout;
        },
        options_.maxPhaseFrames);
    return out;
  }

  // Why the shown level was lost, naming the waiter and its table.
  std::string LossReason() {
    // The answer is read from the live level, so it has to be asked for before a restart or
    // reload. A soft-lock is reported alone; otherwise the dead waiters are joined with commas.
    Controllers::GameController* c = driver_->Controller();
    if (c && c->StateMoving && c->StateMoving->SoftLocked()) {
      const States::SoftLock& lock = *c->StateMoving->SoftLocked();
      return fmt::format("soft-lock: {} cannot reach {}", lock.waiter, lock.table);
    }
    std::string out;
    for (EntityPathCreator* pc : driver_->Creators()) {
      Entities::EntityPuppet* w = pc->Waiter.get();
      if (!w || !w->IsDead()) continue;
      if (!out.empty()) out += ", ";
      out += pc->AllEndPointsAreComplete()
                 ? fmt::format("{} fell after serving its tables", Name(pc))
                 : fmt::format("{} fell on the way to {}", Name(pc), NextTable(*pc));
    }
    return out.empty() ? std::string("lost") : out;
  }

  std::string TimeoutReason() {
    // The frame limit is turned into seconds at 60 frames per second: the default of 9000 frames
    // reads as 150 s.
    std::string out = fmt::format("no result after {:.0f} s", options_.maxPhaseFrames / 60.0);
    for (EntityPathCreator* pc : driver_->Creators())
      if (!pc->AllEndPointsAreComplete())
        out += fmt::format("; {} has not served {}", Name(pc), NextTable(*pc));
    return out;
  }

  // Routes longer than their line can show: the player would not see where the waiter goes.
  std::vector<std::string> OverlongRoutes() {
    // Path is filled by drawing, so this is meant to run after DrawPlan. A path of 120 points on a
    // line with 100 positions is reported, one of exactly 100 is not; authored default paths are
    // skipped.
    std::vector<std::string> out;
    for (EntityPathCreator* pc : driver_->Creators()) {
      const Runtime::LineRenderer* line = pc->PathRenderer.get();
      if (pc->UseDefaultPath || !line) continue;
      // The line shows the route's own points, the finishing point and the table included.
      const std::size_t shown = static_cast<std::size_t>(line->positionCount());
      if (pc->Path.size() > shown)
        out.push_back(fmt::format("{}'s route to {} needs {} line points, its line shows {}",
                                  Name(pc),
                                  pc->EndPoints.empty() ? "?" : Name(pc->EndPoints.back().get()),
                                  pc->Path.size(), line->positionCount()));
    }
    return out;
  }

 private:
  ProofOptions options_;
  std::unique_ptr<Runtime::Engine> engine_;
  std::unique_ptr<GameSetup> setup_;
  std::unique_ptr<Driver> driver_;
};

// Names of each waiter and of its tables, in the planner's order.
struct Names {
  std::vector<std::string> waiters;
  std::vector<std::vector<std::string>> tables;
  // An index outside the list falls back to a number counted from one, so t = 2 gives "table 3". A
  // waiter index out of range throws instead.
  std::string Table(int w, int t) const {
    const auto& list = tables.at(static_cast<std::size_t>(w));
    return t >= 0 && static_cast<std::size_t>(t) < list.size() ? list[static_cast<std::size_t>(t)]
                                                               : fmt::format("table {}", t + 1);
  }
};

Names ReadNames(Driver& driver) {
  Names n;
  for (EntityPathCreator* pc : driver.Creators()) {
    n.waiters.push_back(Name(pc));
    n.tables.emplace_back();
    for (const auto& e : pc->EndPoints) n.tables.back().push_back(Name(e.get()));
  }
  return n;
}

std::string Describe(const Prediction& p, const Names& names) {
  // Negative indices mean that no pair was ever measured, as with a single waiter, and the caller
  // then adds nothing to its message.
  if (p.closeA < 0 || p.closeB < 0) return {};
  auto heading = [&](int w, int t) {
    const std::string& who = names.waiters.at(static_cast<std::size_t>(w));
    return t < 0 ? who + " (done)" : who + " on the way to " + names.Table(w, t);
  };
  return fmt::format("{} and {} come within {:.2f} m at {:.1f} s", heading(p.closeA, p.tableA),
                     heading(p.closeB, p.tableB), p.separation, p.closeTime);
}

}  // namespace

// Worked example: 2 waiters, 3 tables and 1 change give 1.2 + 0.9 + 1 = 3.1. With 5 of 20
// combinations found, 3 * 0.75 = 2.25 is added, a clearance of 1.9 m adds 2 * 0.5 = 1, and a lost
// naive plan adds 1. Won on the first attempt, the level scores 7.35.
double DifficultyScore(const LevelProof& p) {
  if (!p.won) return 0;
  double d = 0.6 * p.waiters + 0.3 * p.tables + std::min(p.changes, 4);
  // The fewer of the tried combinations that work, the harder the level is to find.
  if (p.evaluations > 0)
    d += 3.0 * (1.0 - std::min(1.0, static_cast<double>(p.plansFound) / p.evaluations));
  // The term grows from 0 at 2.4 m to its full 2 points at 1.4 m and below. A negative clearance
  // marks a single waiter and adds nothing.
  if (p.clearance >= 0) d += 2.0 * std::clamp((2.4 - p.clearance) / 1.0, 0.0, 1.0);
  if (p.naiveLost) d += 1.0;
  d += 0.5 * std::max(0, p.attempts - 1);
  return d;
}

std::string LevelProof::Line() const {
  std::string out = file + ": ";
  if (!problems.empty()) {
    out += fmt::format("not played, {} problem{} (see above)", problems.size(),
                       problems.size() == 1 ? "" : "s");
    return out;
  }
  if (!won) {
    // Play puts the summary first and the lost attempts after it, so two entries give the verdict
    // and one example of it. A won level lists its failures in full further down.
    out += failures.empty() ? std::string("not won") : failures.front();
    if (failures.size() > 1) out += "; " + failures[1];
    return out;
  }
  out += fmt::format("won on plan {}, {} plan{} found, ", attempts, plansFound,
                     plansFound == 1 ? "" : "s");
  out += clearance >= 0 ? fmt::format("clearance {:.2f} m", clearance) : "clearance - (one waiter)";
  out += fmt::format(", difficulty {:.1f}", difficulty);
  if (naivePlayed)
    out += naiveLost ? fmt::format(", naive plan lost ({})", naiveResult) : ", naive plan won";
  for (const std::string& f : failures) out += "; not proven: " + f;
  return out;
}

namespace {

// Fills the proof in stages: read the level, plan, play plans until one wins, then replay the
// winner loosely and the naive plan. An early return leaves the later fields at their defaults,
// the difficulty included.
void Play(LevelProof& proof, Session& session, const ProofOptions& options) {
  Driver& driver = session.driver();
  if (!session.WaitForPlay()) {
    proof.failures.push_back("the drawing phase never began");
    return;
  }
  if (Controllers::GameController* c = driver.Controller()) {
    if (Runtime::Transform* levels = c->ParentLevels.get(); levels && levels->childCount() > 0)
      proof.name = levels->GetChild(0)->gameObject()->GetName();
  }
  const std::vector<WaiterTask> tasks = driver.ReadLevel();
  const Names names = ReadNames(driver);
  proof.waiters = static_cast<int>(tasks.size());
  for (const WaiterTask& t : tasks) proof.tables += static_cast<int>(t.tables.size());

  auto& nav = Runtime::NavigationSystem::Of(session.engine());
  // The mesh has to be built before the planner takes it, since without a built mesh no leg can be
  // found.
  nav.EnsureBuilt(session.engine());
  Planner planner(nav.mesh(), tasks, driver.ReadTunables(), options.planner);
  const Plan naive = planner.NaivePlan();
  // Plans() sets the two counters read below it, so this call has to come first.
  std::vector<Plan> plans = planner.Plans();
  proof.evaluations = planner.Evaluations();
  proof.plansFound = planner.FeasibleCount();
  // The list is empty when some waiter has no usable route. Unreachable() tests tables from the
  // waiter's start alone, so it may name none, and the general message then stands in.
  if (plans.empty()) {
    for (auto [w, t] : planner.Unreachable())
      proof.failures.push_back(fmt::format("unreachable: {} has no path to {}",
                                           names.waiters.at(static_cast<std::size_t>(w)),
                                           names.Table(w, t)));
    if (proof.failures.empty()) proof.failures.push_back("the planner found no route at all");
    return;
  }

  std::vector<std::string> losses;
  const int attempts = std::min<int>(options.maxAttempts, static_cast<int>(plans.size()));
  for (int attempt = 0; attempt < attempts && !proof.won; ++attempt) {
    if (attempt > 0 && !session.WaitForPlay()) break;
    const Plan& plan = plans[static_cast<std::size_t>(attempt)];
    // Engine time runs on across attempts, so the winner's duration is taken as a difference from
    // here.
    const double start = session.engine().time().time;
    driver.DrawPlan(plan);
    // Taken right after drawing, but reported only if this plan wins, because a losing plan's line
    // lengths say nothing about the solution.
    std::vector<std::string> overlong = session.OverlongRoutes();
    float separation = 0;
    Outcome outcome = session.Watch(separation);
    proof.attempts = attempt + 1;
    if (outcome == Outcome::Won) {
      proof.won = true;
      proof.changes = plan.Changes();
      proof.plan = plan.Describe();
      proof.clearance = proof.waiters > 1 ? separation : -1.0f;
      proof.seconds = session.engine().time().time - start;
      // A route that its line cannot show in full makes Proven() false even though the level was
      // won.
      proof.failures.insert(proof.failures.end(), overlong.begin(), overlong.end());
      if (!driver.PressContinue()) proof.failures.push_back("the continue button did not work");
      break;
    }
    // The reason is worked out before the restart below replaces the state it is read from.
    losses.push_back(
        fmt::format("plan {}: {}", attempt + 1,
                    outcome == Outcome::Lost ? session.LossReason() : session.TimeoutReason()));
    // A timeout leaves no fail screen with a restart button to press, so the level is reloaded
    // directly.
    if (!(outcome == Outcome::Lost ? driver.PressRestart() : driver.Reload())) {
      losses.push_back("the level did not reload");
      break;
    }
  }
  if (!proof.won) {
    // When nothing feasible was found, the first plan is the best of the rest, and plans that
    // serve every table sort ahead. If even that one leaves a table unserved, no tried plan serves
    // them all; otherwise the waiters came too close.
    std::string why = proof.plansFound > 0                 ? "no plan won in the game"
                      : plans.front().prediction.allServed ? "no collision-free plan found"
                                                           : "no plan serves every table";
    std::string closest = Describe(plans.front().prediction, names);
    if (proof.plansFound == 0 && !closest.empty()) why += " (" + closest + ")";
    proof.failures.push_back(why);
    proof.failures.insert(proof.failures.end(), losses.begin(), losses.end());
    return;
  }

  if (options.playLoose && proof.won && session.WaitForPlay()) {
    const Plan& plan = plans[static_cast<std::size_t>(proof.attempts - 1)];
    std::vector<std::vector<Vector3>> loose;
    for (std::size_t w = 0; w < plan.routes.size(); ++w) {
      const auto& points = plan.routes[w].points;
      // An empty route stays empty so that the routes keep matching the waiters by index. The seed
      // 100 + w gives waiters different wobbles that repeat from run to run.
      loose.push_back(points.empty()
                          ? points
                          : HumanizeRoute(points, tasks[w].tables, kLooseRing, kLooseDepth,
                                          kLooseWobble, 100u + static_cast<unsigned>(w),
                                          nav.mesh().get()));
    }
    driver.DrawRoutes(loose);
    float separation = 0;
    Outcome outcome = session.Watch(separation);
    proof.loosePlayed = true;
    proof.looseWon = outcome == Outcome::Won;
    if (!proof.looseWon)
      proof.failures.push_back(
          "drawn less exactly, the winning plan loses: " +
          (outcome == Outcome::Lost ? session.LossReason() : session.TimeoutReason()));
    if (!(outcome == Outcome::Won    ? driver.PressContinue()
          : outcome == Outcome::Lost ? driver.PressRestart()
                                     : driver.Reload()))
      proof.failures.push_back("the level did not reload");
  }

  // The naive plan leaves a route empty when the waiter walks by itself or a leg has no path. If
  // that holds for every waiter, there is nothing to draw and the game is not played.
  bool drawsSomething = false;
  for (const RoutePlan& r : naive.routes) drawsSomething = drawsSomething || !r.points.empty();
  if (options.playNaive && drawsSomething && session.WaitForPlay()) {
    driver.DrawPlan(naive);
    float separation = 0;
    Outcome outcome = session.Watch(separation);
    proof.naivePlayed = true;
    // A timeout counts as lost here too. No button is pressed afterwards, because this is the last
    // game of the session.
    proof.naiveLost = outcome != Outcome::Won;
    proof.naiveResult = outcome == Outcome::Won    ? "won"
                        : outcome == Outcome::Lost ? session.LossReason()
                                                   : session.TimeoutReason();
  }
  // Scored last, since the score reads the naive result as well as the winning attempt.
  proof.difficulty = DifficultyScore(proof);
}

}  // namespace

LevelProof ProveLevel(const fs::path& file, const fs::path& assetsRoot,
                      const ProofOptions& options) {
  LevelProof proof;
  proof.file = file.string();
  for (const LevelProblem& p : ValidateLevelFile(file, assetsRoot))
    proof.problems.push_back(p.Text());
  if (!proof.problems.empty()) return proof;
  try {
    // The folder is declared before the session, so the session is destroyed first and its
    // shutdown still works with the private data.
    PrivateDataDir data;
    Session session(assetsRoot, "<proof of " + proof.file + ">", file, options);
    Play(proof, session, options);
  } catch (const std::exception& e) {
    // What was measured before the exception stays in the proof, but this entry keeps Proven()
    // false.
    proof.failures.push_back(std::string("the level could not be played: ") + e.what());
  }
  return proof;
}

}  // namespace Brovana::Autoplay
