#pragma once
// What a component learns about a contact in OnCollisionEnter / OnCollisionExit.

#include "platform/math/math.h"

namespace Runtime {

class GameObject;
class Transform;
class Collider;
class Rigidbody;

// One side of a contact that began or ended, seen from the object receiving it: every field
// but `point` describes the OTHER object. The pointers are valid for the duration of the call;
// keep a Ref to hold on to an object longer.
struct Collision {
  GameObject* gameObject = nullptr;  // the other object
  Transform* transform = nullptr;    // the other object's transform
  // The other's collider (for a rigid body with several: its first enabled one; none for
  // ragdoll limbs, which have no collider components) and its rigid body (none for static
  // colliders).
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  // Deepest contact point (for an end: the last one seen) and the normal, pointing from the
  // other object towards this one. Both are zero for the end of a contact whose body was
  // removed.
  Vector3 point;
  Vector3 normal;
  Vector3 relativeVelocity;  // this body's velocity minus the other's, when the event is sent
};

}  // namespace Runtime
