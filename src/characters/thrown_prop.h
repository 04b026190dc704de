#pragma once
// How an object on a waiter's tray flies once a fall throws it: the rigid body it is given.
// Without one a thrown object gets a rigid body with the defaults.

#include "platform/core/game_object.h"

namespace Runtime {
class Rigidbody;
}

namespace Brovana::Entities {

class ThrownProp : public Runtime::Component {
  RUNTIME_TYPE(ThrownProp, "Brovana.Entities.ThrownProp")
 public:
  float Mass = 1.0f;  // kg
  float Drag = 0.0f;
  // Spin lost per second: a cup or a bottle on its side stops rolling instead of rolling on.
  float AngularDrag = 0.05f;
  // Props are small and a fall can throw them fast: swept, they cannot pass a floor or a wall.
  bool ContinuousCollision = true;
  // rad/s given at the throw, the top turning away from the waiter: a cup tips over and spills
  // as it falls instead of landing upright.
  float Tumble = 0.0f;

  void Reflect(Runtime::FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  // Gives the body these settings; a mass that is not positive keeps the body's own.
  void Apply(Runtime::Rigidbody& body) const;
  // Sets the body spinning by Tumble about the level axis across `away` (from the thrower).
  void StartTumble(Runtime::Rigidbody& body, Runtime::Vector3 away) const;
};

}  // namespace Brovana::Entities
