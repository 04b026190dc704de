#pragma once
// The path creators of the level now being played, in hierarchy order: what the drawing
// controller picks a finger's waiter from. The game's session record is one, registered in the
// service box under this type too; deliberately not polymorphic, so the box keys it by this type.

#include <vector>

#include "platform/core/object.h"

namespace Brovana::Entities {

class EntityPathCreator;

struct ActivePathCreators {
  static constexpr const char* kFullTypeName = "Brovana.Entities.ActivePathCreators";

  std::vector<Runtime::Ref<EntityPathCreator>> PathCreators;
};

}  // namespace Brovana::Entities
