/*
 * Adds five component types to the shared type registry in one call, among them ThrownProp, which
 * EntityPuppet looks for on the objects it throws.
 */
#include "characters/character_types.h"

#include "characters/enable_random_child.h"
#include "characters/entity_puppet.h"
#include "characters/path_follower.h"
#include "characters/rigidbody_agent.h"
#include "characters/thrown_prop.h"

namespace Brovana {

void RegisterCharacterTypes() {
  Runtime::TypeRegistry::Add<PathFollower>();
  Runtime::TypeRegistry::Add<Entities::EntityPuppet>();
  Runtime::TypeRegistry::Add<ZentrikCore::Components::RigidbodyAgent>();
  Runtime::TypeRegistry::Add<EnableRandomChild>();
  Runtime::TypeRegistry::Add<Entities::ThrownProp>();
}

}  // namespace Brovana
