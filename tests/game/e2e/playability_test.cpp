// Every bundled level can be won: by the autoplay from a fresh data directory, and by a player
// who draws the winning routes less exactly, passing each ring only just inside its edge.

#include "e2e_fixture.h"

namespace GameE2E {
namespace {

// Plays the bundled levels through the driver and checks that they can be won, that autoplay stops
// where it should, and that equal seeds give equal runs. The route test needs each level twice:
// WinningPlan wins it with an exact plan, then Replay puts the counter back so that a roughened
// copy of the same routes can be drawn. The autoplay tests instead hand the whole loop to the
// driver and inspect its results, the saved progress and the logged events. The determinism test
// builds its own engine for each run and compares the collected numbers.
class E2EPlayabilityTest : public GameTest {
 protected:
  // The first plan that wins the loaded level when drawn exactly, as the autoplay finds it.
  std::optional<Plan> WinningPlan() {
    // The plans are computed once and stay usable across attempts, because a restart or reload
    // brings back the same level.
    std::vector<Plan> plans = Plans();
    for (std::size_t k = 0; k < plans.size() && k < 6; ++k) {
      if (k > 0 && !driver->WaitForDrawing()) return std::nullopt;
      driver->DrawPlan(plans[k]);
      Outcome o = driver->WaitForOutcome(60 * 60);
      if (o == Outcome::Won) return plans[k];
      // A loss is left through the restart button; any other outcome, such as running out of time,
      // has no such screen to rely on, so the level is reloaded.
      if (o == Outcome::Lost ? !driver->PressRestart() : !driver->Reload()) return std::nullopt;
    }
    return std::nullopt;
  }
  // Loads the level at `counter` again, saving it as the progress first.
  void Replay(int counter) {
    // Winning may already have moved the counter on, so it is set back and saved before the reload
    // reads it.
    Controller().GameState->CurrentLevel = counter;
    engine->SendApplicationPause(true);
    ASSERT_TRUE(driver->Reload());
    ASSERT_TRUE(driver->WaitForDrawing());
    ASSERT_EQ(Controller().GameState->CurrentLevel, counter);
  }
};

TEST_F(E2EPlayabilityTest, WinningRoutesStillWinWhenRingsArePassedJustInsideWithAWobble) {
  constexpr float kRing = 0.5f, kDepth = 0.1f, kWobble = 0.04f;
  for (int counter = 0; counter < kTutorials + kOrdinary; ++counter) {
    SCOPED_TRACE("level counter " + std::to_string(counter));
    if (counter == 0) {
      StartAt(0);
    } else {
      // A fatal assertion inside Replay only returns from Replay, so the caller has to check for
      // it and stop too.
      ASSERT_NO_FATAL_FAILURE(Replay(counter));
    }
    std::optional<Plan> plan = WinningPlan();
    ASSERT_TRUE(plan.has_value()) << "no plan wins this level";
    ASSERT_NO_FATAL_FAILURE(Replay(counter));

    std::vector<Brovana::Autoplay::WaiterTask> tasks = driver->ReadLevel();
    auto& nav = Runtime::NavigationSystem::Of(*engine);
    std::vector<std::vector<Vector3>> human;
    for (std::size_t w = 0; w < tasks.size(); ++w) {
      const auto& points = plan->routes[w].points;
      if (points.empty()) {
        // The empty entry keeps human[w] lined up with waiter w; skipping it would give later
        // routes to the wrong waiters.
        human.emplace_back();
        continue;
      }
      std::vector<Vector3> h =
          Brovana::Autoplay::HumanizeRoute(points, tasks[w].tables, kRing, kDepth, kWobble,
                                           100u + static_cast<unsigned>(w), nav.mesh().get());
      // The redrawn line really does pass each ring just inside its edge.
      for (const Vector3& table : tasks[w].tables) {
        // With a ring of 0.5 and a depth of 0.1 the line should pass 0.4 from the table's centre,
        // so distances between 0.37 and 0.43 are accepted.
        float d = Brovana::Autoplay::DistanceToPolyline(table, h);
        EXPECT_GT(d, kRing - kDepth - 0.03f) << tasks[w].name;
        EXPECT_LT(d, kRing - kDepth + 0.03f) << tasks[w].name;
      }
      human.push_back(std::move(h));
    }
    driver->DrawRoutes(human);
    EXPECT_EQ(driver->WaitForOutcome(60 * 60), Outcome::Won) << plan->Describe();
  }
}

TEST_F(E2EPlayabilityTest, AutoplayWinsEveryBundledLevelFromAFreshDataDirectory) {
  setup->LoadGame();
  Brovana::Autoplay::AutoplayOptions options;
  std::vector<std::string> lines;
  options.onLevel = [&](const Brovana::Autoplay::LevelResult& r) { lines.push_back(r.Line()); };
  std::vector<Brovana::Autoplay::LevelResult> results = driver->Run(options);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kTutorials + kOrdinary));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_TRUE(results[i].won) << lines[i];
    EXPECT_EQ(results[i].levelCounter, static_cast<int>(i));
    // Counters start at 0 but the printed level numbers start at 1, so result 0 must read "level
    // 1: won, ".
    EXPECT_TRUE(lines[i].starts_with("level " + std::to_string(i + 1) + ": won, ")) << lines[i];
  }
  auto saved = SavedProgress();
  ASSERT_TRUE(saved.has_value());
  // The saved counter is one past the last level's index, and that following level has also been
  // started, hence the extra level_start event.
  EXPECT_EQ(saved->CurrentLevel, kTutorials + kOrdinary);
  EXPECT_EQ(Events("level_start").size(), static_cast<std::size_t>(kTutorials + kOrdinary + 1));
}

TEST_F(E2EPlayabilityTest, AutoplayStopsAtTheFirstLevelItCannotWin) {
  setup->LoadGame();
  Brovana::Autoplay::AutoplayOptions options;
  options.levels = 3;
  options.maxAttempts = 0;  // no plan may be tried
  EXPECT_EQ(driver->LevelsToPlay(options), 3);
  std::vector<Brovana::Autoplay::LevelResult> results = driver->Run(options);
  // Three levels were requested, but the run ends with the first unwon one, which is still
  // reported.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].won);
  EXPECT_TRUE(results[0].Line().starts_with("level 1: lost, 1 waiter, 1 table, "))
      << results[0].Line();
  EXPECT_TRUE(results[0].Line().ends_with(", 0 plans")) << results[0].Line();
  EXPECT_FALSE(SavedProgress().has_value());
  // A negative count selects all the bundled levels.
  options.levels = -1;
  EXPECT_EQ(driver->LevelsToPlay(options), kTutorials + kOrdinary);
}

}  // namespace
}  // namespace GameE2E

namespace GameE2E {
namespace {

// Where every waiter ends up after the autoplay has played the first levels from a seed.
std::vector<float> SeededRun(unsigned seed) {
  DataDir dir;
  // Seeding comes before the engine and the game are built, so random draws made during their
  // setup also follow the seed.
  Runtime::Random::InitState(seed);
  Runtime::Engine engine;
  Brovana::GameSetup setup(engine, BROVANA_ASSETS_DIR,
                           {std::make_shared<Runtime::Services::RecordingAnalytics>(),
                            std::make_shared<Runtime::Services::RecordingSocialSdk>()});
  setup.LoadGame();
  Driver driver(engine);
  Brovana::Autoplay::AutoplayOptions options;
  options.levels = kTutorials;
  std::vector<float> state;
  for (const auto& r : driver.Run(options)) {
    state.push_back(r.won ? 1.0f : 0.0f);
    state.push_back(static_cast<float>(r.gameSeconds));
  }
  // The next level, drawn and played to its end.
  EXPECT_TRUE(driver.WaitForDrawing());
  auto& nav = Runtime::NavigationSystem::Of(engine);
  Brovana::Autoplay::Planner planner(nav.mesh(), driver.ReadLevel(), driver.ReadTunables());
  // Using at(0) makes an empty plan list throw instead of reading past the end.
  driver.DrawPlan(planner.Plans().at(0));
  EXPECT_EQ(driver.WaitForOutcome(60 * 30), Outcome::Won);
  for (EntityPathCreator* c : driver.Creators()) {
    Vector3 p = c->Waiter->transform()->position();
    state.insert(state.end(), {p.x, p.y, p.z});
    // Limb positions are recorded as well, so a waiter with n limbs adds 3 + 3n floats and a small
    // physics difference shows up.
    for (auto* limb : c->Waiter->Ragdoll->Limbs()) {
      Vector3 q = limb->transform()->position();
      state.insert(state.end(), {q.x, q.y, q.z});
    }
  }
  // The toolbox and the analytics SDKs are reached statically and outlive this engine, so they are
  // cleared for the next run in the same process.
  ToolBox::Clear();
  Brovana::Controllers::Analytics::SetSdks(nullptr, nullptr);
  return state;
}

TEST(E2EDeterminism, SeededHeadlessRunsRepeatBitForBit) {
  Runtime::ScopedLogCapture log;
  std::vector<float> a = SeededRun(11), b = SeededRun(11);
  // Two empty runs would compare equal, so emptiness is ruled out first; equal sizes then keep
  // b[i] in range.
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

}  // namespace
}  // namespace GameE2E
