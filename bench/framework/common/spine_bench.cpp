// Goals: ToolSignals::Send costs at most 2x a loop of direct virtual calls to the same receivers
// (1 and 8 receivers) and allocates nothing; ToolBox::Get<T> costs at most 1.5x a plain
// unordered_map<type_index, void*> look-up.
#include <algorithm>
#include <chrono>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bench_receivers.h"
#include "bench_report.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_signals.h"
#include "platform/core/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using Zentrik::Common::IReceive;
using Zentrik::Common::ToolBox;
using Zentrik::Common::ToolSignals;

using SpineBench::Hit;

// One bus with `receivers` receivers of Hit, and the same receivers as plain interface pointers.
struct SendRig {
  // Both paths reach the very same objects in the same order of creation, so a timing difference
  // comes from the way of calling and not from the receivers.
  explicit SendRig(int receivers) {
    for (int i = 0; i < receivers; ++i) {
      owned.push_back(SpineBench::MakeReceiver(i));
      bus.Add(owned.back().get());
      direct.push_back(owned.back().get());
    }
  }
  [[gnu::noinline]] void Send(int times) {
    Hit hit{1};
    for (int i = 0; i < times; ++i) {
      // Makes the compiler assume that hit may have changed, so the amount is read again on each
      // pass. Direct does the same, which keeps the two loops comparable.
      benchmark::DoNotOptimize(hit);
      bus.Send(hit);
    }
  }
  [[gnu::noinline]] void Direct(int times) {
    Hit hit{1};
    for (int i = 0; i < times; ++i) {
      benchmark::DoNotOptimize(hit);
      const std::size_t n = direct.size();
      for (std::size_t r = 0; r < n; ++r) direct[r]->HandleSignal(hit);
    }
  }
  ToolSignals bus;
  // Owns the receivers that bus was given and direct points at. Growth of this vector moves only
  // the unique_ptrs, so the raw pointers handed out earlier in the constructor stay valid.
  std::vector<std::unique_ptr<IReceive<Hit>>> owned;
  std::vector<IReceive<Hit>*> direct;
};

template <int I>
struct Service {
  int value = I;
};

// The first fold adds all the services before the second one asks for any. The map stores the
// pointers that the box itself returns, so both look-ups end at the same objects and differ only
// in how they find them.
template <int... I>
void RegisterServices(std::integer_sequence<int, I...>,
                      std::unordered_map<std::type_index, void*>& plain) {
  (ToolBox::Add(std::make_shared<Service<I>>()), ...);
  ((plain[typeid(Service<I>)] = ToolBox::Get<Service<I>>()), ...);
}

// Four look-ups of different services per round, as a frame's components would do.
long long BoxLookups(int times) {
  long long sum = 0;
  for (int i = 0; i < times; ++i) {
    sum += ToolBox::Get<Service<0>>()->value;
    sum += ToolBox::Get<Service<5>>()->value;
    sum += ToolBox::Get<Service<10>>()->value;
    sum += ToolBox::Get<Service<15>>()->value;
    // Keeps sum observable after each round, so the rounds cannot be merged into one computation.
    benchmark::DoNotOptimize(sum);
  }
  return sum;
}

long long MapLookups(const std::unordered_map<std::type_index, void*>& plain, int times) {
  long long sum = 0;
  for (int i = 0; i < times; ++i) {
    // The iterator is dereferenced without a check against end(), so the map must already hold
    // services 0, 5, 10 and 15, as RegisterServices leaves it. The cast from void* must name the
    // type that was stored under the key.
    sum += static_cast<Service<0>*>(plain.find(typeid(Service<0>))->second)->value;
    sum += static_cast<Service<5>*>(plain.find(typeid(Service<5>))->second)->value;
    sum += static_cast<Service<10>*>(plain.find(typeid(Service<10>))->second)->value;
    sum += static_cast<Service<15>*>(plain.find(typeid(Service<15>))->second)->value;
    benchmark::DoNotOptimize(sum);
  }
  return sum;
}

struct BoxRig {
  BoxRig() {
    Runtime::Log::SetConsoleEnabled(false);  // the box reports every Clear
    // The box is shared through static calls, so services left by an earlier rig are dropped
    // before the sixteen are added. For the same reason two BoxRigs must not be alive together:
    // the first to end would empty the box for the other.
    ToolBox::Clear();
    RegisterServices(std::make_integer_sequence<int, 16>{}, plain);
  }
  ~BoxRig() { ToolBox::Clear(); }
  std::unordered_map<std::type_index, void*> plain;
};

using BenchReport::Median;
using BenchReport::TimeNs;

void BM_ToolSignalsSend(benchmark::State& state) {
  SendRig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) rig.Send(1);
  // An item is one send, not one call: with Arg(8) each item covers eight receivers.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolSignalsSend)->Arg(1)->Arg(8);

void BM_DirectVirtualCalls(benchmark::State& state) {
  SendRig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) rig.Direct(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectVirtualCalls)->Arg(1)->Arg(8);

void BM_ToolBoxGet(benchmark::State& state) {
  BoxRig rig;
  for (auto _ : state) benchmark::DoNotOptimize(BoxLookups(1));
  // One iteration makes four look-ups, so the rate is given per Get.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ToolBoxGet);

void BM_UnorderedMapTypeIndexFind(benchmark::State& state) {
  BoxRig rig;
  for (auto _ : state) benchmark::DoNotOptimize(MapLookups(rig.plain, 1));
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_UnorderedMapTypeIndexFind);

// Interleaved rounds against the baselines, medians recorded as goals.
void BM_SpineGoals(benchmark::State& state) {
  for (auto _ : state) {
    constexpr int kSends = 200000;
    for (int receivers : {1, 8}) {
      SendRig rig(receivers);
      // An untimed pass of both loops warms caches and branch predictors before the first sample.
      rig.Send(kSends);
      rig.Direct(kSends);
      std::vector<double> send, direct;
      std::uint64_t allocations = 0;
      // Each round times both loops back to back, so a slow spell of the machine tends to hit
      // both. With 31 samples the median is the sorted sample at index 15.
      for (int round = 0; round < 31; ++round) {
        BenchAlloc::Scope scope;
        send.push_back(TimeNs([&] { rig.Send(kSends); }));
        allocations += scope.Allocations();
        direct.push_back(TimeNs([&] { rig.Direct(kSends); }));
      }
      const std::string label = "ToolSignals::Send, " + std::to_string(receivers) + " receiver" +
                                (receivers == 1 ? "" : "s");
      // Samples are nanoseconds for 200000 sends, so a median of 2000000 gives 10 ns/send. The
      // goal of 2.0 is met up to and including twice the direct figure.
      BenchReport::Ratio(label + " (vs direct virtual calls)", Median(send) / kSends, "ns/send",
                         Median(direct) / kSends, 2.0);
      BenchReport::Report(label + " heap allocations per send",
                          static_cast<double>(allocations) / (31.0 * kSends), "allocs");
    }

    constexpr int kLookups = 100000;  // four Get calls each
    BoxRig rig;
    BoxLookups(kLookups);
    MapLookups(rig.plain, kLookups);
    std::vector<double> box, map;
    for (int round = 0; round < 31; ++round) {
      box.push_back(TimeNs([&] { benchmark::DoNotOptimize(BoxLookups(kLookups)); }));
      map.push_back(TimeNs([&] { benchmark::DoNotOptimize(MapLookups(rig.plain, kLookups)); }));
    }
    // Each sample covers 4 * 100000 = 400000 look-ups, and dividing both medians by that leaves
    // the ratio unchanged.
    BenchReport::Ratio("ToolBox::Get<T> (vs unordered_map<type_index, void*>::find)",
                       Median(box) / (4.0 * kLookups), "ns/get", Median(map) / (4.0 * kLookups),
                       1.5);
  }
}
// A single iteration keeps each goal to one line in the report; the repetition for the medians is
// inside the body.
BENCHMARK(BM_SpineGoals)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
