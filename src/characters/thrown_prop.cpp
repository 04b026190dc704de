/*
 * Carries the tuned values onto a rigid body in two separate calls: one for mass, drags and
 * collision mode, one for the spin. Each number is checked by itself, so an unusable one leaves
 * the body's own value in place and the others still apply.
 */
#include "characters/thrown_prop.h"

#include <cmath>

#include "platform/components/physics_components.h"
#include "platform/core/log.h"

namespace Brovana::Entities {

void ThrownProp::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Mass", Mass);
  Runtime::Field(v, "Drag", Drag);
  Runtime::Field(v, "AngularDrag", AngularDrag);
  Runtime::Field(v, "ContinuousCollision", ContinuousCollision);
  Runtime::Field(v, "Tumble", Tumble);
}

void ThrownProp::Apply(Runtime::Rigidbody& body) const {
  auto usable = [](float f) { return std::isfinite(f) && f >= 0.0f; };
  if (std::isfinite(Mass) && Mass > 0.0f) {
    body.Mass = Mass;
  } else {
    Runtime::Log::Error("ThrownProp on '" + gameObject()->GetName() +
                            "': Mass must be positive; the body keeps its own",
                        gameObject());
  }
  if (usable(Drag)) body.Drag = Drag;
  if (usable(AngularDrag)) body.AngularDrag = AngularDrag;
  body.ContinuousCollision = ContinuousCollision;
}

}  // namespace Brovana::Entities

namespace Brovana::Entities {

void ThrownProp::StartTumble(Runtime::Rigidbody& body, Runtime::Vector3 away) const {
  if (!std::isfinite(Tumble) || Tumble == 0.0f) return;
  away.y = 0.0f;
  // Written as a negated test so that a NaN length falls back too. An offset straight up or down
  // has no level part left.
  if (!(away.SqrMagnitude() > 1e-8f)) away = transform()->forward();
  away.y = 0.0f;
  if (!(away.SqrMagnitude() > 1e-8f)) away = Runtime::Vector3::Forward();
  // Up x away turns the top towards `away`.
  const Runtime::Vector3 axis = Runtime::Vector3::Cross(Runtime::Vector3::Up(), away).Normalized();
  // With `away` (0, 0, 1) the axis is (1, 0, 0), so a Tumble of 3 sets (3, 0, 0).
  body.SetAngularVelocity(axis * Tumble);
}

}  // namespace Brovana::Entities
