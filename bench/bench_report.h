#pragma once
// Each goal is printed as one line after the Google Benchmark run:
//   NAME: VALUE UNIT, baseline B, ratio R, goal G, met        (or MISSED)
// Baselines are measured in the same process, so ratios hold on noisy machines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchReport {

struct Line {
  std::string name;
  double value;
  std::string unit;
  double baseline;  // < 0: no baseline, the figure is only reported
  double goal;      // max ratio; < 0: no goal
};

inline std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

// Records a figure against a baseline measured in the same run; goal is the largest ratio allowed.
inline void Ratio(const std::string& name, double value, const std::string& unit, double baseline,
                  double goal) {
  Lines().push_back({name, value, unit, baseline, goal});
}

// Records a figure with no baseline (reported only).
inline void Report(const std::string& name, double value, const std::string& unit) {
  Lines().push_back({name, value, unit, -1, -1});
}

// The middle sample: robust against the odd slow round on a busy machine.
inline double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Wall time of one call of f, in nanoseconds.
template <typename F>
double TimeNs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

inline int PrintAll() {
  for (const Line& l : Lines()) {
    if (l.baseline < 0) {
      std::printf("%s: %.3f %s, reported\n", l.name.c_str(), l.value, l.unit.c_str());
      continue;
    }
    double ratio = l.baseline > 0 ? l.value / l.baseline : 0;
    bool met = l.goal < 0 || ratio <= l.goal;
    std::printf("%s: %.3f %s, baseline %.3f, ratio %.2f, goal %.2f, %s\n", l.name.c_str(), l.value,
                l.unit.c_str(), l.baseline, ratio, l.goal, met ? "met" : "MISSED");
  }
  return 0;
}

}  // namespace BenchReport
