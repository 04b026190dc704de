/*
 * Keeps a record per level counter in one process-wide object, so that routes, losses and hints
 * outlive the scene they came from. Records appear on first write and go when a level is
 * forgotten.
 */
#include "game/controllers/level_memory.h"

#include "drawing/entity_path_creator.h"
#include "game/data/session_data.h"
#include "platform/components/render_components.h"

namespace Brovana::Controllers {

LevelMemory& LevelMemory::Instance() {
  static LevelMemory memory;
  return memory;
}

void LevelMemory::RememberRoutes(const Data::SessionData& session) {
  LevelRecord& record = levels_[session.CurrentLevel];
  record.routes.clear();
  for (const auto& ref : session.PathCreators) {
    RememberedRoute route;
    // A missing creator or one on its default path still gets an empty entry, so that indices keep
    // matching the creators.
    if (const Entities::EntityPathCreator* creator = ref.get();
        creator && !creator->UseDefaultPath) {
      route.path = creator->Path;
      if (const Runtime::LineRenderer* line = creator->PathRenderer.get())
        for (int i = 0; i < line->positionCount(); ++i) route.line.push_back(line->GetPosition(i));
    }
    record.routes.push_back(std::move(route));
  }
}

int LevelMemory::Losses(std::int32_t levelCounter) const {
  auto it = levels_.find(levelCounter);
  return it == levels_.end() ? 0 : it->second.losses;
}

LevelRecord* LevelMemory::Find(std::int32_t levelCounter) {
  auto it = levels_.find(levelCounter);
  return it == levels_.end() ? nullptr : &it->second;
}

NextLoad LevelMemory::TakeNextLoad() { return std::exchange(next_, NextLoad::Fresh); }

// Losses stay as they are now: with 2 in the snapshot and 3 counted since, the level keeps 3 but
// gets its old routes and hint.
void LevelMemory::Restore(const Snapshot& snapshot) {
  for (auto& [counter, record] : levels_) {
    auto it = snapshot.levels.find(counter);
    record.routes =
        it == snapshot.levels.end() ? std::vector<RememberedRoute>{} : it->second.routes;
    record.hintCreator = it == snapshot.levels.end() ? -1 : it->second.hintCreator;
    record.hintPath =
        it == snapshot.levels.end() ? std::vector<Runtime::Vector3>{} : it->second.hintPath;
  }
  // Levels forgotten since the snapshot come back whole, losses included.
  for (const auto& [counter, record] : snapshot.levels)
    if (!levels_.count(counter)) levels_[counter] = record;
  next_ = snapshot.next;
}

void LevelMemory::Clear() {
  levels_.clear();
  next_ = NextLoad::Fresh;
}

}  // namespace Brovana::Controllers
