/*
 * Registers the drawing components, then calls the character registration, so a single call covers
 * both groups.
 */
#include "drawing/entity_types.h"

#include "characters/character_types.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"

namespace Brovana {

void RegisterEntityTypes() {
  Runtime::TypeRegistry::Add<Entities::EntityPathCreator>();
  Runtime::TypeRegistry::Add<Entities::EntityEndPoint>();
  Runtime::TypeRegistry::Add<Controllers::DrawingController>();
  RegisterCharacterTypes();
}

}  // namespace Brovana
