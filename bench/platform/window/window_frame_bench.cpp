// Window frames of generated scale levels: a room with N waiters in a grid (4, 8, 16, 32), each
// walking an authored loop round its own table of three seated guests, with its start marker,
// ring and drawn line. Measured under a private Xvfb on the software renderer, at one window
// size, in one process (rounds of the levels alternate):
//   - the frame (engine step and swap) of 32 waiters against 4 waiters (goal <= 1.5x);
//   - OpenGL draw calls per frame (<= 40 and the same at every waiter count);
//   - heap allocations per steady frame, ours and the driver's (<= 40): this executable
//     replaces malloc, calloc and realloc, so every library's allocations are counted;
//   - the 32-waiter frame with shadows and anti-aliasing against the same frame with both off
//     (goal <= 1.6x) at 1280 x 720.
// A figure whose fact does not hold (the waiters are not walking, a baseline of zero) fails the
// benchmark's exit status.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/platform/window/x_display.h"
#include "bench_report.h"
#include "platform/components/animator.h"
#include "platform/components/components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/log.h"
#include "platform/window/game_window.h"
#include "platform/window/render_system.h"

// ---------------------------------------------------------------- allocation counter

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long long> g_allocations{0};
std::atomic<unsigned long long> g_workerAllocations{0};
const pthread_t g_mainThread = pthread_self();
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (!pthread_equal(pthread_self(), g_mainThread))
    g_workerAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t s) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, s);
}
void* realloc(void* p, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {

using namespace Runtime;

// Goals are reported met or MISSED and never fail the run (the other benches still run); only a
// fact the figures rely on does.
void Ratio(const std::string& name, double value, const std::string& unit, double baseline,
           double goal) {
  BenchReport::Ratio(name, value, unit, baseline, goal);
  BenchReport::Fact(name + " has a baseline", baseline > 0);
}

void AtMost(const std::string& name, double value, double limit) {
  BenchReport::AtMost(name, value, "per frame", limit);
}

// Moves its object round a circle and keeps the walk playing.
class LoopWalker : public Component {
  RUNTIME_TYPE(LoopWalker, "Bench.LoopWalker")
 public:
  Vector3 center;
  float radius = 0.4f, speed = 1.4f, angle = 0;
  void Update() override {
    const float dt = gameObject()->engine().time().deltaTime;
    angle += speed / radius * dt;
    Vector3 p = center + Vector3{std::sin(angle), 0, std::cos(angle)} * radius;
    Vector3 tangent{std::cos(angle), 0, -std::sin(angle)};
    transform()->SetPosition(p);
    transform()->SetRotation(Quaternion::LookRotation(tangent, Vector3::Up()));
    travelled += speed * dt;
  }
  float travelled = 0;
};

std::shared_ptr<MaterialAsset> Mat(Color c, const std::string& shader = "Standard") {
  auto m = std::make_shared<MaterialAsset>();
  m->Color = c;
  m->Shader = shader;
  return m;
}

MeshRenderer* Mesh(Engine& e, Transform* parent, Render::MeshKind kind, Vector3 at, Vector3 scale,
                   const std::shared_ptr<MaterialAsset>& mat) {
  GameObject* go = e.CreateGameObject("Mesh", parent);
  go->transform()->SetLocalPosition(at);
  go->transform()->SetLocalScale(scale);
  auto* r = go->AddComponent<MeshRenderer>();
  r->Mesh = kind;
  r->SetMaterial(mat);
  return r;
}

struct Scene {
  std::vector<LoopWalker*> walkers;
};

double ProcessCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The room, N waiters in a grid of cells 1.5 x 2 m, each with a table, three guests, a marker,
// a ring and its loop drawn as a line.
Scene BuildScaleLevel(Engine& e, int waiters) {
  Scene s;
  const int cols = 8, rows = (waiters + cols - 1) / cols;
  auto wood = Mat({0.78f, 0.6f, 0.42f, 1}), cloth = Mat({0.22f, 0.47f, 0.95f, 1});
  auto chair = Mat({0.45f, 0.3f, 0.2f, 1}), plate = Mat({0.98f, 0.98f, 1, 1});
  auto floorMat = Mat({0.86f, 0.7f, 0.52f, 1});
  floorMat->Floats.push_back({"_Surface", 1});
  auto ring = Mat({0.45f, 0.7f, 1, 1}, "Unlit"), tray = Mat({0.78f, 0.78f, 0.8f, 1});
  auto cup = Mat({0.95f, 0.95f, 0.92f, 1});

  GameObject* cam = e.CreateGameObject("Main Camera");
  cam->SetTag("MainCamera");
  cam->transform()->SetPosition({0, 11, -8.5f});
  cam->transform()->LookAt({0, 0, 0.3f});
  cam->AddComponent<Camera>()->FieldOfView = 50;

  GameObject* room = e.CreateGameObject("Room");
  auto* walls = room->AddComponent<RoomWalls>();
  walls->Size = {12, 8};
  walls->Material = Mat({0.93f, 0.86f, 0.76f, 1});
  Mesh(e, room->transform(), Render::MeshKind::Cube, {0, -0.1f, 0}, {12, 0.2f, 8}, floorMat)
      ->CastShadows = false;

  const int animSit = Animator::StringToHash("isSitting");
  const int animWalk = Animator::StringToHash("isWalking");
  for (int i = 0; i < waiters; ++i) {
    const int cx = i % cols, cz = i / cols;
    const Vector3 cell{
        -5.25f + 1.5f * static_cast<float>(cx), 0,
        -3.0f + 8.0f / static_cast<float>(std::max(rows, 1)) * (static_cast<float>(cz) + 0.25f)};
    // The table with its cloth, plates and three chairs with guests.
    GameObject* table = e.CreateGameObject("Table");
    table->transform()->SetPosition(cell + Vector3{0, 0, 1.1f});
    table->transform()->SetLocalScale({0.6f, 0.6f, 0.6f});
    Transform* t = table->transform();
    Mesh(e, t, Render::MeshKind::Cylinder, {0, 0.665f, 0}, {1.06f, 0.1f, 1.06f}, cloth);
    Mesh(e, t, Render::MeshKind::Cylinder, {0, 0.3f, 0}, {0.12f, 0.3f, 0.12f}, wood);
    Mesh(e, t, Render::MeshKind::Cylinder, {0, 0.025f, 0}, {0.55f, 0.025f, 0.55f}, wood);
    for (int k = 0; k < 3; ++k) {
      const float a = static_cast<float>(k) * 2.1f;
      Vector3 dir{std::sin(a), 0, std::cos(a)};
      Mesh(e, t, Render::MeshKind::Cylinder, dir * 0.27f + Vector3{0, 0.79f, 0},
           {0.24f, 0.008f, 0.24f}, plate);
      GameObject* seat = e.CreateGameObject("Seat", t);
      seat->transform()->SetLocalPosition(dir * 0.8f);
      seat->transform()->SetLocalRotation(Quaternion::LookRotation(dir * -1.0f, Vector3::Up()));
      Transform* st = seat->transform();
      Mesh(e, st, Render::MeshKind::Cube, {0, 0.43f, -0.05f}, {0.44f, 0.06f, 0.42f}, chair);
      Mesh(e, st, Render::MeshKind::Cube, {0, 0.72f, -0.25f}, {0.44f, 0.52f, 0.06f}, chair);
      for (float lx : {-0.18f, 0.18f})
        for (float lz : {-0.22f, 0.12f})
          Mesh(e, st, Render::MeshKind::Cube, {lx, 0.2f, lz}, {0.05f, 0.4f, 0.05f}, chair);
      GameObject* guest = e.CreateGameObject("Guest", st);
      guest->AddComponent<Animator>()->SetBool(animSit, true);
      guest->AddComponent<CharacterRenderer>()->Shirt = {0.93f, 0.55f, 0.35f, 1};
    }
    // Marker, ring (with a symbol) and the waiter's loop as a patterned line.
    auto* marker = Mesh(e, nullptr, Render::MeshKind::Cylinder, cell + Vector3{0, 0.005f, -0.5f},
                        {0.9f, 0.01f, 0.9f}, cloth);
    marker->Symbol = Render::Decal::Circle;
    auto* r =
        Mesh(e, nullptr, Render::MeshKind::Quad, cell + Vector3{0, 0.01f, 0.3f}, {1, 1, 1}, ring);
    r->transform()->SetEulerAngles({90, 0, 0});
    r->Decal = Render::Decal::RingDashed;
    r->Symbol = Render::Decal::Circle;
    GameObject* path = e.CreateGameObject("Path");
    auto* line = path->AddComponent<LineRenderer>();
    line->Pattern = Render::LinePattern::Dashes;
    line->SetWidth(0.14f);
    line->SetPositionCount(49);
    for (int k = 0; k < 49; ++k) {
      const float a = static_cast<float>(k) / 48.0f * 6.2831853f;
      line->SetPosition(k, cell + Vector3{std::sin(a) * 0.4f, 0.02f, std::cos(a) * 0.4f});
    }
    // The waiter: a puppet that follows its transform, with a tray of three items.
    GameObject* waiter = e.CreateGameObject("Waiter");
    waiter->transform()->SetPosition(cell);
    waiter->AddComponent<Animator>()->SetBool(animWalk, true);
    waiter->AddComponent<RagdollPuppet>();
    auto* look = waiter->AddComponent<CharacterRenderer>();
    look->Accent = {0.22f, 0.47f, 0.95f, 1};
    look->Symbol = Render::Decal::Circle;
    auto* walker = waiter->AddComponent<LoopWalker>();
    walker->center = cell;
    walker->angle = static_cast<float>(i);
    s.walkers.push_back(walker);
    if (GameObject* hand = waiter->GetComponent<RagdollPuppet>()->Limb(Humanoid::Bone::LowerArmR)) {
      auto* trayMesh = Mesh(e, hand->transform(), Render::MeshKind::Cylinder, {0, -0.26f, 0.04f},
                            {0.36f, 0.02f, 0.36f}, tray);
      Transform* tt = trayMesh->transform();
      Mesh(e, tt, Render::MeshKind::Cylinder, {0.22f, 3, 0.17f}, {0.19f, 5, 0.19f}, cup);
      Mesh(e, tt, Render::MeshKind::Cylinder, {-0.19f, 0.75f, -0.11f}, {0.44f, 0.5f, 0.44f}, plate);
      Mesh(e, tt, Render::MeshKind::Cylinder, {-0.17f, 5.5f, 0.25f}, {0.14f, 10, 0.14f}, cup);
    }
  }
  return s;
}

struct Measured {
  double frameUs = 0;
  double allocationsPerFrame = 0;
  double cellsDrawn = 1;  // share of the window drawn again per frame
  double cpuUs = 0;       // the process's CPU time per frame, all threads
  int drawCalls = 0;
  int samples = 1;
  bool edgeFiltered = false;
  bool walking = false;
  Window::TriangleCensus census;
};

Measured MeasureLevel(int waiters, int width, int height, Window::RenderSettings settings,
                      int rounds, int framesPerRound) {
  Measured out;
  Engine engine;
  engine.SetClock(std::make_unique<VirtualClock>());
  Scene scene = BuildScaleLevel(engine, waiters);
  Window::WindowOptions opt;
  opt.width = width;
  opt.height = height;
  Window::GameWindow window(engine, opt);
  window.renderer().SetSettings(settings);
  for (int i = 0; i < 30; ++i) {  // the first frames build buffers and ribbons
    engine.Step();
    window.SwapBuffers();
  }
  const float before = scene.walkers.front()->travelled;
  std::vector<double> perFrame, cpuPerFrame;
  unsigned long long allocations = 0;
  for (int r = 0; r < rounds; ++r) {
    const unsigned long long a0 = g_allocations.load();
    const unsigned long long w0 = g_workerAllocations.load();
    unsigned long long inStep = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuUs();
    double share = 0;
    for (int i = 0; i < framesPerRound; ++i) {
      const unsigned long long s0 = g_allocations.load();
      engine.Step();
      inStep += g_allocations.load() - s0;
      window.SwapBuffers();
      share += window.renderer().cellsDrawnShare();
    }
    out.cellsDrawn = share / framesPerRound;
    if (std::getenv("BROVANA_BENCH_ALLOC_SPLIT"))
      std::printf("%d waiters: %.1f in step, %.1f on other threads per frame\n", waiters,
                  static_cast<double>(inStep) / framesPerRound,
                  static_cast<double>(g_workerAllocations.load() - w0) / framesPerRound);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += g_allocations.load() - a0;
    perFrame.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / framesPerRound);
    cpuPerFrame.push_back((ProcessCpuUs() - c0) / framesPerRound);
  }
  out.frameUs = BenchReport::Median(perFrame);
  out.cpuUs = BenchReport::Median(cpuPerFrame);
  out.allocationsPerFrame =
      static_cast<double>(allocations) / static_cast<double>(rounds * framesPerRound);
  out.drawCalls = window.renderer().drawCalls();
  out.census = window.renderer().census();
  out.samples = window.renderer().samplesUsed();
  out.edgeFiltered = window.renderer().edgeFiltered();
  out.walking = scene.walkers.front()->travelled > before + 0.5f;
  return out;
}

// The same scene stepped without a window: what of a frame is not drawing.
Measured MeasureHeadless(int waiters) {
  Measured out;
  Engine engine;
  engine.SetClock(std::make_unique<VirtualClock>());
  BuildScaleLevel(engine, waiters);
  engine.RunFrames(30);
  const unsigned long long a0 = g_allocations.load();
  const auto t0 = std::chrono::steady_clock::now();
  engine.RunFrames(60);
  const auto t1 = std::chrono::steady_clock::now();
  out.allocationsPerFrame = static_cast<double>(g_allocations.load() - a0) / 60.0;
  out.frameUs = std::chrono::duration<double, std::micro>(t1 - t0).count() / 60.0;
  Window::SceneCollector collector;
  Window::SceneDrawList list;
  for (int i = 0; i < 3; ++i) collector.Collect(engine, 640, 360, list);
  const unsigned long long c0 = g_allocations.load();
  for (int i = 0; i < 10; ++i) collector.Collect(engine, 640, 360, list);
  std::printf("collect: %.1f allocations, %zu opaque, %zu decals, %zu line vertices\n",
              static_cast<double>(g_allocations.load() - c0) / 10.0, list.opaque.size(),
              list.decals.size(), list.lines.size());
  return out;
}

void BM_WindowScaleLevels(benchmark::State& state) {
  std::string why;
  if (!WindowTest::XDisplay::Available(&why)) {
    state.SkipWithError(("no X display: " + why).c_str());
    return;
  }
  Log::SetConsoleEnabled(false);
  static bool registered = false;
  if (!registered) {
    RegisterComponentTypes();
    TypeRegistry::Add<LoopWalker>();
    registered = true;
  }
  if (std::getenv("BROVANA_BENCH_HEADLESS_ONLY")) {
    for (auto _ : state)
      for (int n : {4, 32}) {
        Measured h = MeasureHeadless(n);
        std::printf("headless %d: %.1f us, %.1f allocations\n", n, h.frameUs,
                    h.allocationsPerFrame);
      }
    return;
  }
  Window::RenderSettings plain;
  plain.shadows = false;
  plain.msaaSamples = 0;
  Window::RenderSettings rich;  // shadows and anti-aliasing, as the game draws
  if (std::getenv("BROVANA_BENCH_LIGHT_PARTS")) {
    // Where the 1280 x 720 light cost goes: each part alone, and both with everything drawn.
    Window::RenderSettings shadowsOnly = plain, edgeOnly = rich, everything = rich;
    shadowsOnly.shadows = true;
    edgeOnly.shadows = false;
    everything.redrawChangedOnly = false;
    for (auto _ : state)
      for (int round = 0; round < 2; ++round)
        for (const auto& [name, s] :
             {std::pair{"neither", plain}, std::pair{"shadows", shadowsOnly},
              std::pair{"edge", edgeOnly}, std::pair{"both", rich},
              std::pair{"both, all cells", everything}}) {
          const std::string only = std::getenv("BROVANA_BENCH_LIGHT_PARTS");
          if (only != "1" && only != name) continue;
          const Measured m = MeasureLevel(32, 1280, 720, s, 3, 10);
          std::printf("%s: %.0f us, CPU %.0f us, share %.3f\n", name, m.frameUs, m.cpuUs,
                      m.cellsDrawn);
        }
    return;
  }
  std::vector<Measured> levels;
  const int counts[] = {4, 8, 16, 32};
  for (auto _ : state) {
    // Rounds of every level alternate, so a change in the machine's load falls on all of them;
    // each level's frame is the median of its rounds.
    constexpr int kRounds = 3;
    std::vector<std::vector<Measured>> rounds(std::size(counts));
    for (int r = 0; r < kRounds; ++r)
      for (std::size_t i = 0; i < std::size(counts); ++i)
        rounds[i].push_back(MeasureLevel(counts[i], 640, 360, rich, 1, 30));
    levels.clear();
    for (const auto& of : rounds) {
      Measured m = of.back();
      std::vector<double> frames;
      double allocations = 0;
      bool walking = true;
      for (const Measured& x : of) {
        frames.push_back(x.frameUs);
        allocations += x.allocationsPerFrame;
        walking = walking && x.walking;
      }
      m.frameUs = BenchReport::Median(frames);
      m.allocationsPerFrame = allocations / static_cast<double>(of.size());
      m.walking = walking;
      levels.push_back(m);
    }
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string n = std::to_string(counts[i]);
    BenchReport::Report("window frame, " + n + " waiters (640x360)", levels[i].frameUs, "us");
    BenchReport::Fact(n + "-waiter scale level: the waiters walk", levels[i].walking);
  }
  Ratio("window frame, 32 waiters vs 4 (640x360)", levels.back().frameUs, "us",
        levels.front().frameUs, 1.5);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string n = std::to_string(counts[i]);
    AtMost("draw calls per frame, " + n + " waiters", levels[i].drawCalls, 40);
    AtMost("heap allocations per window frame, " + n + " waiters", levels[i].allocationsPerFrame,
           40);
  }
  // What llvmpipe bins, and so what its heap follows.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Window::TriangleCensus& c = levels[i].census;
    BenchReport::Report(
        "share of the window drawn again per frame, " + std::to_string(counts[i]) + " waiters",
        levels[i].cellsDrawn, "");
    BenchReport::Report(
        "triangles per frame, " + std::to_string(counts[i]) + " waiters: lit",
        static_cast<double>(c.still + c.moving + c.blended + c.decals + c.lines + c.particles),
        "(people " + std::to_string(c.people) + ", still " + std::to_string(c.still) + ", moving " +
            std::to_string(c.moving) + ", lines " + std::to_string(c.lines) +
            "); shadow map when drawn: moving casters " + std::to_string(c.shadowMoving));
  }
  BenchReport::Fact("draw calls do not grow with the waiters",
                    levels.back().drawCalls <= levels.front().drawCalls);

  const Measured on = MeasureLevel(32, 1280, 720, rich, 3, 10);
  const Measured off = MeasureLevel(32, 1280, 720, plain, 3, 10);
  if (on.edgeFiltered)
    std::printf("anti-aliasing: edge smoothing (software renderer)\n");
  else
    std::printf("anti-aliasing: %d samples per pixel\n", on.samples);
  Ratio("window frame 1280x720, shadows and anti-aliasing vs neither (32 waiters)", on.frameUs,
        "us", off.frameUs, 1.6);
}
BENCHMARK(BM_WindowScaleLevels)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
