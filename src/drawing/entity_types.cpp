#include "drawing/entity_types.h"

#include "characters/enable_random_child.h"
#include "characters/entity_puppet.h"
#include "characters/path_follower.h"
#include "characters/rigidbody_agent.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"

namespace Brovana {

void RegisterEntityTypes() {
  Runtime::TypeRegistry::Add<Entities::EntityPathCreator>();
  Runtime::TypeRegistry::Add<Entities::EntityEndPoint>();
  Runtime::TypeRegistry::Add<Controllers::DrawingController>();
  Runtime::TypeRegistry::Add<PathFollower>();
  Runtime::TypeRegistry::Add<Entities::EntityPuppet>();
  Runtime::TypeRegistry::Add<ZentrikCore::Components::RigidbodyAgent>();
  Runtime::TypeRegistry::Add<EnableRandomChild>();
}

}  // namespace Brovana
