// Goal: a PoolHelper Instantiate then Return after Init neither clones nor allocates.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bench_report.h"
#include "framework/helpers/pool_helper.h"
#include "platform/core/engine.h"

namespace {

using BenchReport::Median;
using BenchReport::TimeNs;

// ---------------------------------------------------------------- pools

class BenchWaiter : public Runtime::Component {
  RUNTIME_TYPE(BenchWaiter, "Bench.BenchWaiter")
 public:
  float Speed = 1;
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Speed", Speed); }
  void Update() override { Speed += 0; }
};

struct PoolFixture {
  PoolFixture() {
    parent = engine.CreateGameObject("Pool");
    for (const char* name : {"Waiter", "Cook"}) {
      engine.CreateGameObject(name, parent->transform())->AddComponent<BenchWaiter>();
    }
    pool.PoolParent = parent->transform();
    pool.Init(20);
    engine.Step();  // the clones' first frame (Start) is behind us
    Pair();         // and any lazily sized runtime lists have their room
  }
  void Pair() {
    BenchWaiter* w = pool.Instantiate(type);
    benchmark::DoNotOptimize(w);
    pool.Return(w);
  }
  Runtime::Engine engine;
  Runtime::GameObject* parent = nullptr;
  Zentrik::Helpers::PoolHelper<BenchWaiter> pool;
  const std::string type = "Cook";
};

void BM_PoolInstantiateReturn(benchmark::State& state) {
  PoolFixture f;
  for (auto _ : state) f.Pair();
}
BENCHMARK(BM_PoolInstantiateReturn);

// ---------------------------------------------------------------- goals

void BM_PoolGoals(benchmark::State& state) {
  for (auto _ : state) {
    // Rounds of pairs with a frame between them, as in play (the frame compacts the runtime's
    // update list); only the pairs themselves are timed and counted.
    PoolFixture f;
    constexpr int kRounds = 21;
    constexpr int kPerRound = 5000;
    const int childrenBefore = f.parent->transform()->childCount();
    // What a pair cannot avoid, measured in the same rounds: switching one pooled object on
    // and off again.
    Runtime::GameObject* spare = f.parent->transform()->GetChild(2)->gameObject();
    std::uint64_t pairAllocations = 0, toggleAllocations = 0;
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int round = 0; round < kRounds; ++round) {
      f.engine.Step();
      BenchAlloc::Scope pairs;
      samples.push_back(TimeNs([&] {
        for (int i = 0; i < kPerRound; ++i) f.Pair();
      }));
      if (round > 0) pairAllocations += pairs.Allocations();  // round 0 warms runtime lists

      f.engine.Step();
      BenchAlloc::Scope toggles;
      for (int i = 0; i < kPerRound; ++i) {
        spare->SetActive(true);
        spare->SetActive(false);
      }
      if (round > 0) toggleAllocations += toggles.Allocations();
    }
    const int clones = f.parent->transform()->childCount() - childrenBefore;
    const double n = (kRounds - 1) * kPerRound;

    BenchReport::Report("PoolHelper Instantiate+Return after Init", Median(samples) / kPerRound,
                        "ns/pair");
    BenchReport::AtMost("PoolHelper Instantiate+Return clones made", clones, "clones", 0);
    BenchReport::AtMost("PoolHelper Instantiate+Return heap allocations", pairAllocations / n,
                        "allocations/pair", 0);
    // The pool's own share: no more than the runtime's SetActive on+off costs by itself.
    BenchReport::AtMost("PoolHelper Instantiate+Return allocations, limit SetActive on+off",
                        pairAllocations / n, "allocations/pair", toggleAllocations / n);
  }
}
BENCHMARK(BM_PoolGoals)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
