// Goals: formatting a random 64-bit value costs at most 2x fmt's integer-to-text (its digits in
// its own buffer: the formatter's short results live in the string itself, while a 19-digit
// std::string would pay a heap block the formatter never pays), and the one-off suffix fill at
// most 3x building the same number of short strings.
#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_report.h"
#include "numbers/numerical_formatter.h"

namespace {

using Clock = std::chrono::steady_clock;
using Zentrik::Numbers::NumericalFormatter;

constexpr int64_t kTenPow18 = 1000000000000000000;
constexpr int kBase27Count = 531441;

std::vector<int64_t> RandomValues(std::size_t count) {
  std::mt19937_64 random(12345);
  std::vector<int64_t> values(count);
  for (int64_t& v : values) v = static_cast<int64_t>(random());
  return values;
}

using BenchReport::Median;
using BenchReport::TimeNs;

std::size_t FormatAll(NumericalFormatter& formatter, const std::vector<int64_t>& values) {
  std::size_t total = 0;
  for (int64_t v : values) {
    std::string s = formatter.Format(v);
    benchmark::DoNotOptimize(s.data());
    total += s.size();
  }
  return total;
}

std::size_t FmtAll(const std::vector<int64_t>& values) {
  std::size_t total = 0;
  for (int64_t v : values) {
    fmt::format_int digits(v);
    benchmark::DoNotOptimize(digits.data());
    total += digits.size();
  }
  return total;
}

// The short strings the fill makes, without the base-27 spelling: the cost floor of the fill.
std::vector<std::string> BuildShortStrings() {
  std::vector<std::string> strings;
  strings.reserve(kBase27Count);
  for (int v = 0; v < kBase27Count; ++v) {
    strings.emplace_back(static_cast<std::size_t>(1 + v % 4), static_cast<char>('a' + v % 26));
  }
  return strings;
}

void BM_FormatRandomInt64(benchmark::State& state) {
  const std::vector<int64_t> values = RandomValues(4096);
  NumericalFormatter formatter;
  FormatAll(formatter, values);  // fill the suffixes outside the loop
  for (auto _ : state) benchmark::DoNotOptimize(FormatAll(formatter, values));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FormatRandomInt64);

void BM_FmtFormatIntRandomInt64(benchmark::State& state) {
  const std::vector<int64_t> values = RandomValues(4096);
  for (auto _ : state) benchmark::DoNotOptimize(FmtAll(values));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FmtFormatIntRandomInt64);

void BM_FirstLongFormat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto formatter = std::make_unique<NumericalFormatter>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(formatter->Format(kTenPow18));
    state.PauseTiming();
    formatter.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstLongFormat)->Unit(benchmark::kMillisecond);

void BM_BuildShortStrings(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> strings = BuildShortStrings();
    benchmark::DoNotOptimize(strings.data());
    state.PauseTiming();
    strings = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildShortStrings)->Unit(benchmark::kMillisecond);

// Interleaved rounds against the baselines, medians recorded as goals.
void BM_Goals(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<int64_t> values = RandomValues(1 << 14);
    NumericalFormatter formatter;
    FormatAll(formatter, values);
    FmtAll(values);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 41; ++round) {
      ours.push_back(TimeNs([&] { benchmark::DoNotOptimize(FormatAll(formatter, values)); }));
      theirs.push_back(TimeNs([&] { benchmark::DoNotOptimize(FmtAll(values)); }));
    }
    const double n = static_cast<double>(values.size());
    BenchReport::Ratio("NumericalFormatter::Format random int64", Median(ours) / n, "ns/value",
                       Median(theirs) / n, 2.0);

    std::vector<double> fill, build;
    for (int round = 0; round < 21; ++round) {
      auto fresh = std::make_unique<NumericalFormatter>();
      fill.push_back(TimeNs([&] { benchmark::DoNotOptimize(fresh->Format(kTenPow18)); }));
      fresh.reset();
      std::vector<std::string> strings;
      build.push_back(TimeNs([&] {
        strings = BuildShortStrings();
        benchmark::DoNotOptimize(strings.data());
      }));
    }
    BenchReport::Ratio("first 19-digit Format (fills 475,254 suffixes)", Median(fill) / 1e6, "ms",
                       Median(build) / 1e6, 3.0);
  }
}
BENCHMARK(BM_Goals)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
