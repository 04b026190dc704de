// Navigation costs: building a level's mesh, and one agent's frame update while it walks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_report.h"
#include "platform/navigation/navigation.h"

namespace {

using namespace Runtime;
using namespace Runtime::Navigation;
using Clock = std::chrono::steady_clock;

// A 10 x 16 m restaurant floor with twelve tables and counters, some turned.
NavMeshSource Restaurant() {
  NavMeshSource src;
  src.rects.push_back({0, 0, 10, 16});
  // Three columns by four rows: i % 3 gives x = 2, 5 or 8, and the integer division i / 3 gives z
  // = 2, 4.6, 7.2 or 9.8. The last obstacle, i = 11, stands at (8, 9.8) with a turn of 45.
  for (int i = 0; i < 12; ++i) {
    float x = 2.0f + 3.0f * static_cast<float>(i % 3);
    float z = 2.0f + 2.6f * static_cast<float>(i / 3);
    src.obstacles.push_back(Obstacle::Box({x, 0.4f, z}, {0.6f, 0.4f, 0.45f}, 15.0f * (i % 4)));
  }
  return src;
}

// Reorders the caller's samples instead of copying them, which is fine as each caller is done with
// them. An even count gives the upper of the two middle values, and no samples give 0.
double MedianUs(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// Google Benchmark calls each function several times while it settles the iteration count; the
// last call's median is the one that stays.
void Record(const char* name, double value) {
  // The name is the key, so two benchmarks recording under one name would overwrite each other.
  for (BenchReport::Line& l : BenchReport::Lines())
    if (l.name == name) {
      l.value = value;
      return;
    }
  BenchReport::Report(name, value, "us");
}

void BM_NavMeshBuild(benchmark::State& state) {
  const NavMeshSource src = Restaurant();
  std::vector<double> us;
  for (auto _ : state) {
    NavMesh mesh;
    auto t0 = Clock::now();
    BuildResult r = mesh.Build(src);
    auto t1 = Clock::now();
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(mesh.PolygonCount());
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  Record("navmesh build, 10 x 16 m room with 12 obstacles", MedianUs(us));
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMicrosecond);

void BM_FindPath(benchmark::State& state) {
  NavMesh mesh;
  // After SkipWithError the loop below does not run, so no samples are taken and MedianUs returns
  // 0.
  if (!mesh.Build(Restaurant()).ok) state.SkipWithError("build failed");
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Start and goal lie half a metre in from opposite corners of the floor, so the query spans
    // the whole room.
    NavPath p = mesh.FindPath({0.5f, 0, 0.5f}, {9.5f, 0, 15.5f});
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(p.corners.data());
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  Record("path query across the room", MedianUs(us));
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMicrosecond);

void BM_AgentUpdate(benchmark::State& state) {
  auto mesh = std::make_shared<NavMesh>();
  if (!mesh->Build(Restaurant()).ok) state.SkipWithError("build failed");
  const Vector3 ends[2] = {{0.5f, 0, 0.5f}, {9.5f, 0, 15.5f}};
  NavAgent agent(mesh, ends[0]);
  agent.SetAutoBraking(false);
  int leg = 1;
  agent.SetDestination(ends[leg]);
  std::vector<double> us;
  for (auto _ : state) {
    // Without a path the agent is sent to the other end: leg flips 1, 0, 1, so it walks back and
    // forth for as many iterations as the library asks. SetDestination stays before t0 to keep its
    // cost out of the sample.
    if (!agent.HasPath()) {  // planning is not part of the frame figure
      leg ^= 1;
      agent.SetDestination(ends[leg]);
    }
    auto t0 = Clock::now();
    // The agent advances by a fixed 1/60 s however long the iteration really took, so the walk
    // does not depend on the machine's speed.
    agent.Update(1.0f / 60.0f);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(agent.Position());
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  Record("agent frame update", MedianUs(us));
}
BENCHMARK(BM_AgentUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
