/*
 * Searches the level's own hierarchy first; without a floor there nothing is touched, otherwise
 * each floor the engine finds that is not below the level has its object deactivated.
 */
#include "game/states/level_room.h"

#include "platform/components/navigation_components.h"

namespace Brovana::States {

bool UseLevelRoom(Runtime::Transform& level) {
  if (level.gameObject()->GetComponentsInChildren<Runtime::NavMeshFloor>(true).empty())
    return false;
  Runtime::Engine& engine = level.gameObject()->engine();
  for (Runtime::NavMeshFloor* floor : engine.FindObjectsOfType<Runtime::NavMeshFloor>())
    if (!floor->transform()->IsChildOf(&level)) floor->gameObject()->SetActive(false);
  return true;
}

}  // namespace Brovana::States
