#pragma once
// Each goal is printed as one line after the Google Benchmark run:
//   NAME: VALUE UNIT, baseline B, ratio R, goal G, met        (or MISSED)
//   NAME: VALUE UNIT, at most L, met                          (an absolute limit, or MISSED)
//   fact: NAME, holds                                         (or FAILED)
// Baselines are measured in the same process, so ratios hold on noisy machines. A ratio whose
// baseline is not positive is "n/a" and misses its goal. A fact is a condition the figures
// depend on (everyone still walking, nobody fallen): when one fails, the figures measured a
// different scene, and the benchmark exits non-zero.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchReport {

struct Line {
  enum class Kind { Ratio, Report, AtMost, Fact };
  Kind kind;
  std::string name;
  double value;
  std::string unit;
  double baseline;    // Ratio only
  double goal;        // Ratio: max ratio (< 0: none); AtMost: the limit
  bool holds = true;  // Fact only
};

inline std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

// Records a figure against a baseline measured in the same run; goal is the largest ratio allowed.
inline void Ratio(const std::string& name, double value, const std::string& unit, double baseline,
                  double goal) {
  Lines().push_back({Line::Kind::Ratio, name, value, unit, baseline, goal});
}

// Records a figure with no baseline (reported only).
inline void Report(const std::string& name, double value, const std::string& unit) {
  Lines().push_back({Line::Kind::Report, name, value, unit, -1, -1});
}

// Records a figure whose goal is an absolute limit (allocations per frame: 0).
inline void AtMost(const std::string& name, double value, const std::string& unit, double limit) {
  Lines().push_back({Line::Kind::AtMost, name, value, unit, -1, limit});
}

// Records a condition the benchmark's figures rely on; returns it.
inline bool Fact(const std::string& name, bool holds) {
  Lines().push_back({Line::Kind::Fact, name, 0, "", -1, -1, holds});
  return holds;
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

// Prints every line; non-zero when a fact failed.
inline int PrintAll() {
  bool factsHold = true;
  for (const Line& l : Lines()) {
    switch (l.kind) {
      case Line::Kind::Report:
        std::printf("%s: %.3f %s, reported\n", l.name.c_str(), l.value, l.unit.c_str());
        break;
      case Line::Kind::AtMost:
        std::printf("%s: %.3f %s, at most %.3f, %s\n", l.name.c_str(), l.value, l.unit.c_str(),
                    l.goal, l.value <= l.goal ? "met" : "MISSED");
        break;
      case Line::Kind::Fact:
        std::printf("fact: %s, %s\n", l.name.c_str(), l.holds ? "holds" : "FAILED");
        factsHold = factsHold && l.holds;
        break;
      case Line::Kind::Ratio: {
        const bool goal = l.goal >= 0;
        if (!(l.baseline > 0)) {
          std::printf("%s: %.3f %s, baseline %.3f, ratio n/a%s\n", l.name.c_str(), l.value,
                      l.unit.c_str(), l.baseline, goal ? ", MISSED" : "");
          break;
        }
        const double ratio = l.value / l.baseline;
        if (!goal) {
          std::printf("%s: %.3f %s, baseline %.3f, ratio %.2f, reported\n", l.name.c_str(), l.value,
                      l.unit.c_str(), l.baseline, ratio);
          break;
        }
        std::printf("%s: %.3f %s, baseline %.3f, ratio %.2f, goal %.2f, %s\n", l.name.c_str(),
                    l.value, l.unit.c_str(), l.baseline, ratio, l.goal,
                    ratio <= l.goal ? "met" : "MISSED");
        break;
      }
    }
  }
  return factsHold ? 0 : 1;
}

}  // namespace BenchReport
