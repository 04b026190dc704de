// The light's price: a window frame of the largest bundled level (most waiters and tables) at
// 1280 x 720 with shadows and multisampling, against the same frame with both off. Rounds of the
// two alternate in one window under a private Xvfb; medians per frame. Fails its exit status when
// the ratio has no baseline or misses its goal, or when multisampling was not in effect.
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
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/autoplay/autoplay.h"
#include "game/data/data_game_state.h"
#include "game/game_setup.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/io/files.h"
#include "platform/window/game_window.h"
#include "platform/window/render_system.h"

namespace {

namespace fs = std::filesystem;

fs::path Assets() {
  if (const char* env = std::getenv("BROVANA_ASSETS")) return env;
  std::error_code ec;
  for (fs::path p = fs::canonical("/proc/self/exe", ec).parent_path(); !p.empty();
       p = p.parent_path()) {
    if (fs::exists(p / "assets" / "scenes" / "game.json")) return p / "assets";
    if (p == p.parent_path()) break;
  }
  return fs::current_path() / "assets";
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The level counter (play order) of the level with the most waiters and tables.
int LargestLevel(const fs::path& assets, std::string& name) {
  const std::string scene = Slurp(assets / "scenes" / "game.json");
  const std::regex entry(R"re("prefab"\s*:\s*"(levels/[^"]+\.json)")re");
  int counter = 0, best = -1, bestCount = -1;
  for (std::sregex_iterator it(scene.begin(), scene.end(), entry), end; it != end; ++it) {
    const std::string file = (*it)[1];
    const std::string level = Slurp(assets / file);
    int count = 0;
    for (const char* what : {"prefabs/path_creator.json", "prefabs/table.json"})
      for (std::size_t at = level.find(what); at != std::string::npos;
           at = level.find(what, at + 1))
        ++count;
    if (count > bestCount) best = counter, bestCount = count, name = file;
    ++counter;
  }
  return best;
}

bool g_failed = false;
void Fact(const std::string& what, bool holds) {
  std::printf("fact: %s, %s\n", what.c_str(), holds ? "holds" : "FAILED");
  if (!holds && !g_failed) {
    g_failed = true;
    std::atexit([] {
      std::fflush(nullptr);
      std::_Exit(1);
    });
  }
}

void BM_WindowLightCost(benchmark::State& state) {
  std::string why;
  if (!WindowTest::XDisplay::Available(&why)) {
    state.SkipWithError(("no X display: " + why).c_str());
    return;
  }
  const fs::path assets = Assets();
  std::string file;
  const int counter = LargestLevel(assets, file);
  if (counter < 0) {
    state.SkipWithError("no levels in the game scene");
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "brovana-bench-light-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path dataDir = pattern;
  Runtime::IO::SetDataDirectoryOverride(dataDir);
  Runtime::Preferences::Reload();
  Runtime::Log::SetConsoleEnabled(false);
  Brovana::Data::DataGameState progress;
  progress.CurrentLevel = counter;
  Zentrik::Common::ToolSaver::Instance().Save("/saves", progress);

  std::vector<double> rich, plain, shadowsOnly, msaaOnly;
  int samples = 1;
  {
    auto engine = std::make_unique<Runtime::Engine>();
    auto setup = std::make_unique<Brovana::GameSetup>(
        *engine, assets,
        Brovana::GameServices{std::make_shared<Runtime::Services::RecordingAnalytics>(),
                              std::make_shared<Runtime::Services::RecordingSocialSdk>()});
    setup->LoadGame();
    Brovana::Autoplay::Driver driver(*engine);
    const bool drawing = driver.WaitForDrawing();
    Fact(file + " reaches its drawing phase", drawing);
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
        round(off, plain);
        round(shadowOnly, shadowsOnly);
        round(msaa, msaaOnly);
      }
  }
  Zentrik::Common::ToolBox::Clear();
  Runtime::IO::SetDataDirectoryOverride({});
  std::error_code ec;
  fs::remove_all(dataDir, ec);

  const double value = BenchReport::Median(rich), baseline = BenchReport::Median(plain);
  const std::string name = "window frame of " + file + " 1280x720, shadows and " +
                           std::to_string(samples) + "x multisampling vs neither";
  Fact("multisampling in effect", samples > 1);
  BenchReport::Report("of which shadows alone: window frame", BenchReport::Median(shadowsOnly),
                      "us");
  BenchReport::Report("of which multisampling alone: window frame", BenchReport::Median(msaaOnly),
                      "us");
  if (!(baseline > 0)) {
    std::printf("%s: %.3f us, baseline %.3f, ratio n/a, goal 1.60, MISSED\n", name.c_str(), value,
                baseline);
    Fact(name + " has a baseline", false);
    return;
  }
  BenchReport::Ratio(name, value, "us", baseline, 1.6);
  Fact(name + " within 1.6x", value / baseline <= 1.6);
}
BENCHMARK(BM_WindowLightCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
