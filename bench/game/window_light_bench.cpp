// The light's price: a window frame of the largest bundled level (most waiters and tables) at
// 1280 x 720 with shadows and anti-aliasing, against the same frame with both off. Rounds of the
// two alternate in one window under a private Xvfb; medians per frame. Fails its exit status when
// the ratio has no baseline or misses its goal, or when anti-aliasing was not in effect.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/platform/window/x_display.h"
#include "bench_report.h"
#include "game_bench_scene.h"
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
  std::vector<double> rich, plain, shadowsOnly, msaaOnly;
  int samples = 1;
  bool edgeFiltered = false;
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
    auto round = [&](const Runtime::Window::RenderSettings& s, std::vector<double>& out) {
      window.renderer().SetSettings(s);
      for (int i = 0; i < 3; ++i) engine->Step(), window.SwapBuffers();
      const auto t0 = std::chrono::steady_clock::now();
      constexpr int kFrames = 10;
      for (int i = 0; i < kFrames; ++i) engine->Step(), window.SwapBuffers();
      out.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
          kFrames);
    };
    for (auto _ : state)
      for (int r = 0; r < 4; ++r) {
        round(on, rich);
        samples = window.renderer().samplesUsed();
        edgeFiltered = window.renderer().edgeFiltered();
        round(off, plain);
        round(shadowOnly, shadowsOnly);
        round(msaa, msaaOnly);
      }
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
  // A goal, not a fact: a missed ratio is reported as MISSED and the other benches still run.
  BenchReport::Ratio(name, value, "us", baseline, 1.6);
  BenchReport::Fact(name + " has a baseline", baseline > 0);
}
BENCHMARK(BM_WindowLightCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
