#pragma once
// The level now being played. Rebuilt by the preparing state for every level; never saved.

#include <cstdint>
#include <vector>

#include "drawing/active_path_creators.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace Brovana::Data {

// PathCreators (the active path creators under Level, in hierarchy order) come from the base.
struct SessionData : Brovana::Entities::ActivePathCreators {
  static constexpr const char* kFullTypeName = "Brovana.Data.SessionData";

  // Copy of DataGameState::CurrentLevel for the level being played.
  std::int32_t CurrentLevel = 0;
  // Level number reported to analytics.
  std::int32_t LevelNumber = 0;
  // 1-based pass through the list of ordinary levels.
  std::int32_t LevelLoop = 0;
  Runtime::Ref<Runtime::Transform> Level;
};

}  // namespace Brovana::Data
