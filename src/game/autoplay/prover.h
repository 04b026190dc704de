#pragma once
// Proves that a level file can be won, and measures how hard it is: the level is checked like
// `validate` does, then played headless in the game scene (alone in its level list) through
// the real input path. The route planner's plans are drawn as pointer drags one after the other
// until one wins; then the plan a first-time player would draw (each waiter straight to its
// tables in order) is played too, to see whether the level needs an idea at all. Nothing is
// written to the player's data directory.

#include <filesystem>
#include <string>
#include <vector>

#include "game/autoplay/route_planner.h"

namespace Brovana::Autoplay {

struct ProofOptions {
  int maxAttempts = 6;  // planner plans played before the level counts as unsolvable
  bool playNaive = true;
  // Also redraw the winning plan the way a careful player might (rings passed just inside the
  // edge, a slight wobble) and see whether that still wins.
  bool playLoose = true;
  int maxPhaseFrames = 60 * 150;
  unsigned seed = 1;
  PlannerSettings planner;
};

struct LevelProof {
  std::string file;
  std::string name;                   // the level's own name
  std::vector<std::string> problems;  // what validation found; such a level is not played
  int waiters = 0;
  int tables = 0;
  bool won = false;
  int plansFound = 0;    // collision-free plans the planner found
  int evaluations = 0;   // plan combinations the planner tried
  int attempts = 0;      // plans played, the winning one included
  int changes = 0;       // detours and wait loops of the winning plan
  std::string plan;      // the winning plan, described
  float clearance = -1;  // smallest distance between two waiters in the won game; < 0: one waiter
  double seconds = 0;    // game time of the winning attempt
  bool loosePlayed = false;
  bool looseWon = false;
  bool naivePlayed = false;
  bool naiveLost = false;
  std::string naiveResult;            // "won", "Blue fell on the way to Table 1", ...
  std::vector<std::string> failures;  // why the level is not proven, naming waiter and table
  double difficulty = 0;

  bool Proven() const { return problems.empty() && failures.empty() && won; }
  // One line: "file: won on plan 1 (5 plans), clearance 1.62 m, difficulty 6.4, naive plan
  // lost (Blue fell on the way to Table 1)" or "file: no collision-free plan found: ...".
  std::string Line() const;
};

// The score the ramp is built on, from what a proof measured; higher is harder.
double DifficultyScore(const LevelProof& proof);

LevelProof ProveLevel(const std::filesystem::path& file, const std::filesystem::path& assetsRoot,
                      const ProofOptions& options = {});

}  // namespace Brovana::Autoplay
