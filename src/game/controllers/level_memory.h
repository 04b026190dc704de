#pragma once
// What the game remembers about the levels of this session (the process), across the scene
// loads of retries: each level's last drawn routes, how often it was lost, its hint, and what
// the next load of the scene should do with them. Nothing here is ever saved.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/math/math.h"

namespace Brovana::Data {
struct SessionData;
}
namespace Brovana::Controllers {

// How the next scene load starts its level.
enum class NextLoad {
  Fresh,  // as usual: nothing drawn
  Retry,  // every route as it was last drawn
};

struct RememberedRoute {
  std::vector<Runtime::Vector3> path;  // the creator's Path
  std::vector<Runtime::Vector3> line;  // its line's slots
};

struct LevelRecord {
  // One entry per path creator of the level, in creator order; empty path: nothing drawn.
  std::vector<RememberedRoute> routes;
  int losses = 0;
  // The hinted waiter (creator index) and the finger path the hint shows; -1: no hint yet.
  int hintCreator = -1;
  std::vector<Runtime::Vector3> hintPath;
};

class LevelMemory {
 public:
  static constexpr int kLossesForHint = 2;
  static constexpr int kLossesForSkip = 5;

  // The one memory of the process.
  static LevelMemory& Instance();

  // Keeps every creator's route and line of the level being played (its counter).
  void RememberRoutes(const Data::SessionData& session);
  void CountLoss(std::int32_t levelCounter) { ++levels_[levelCounter].losses; }
  int Losses(std::int32_t levelCounter) const;
  // Forgets a level (it was won or skipped).
  void Forget(std::int32_t levelCounter) { levels_.erase(levelCounter); }

  LevelRecord* Find(std::int32_t levelCounter);
  LevelRecord& Get(std::int32_t levelCounter) { return levels_[levelCounter]; }

  void SetNextLoad(NextLoad next) { next_ = next; }
  // What the coming load should do; reading it resets it to Fresh.
  NextLoad TakeNextLoad();

  void Clear();

  // What a scene load takes from the memory: the levels' routes and hints, and the load's kind.
  struct Snapshot {
    std::map<std::int32_t, LevelRecord> levels;
    NextLoad next = NextLoad::Fresh;
  };
  Snapshot Save() const { return {levels_, next_}; }
  // Routes, hints and the next load as they were (a load played again); losses counted since
  // stay.
  void Restore(const Snapshot& snapshot);

 private:
  std::map<std::int32_t, LevelRecord> levels_;
  NextLoad next_ = NextLoad::Fresh;
};

}  // namespace Brovana::Controllers
