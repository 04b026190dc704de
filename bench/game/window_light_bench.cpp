// The light's price: a window frame of the largest bundled level (most waiters and tables) at
// 1280 x 720 with shadows and anti-aliasing, against the same frame with both off, in the
// drawing phase and again in the moving phase (the level's solved routes drawn through the input
// path, every waiter walking). Rounds of the settings alternate in one window under a private
// Xvfb; medians per frame. Fails its exit status when a ratio has no baseline, when
// anti-aliasing was not in effect or when the waiters did not walk; a missed goal prints MISSED.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/platform/window/x_display.h"
#include "bench_report.h"
#include "characters/entity_puppet.h"
#include "drawing/entity_path_creator.h"
#include "game/controllers/game_controller.h"
#include "game/states/state_moving.h"
#include "game_bench_scene.h"
#include "platform/components/navigation_components.h"
#include "platform/window/game_window.h"
#include "platform/window/render_system.h"

namespace {

namespace fs = std::filesystem;

// The level counter (play order) of the level with the most waiters and tables.
int LargestLevel(const fs::path& assets, std::string& name) {
  const std::vector<std::string> files = GameBench::LevelFiles(assets);
  int best = -1, bestCount = -1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string level = GameBench::Slurp(assets / files[i]);
    int count = 0;
    for (const char* what : {"prefabs/path_creator.json", "prefabs/table.json"})
      for (std::size_t at = level.find(what); at != std::string::npos;
           at = level.find(what, at + 1))
        ++count;
    if (count > bestCount) best = static_cast<int>(i), bestCount = count, name = files[i];
  }
  return best;
}

double ProcessCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// The median, or 0 without samples (a round that never ran has no baseline).
double MedianOf(const std::vector<double>& v) { return v.empty() ? 0 : BenchReport::Median(v); }

void BM_WindowLightCost(benchmark::State& state) {
  std::string why;
  if (!WindowTest::XDisplay::Available(&why)) {
    state.SkipWithError(("no X display: " + why).c_str());
    return;
  }
  const fs::path assets = GameBench::AssetRoot();
  std::string file;
  const int counter = LargestLevel(assets, file);
  if (counter < 0) {
    state.SkipWithError("no levels in the game scene");
    return;
  }
  std::vector<double> rich, plain, shadowsOnly, msaaOnly, movingRich, movingPlain;
  int samples = 1;
  bool edgeFiltered = false;
  double mapsPerFrame = -1;
  int waiters = 0, walkingLeast = -1, movingRounds = 0;
  bool moving = false;
  double cpuRich = 0, cpuPlain = 0, cpuShadows = 0, cpuSmoothing = 0, cpuMovingRich = 0,
         cpuMovingPlain = 0;
  double drawnRich = 0, drawnPlain = 0, drawnMovingRich = 0, drawnMovingPlain = 0;
  {
    std::unique_ptr<GameBench::GameScene> game;
    try {
      game = std::make_unique<GameBench::GameScene>(assets, counter, "brovana-bench-light");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    auto& engine = game->engine;
    BenchReport::Fact(file + " reaches its drawing phase", game->reachedDrawing);
    Runtime::Window::WindowOptions opt;
    opt.width = 1280;
    opt.height = 720;
    Runtime::Window::GameWindow window(*engine, opt);
    Runtime::Window::RenderSettings on, off, shadowOnly, msaa;
    off.shadows = false;
    off.msaaSamples = 0;
    shadowOnly.msaaSamples = 0;
    msaa.shadows = false;
    // Wall time per frame into `out`; the CPU time of the process (the software renderer's
    // threads with ours) per frame into cpu[&out], which a loaded machine disturbs less.
    // And the share of the window drawn again per frame into drawn[&out].
    std::map<const std::vector<double>*, std::vector<double>> cpu, drawn;
    auto round = [&](const Runtime::Window::RenderSettings& s, std::vector<double>& out,
                     int frames) {
      window.renderer().SetSettings(s);
      for (int i = 0; i < 3; ++i) engine->Step(), window.SwapBuffers();
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = ProcessCpuMicros();
      double share = 0;
      for (int i = 0; i < frames; ++i) {
        engine->Step(), window.SwapBuffers();
        share += window.renderer().cellsDrawnShare();
      }
      out.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
          frames);
      cpu[&out].push_back((ProcessCpuMicros() - c0) / frames);
      drawn[&out].push_back(share / frames);
    };
    auto creators = game->driver->Creators();
    waiters = static_cast<int>(creators.size());
    auto walking = [&] {
      int n = 0;
      for (auto* c : creators) {
        const auto* w = c->Waiter.get();
        if (w && !w->IsDead() && w->Agent && w->Agent->velocity().Magnitude() > 0.5f) ++n;
      }
      return n;
    };
    for (auto _ : state) {
      for (int r = 0; r < 4; ++r) {
        round(on, rich, 10);
        samples = window.renderer().samplesUsed();
        edgeFiltered = window.renderer().edgeFiltered();
        const long long maps = window.renderer().shadowMapsDrawn();
        round(off, plain, 10);
        round(shadowOnly, shadowsOnly, 10);
        round(msaa, msaaOnly, 10);
        if (r == 3)
          mapsPerFrame = static_cast<double>(window.renderer().shadowMapsDrawn() - maps) / 13.0;
      }
      // The moving phase: the level's first solved plan, drawn as a player draws it. The
      // shortest route ends within a second, so the level is walked three times, reloaded in
      // between, with two pairs of short rounds each while everyone walks.
      for (int walk = 0; walk < 3; ++walk) {
        moving = walk == 0 || (game->driver->Reload() && game->driver->WaitForDrawing());
        if (!moving) break;
        creators = game->driver->Creators();
        auto& nav = Runtime::NavigationSystem::Of(*engine);
        nav.EnsureBuilt(*engine);
        Brovana::Autoplay::Planner planner(nav.mesh(), game->driver->ReadLevel(),
                                           game->driver->ReadTunables());
        const auto plans = planner.Plans();
        moving = !plans.empty();
        if (!moving) break;
        game->driver->DrawPlan(plans.front());
        auto* controller = game->driver->Controller();
        moving = controller &&
                 engine->RunUntil(
                     [&] { return controller->StateMoving->IsMoveInput() && walking() == waiters; },
                     600);
        if (!moving) break;
        for (int pair = 0; pair < 2; ++pair) {
          round(pair ? off : on, pair ? movingPlain : movingRich, 4);
          round(pair ? on : off, pair ? movingRich : movingPlain, 4);
          const int n = walking();
          walkingLeast = walkingLeast < 0 ? n : std::min(walkingLeast, n);
          ++movingRounds;
        }
      }
    }
    cpuRich = MedianOf(cpu[&rich]), cpuPlain = MedianOf(cpu[&plain]);
    cpuShadows = MedianOf(cpu[&shadowsOnly]), cpuSmoothing = MedianOf(cpu[&msaaOnly]);
    cpuMovingRich = MedianOf(cpu[&movingRich]), cpuMovingPlain = MedianOf(cpu[&movingPlain]);
    drawnRich = MedianOf(drawn[&rich]), drawnPlain = MedianOf(drawn[&plain]);
    drawnMovingRich = MedianOf(drawn[&movingRich]);
    drawnMovingPlain = MedianOf(drawn[&movingPlain]);
  }
  const double value = BenchReport::Median(rich), baseline = BenchReport::Median(plain);
  // On a software renderer anti-aliasing is the edge-smoothing pass instead of multisampling.
  const std::string smoothing =
      edgeFiltered ? "edge smoothing" : std::to_string(samples) + "x multisampling";
  const std::string name =
      "window frame of " + file + " 1280x720, shadows and " + smoothing + " vs neither";
  BenchReport::Fact("anti-aliasing in effect", samples > 1 || edgeFiltered);
  BenchReport::Report("of which shadows alone: window frame", BenchReport::Median(shadowsOnly),
                      "us");
  BenchReport::Report("of which " + smoothing + " alone: window frame",
                      BenchReport::Median(msaaOnly), "us");
  BenchReport::Report("shadow maps drawn per drawing-phase frame", mapsPerFrame, "");
  BenchReport::Report("CPU per frame, both / shadows / " + smoothing + " / neither", cpuRich,
                      "us (" + std::to_string(cpuShadows) + ", " + std::to_string(cpuSmoothing) +
                          ", " + std::to_string(cpuPlain) + ")");
  BenchReport::Report("CPU per moving-phase frame, both / neither", cpuMovingRich,
                      "us (" + std::to_string(cpuMovingPlain) + ")");
  // The software renderer draws again only the cells where something changed.
  BenchReport::Report("share of the window drawn again per frame, both / neither", drawnRich,
                      "(" + std::to_string(drawnPlain) + "; moving phase " +
                          std::to_string(drawnMovingRich) + " / " +
                          std::to_string(drawnMovingPlain) + ")");
  // A goal, not a fact: a missed ratio is reported as MISSED and the other benches still run.
  BenchReport::Ratio(name, value, "us", baseline, 1.6);
  BenchReport::Fact(name + " has a baseline", baseline > 0);
  BenchReport::Fact(
      file + " reaches its moving phase with all " + std::to_string(waiters) + " waiters walking",
      moving);
  BenchReport::Fact("all " + std::to_string(waiters) + " waiters still walk after each of " +
                        std::to_string(movingRounds) + " pairs of moving rounds (fewest " +
                        std::to_string(walkingLeast) + ")",
                    moving && walkingLeast == waiters);
  const std::string movingName = "moving-phase " + name;
  BenchReport::Ratio(movingName, MedianOf(movingRich), "us", MedianOf(movingPlain), 1.6);
  BenchReport::Fact(movingName + " has a baseline", MedianOf(movingPlain) > 0);
}
BENCHMARK(BM_WindowLightCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
