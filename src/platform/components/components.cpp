/*
 * Registers the scene's component and asset types in one explicit list of calls. A new type needs
 * its own Add line here, and the function has to run before data that names these types is read.
 */
#include "platform/components/components.h"

namespace Runtime {

void RegisterComponentTypes() {
  TypeRegistry::Add<NavMeshFloor>();
  TypeRegistry::Add<NavMeshObstacle>();
  TypeRegistry::Add<NavMeshAgent>();
  TypeRegistry::Add<Animator>();
  TypeRegistry::Add<MaterialAsset>();
  TypeRegistry::Add<MeshRenderer>();
  TypeRegistry::Add<LineRenderer>();
  TypeRegistry::Add<ParticleSystem>();
  TypeRegistry::Add<Camera>();
  TypeRegistry::Add<CharacterRenderer>();
  TypeRegistry::Add<RoomWalls>();
  TypeRegistry::Add<SpillEmitter>();
  TypeRegistry::Add<BezierPathComponent>();
  TypeRegistry::Add<BoxCollider>();
  TypeRegistry::Add<SphereCollider>();
  TypeRegistry::Add<CapsuleCollider>();
  TypeRegistry::Add<Rigidbody>();
  TypeRegistry::Add<PhysicsSettings>();
  TypeRegistry::Add<RagdollPuppet>();
  TypeRegistry::Add<RagdollLimb>();
}

}  // namespace Runtime
