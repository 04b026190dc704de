/*
 * Moves or turns the transform that each component sits on, once per physics step or frame. The
 * two smoothed drag cameras form a chain: each LateUpdate runs its base's first and then corrects
 * the position left behind, so drag, easing and rail limits apply in that order. The followers
 * read their target's transform afresh on each step, so the target itself may move.
 */
#include "presentation/camera_rigs.h"

#include <cmath>

#include "platform/core/engine.h"

namespace Zentrik::Helpers {

using Runtime::Field;
using Runtime::Vector3;
using Runtime::Mathf::Clamp;

namespace {
float FrameTime() { return Runtime::Time().DeltaTime(); }
}  // namespace

// ---------------------------------------------------------------- CameraFollowScript

void CameraFollowScript::Reflect(Runtime::FieldVisitor& v) {
  Field(v, "LookAtPoint", LookAtPoint);
  Field(v, "FollowPoint", FollowPoint);
  Field(v, "SmoothTime", SmoothTime);
}

void CameraFollowScript::FixedUpdate() {
  Runtime::Transform* t = transform();
  // Aims from the position before this step's move, so the facing trails the motion by one step.
  t->LookAt(LookAtPoint->position());
  t->SetPosition(Vector3::SmoothDamp(t->position(), FollowPoint->position(), currentVelocity,
                                     SmoothTime, FrameTime()));
}

// ---------------------------------------------------------------- CameraMoveSmooth

void CameraMoveSmooth::Reflect(Runtime::FieldVisitor& v) {
  TouchCameraDrag::Reflect(v);
  Field(v, "Dampening", Dampening);
}

void CameraMoveSmooth::LateUpdate() {
  Runtime::Transform* t = transform();
  const Vector3 old = t->localPosition();
  TouchCameraDrag::LateUpdate();
  // The base has already applied this frame's whole drag; the difference from the old position
  // joins what earlier frames still owe.
  remainingDelta += t->localPosition() - old;
  const float factor =
      Runtime::Mathf::Clamp01(Dampening < 0 ? 1.0f : 1.0f - std::exp(-Dampening * FrameTime()));
  const Vector3 newDelta = remainingDelta * (1.0f - factor);
  // Starts from the old position, or the drag would count twice. With Dampening 10 and a 0.02 s
  // frame the factor is about 0.18: of 1 unit owed, 0.18 moves now and 0.82 stays owed.
  t->SetLocalPosition(old + remainingDelta - newDelta);
  remainingDelta = newDelta;
}

// ---------------------------------------------------------------- FixedCameraMoveSmooth

void FixedCameraMoveSmooth::Reflect(Runtime::FieldVisitor& v) {
  CameraMoveSmooth::Reflect(v);
  Field(v, "Type", Type);
  Field(v, "MinPosition", MinPosition);
  Field(v, "MaxPosition", MaxPosition);
  Field(v, "MinXPosition", MinXPosition);
  Field(v, "MaxXPosition", MaxXPosition);
}

void FixedCameraMoveSmooth::Awake() { startPosition = transform()->position(); }

void FixedCameraMoveSmooth::LateUpdate() {
  CameraMoveSmooth::LateUpdate();
  const Vector3 p = transform()->position();
  Vector3 q;
  if (Type == MovingType::Z) {
    q = {p.x, startPosition.y, Clamp(p.z, MinPosition, MaxPosition)};
  } else {
    q = {Clamp(p.x, MinPosition, MaxPosition), startPosition.y, startPosition.z};
  }
  // Applied last, so it wins over the rail range; with both limits left at 0, x is held at 0 even
  // in Z mode.
  q.x = Clamp(q.x, MinXPosition, MaxXPosition);
  transform()->SetPosition(q);
}

// ---------------------------------------------------------------- ScriptFollow

void ScriptFollow::Reflect(Runtime::FieldVisitor& v) {
  Field(v, "GO", GO);
  Field(v, "Direction", Direction);
  Field(v, "dif", dif);
  Field(v, "SmoothSpeed", SmoothSpeed);
}

void ScriptFollow::Awake() {
  // Skipped when SetFollowGO has already taken the offset; otherwise a target set in the scene
  // replaces the authored dif.
  if (GO && !difCalculated) RecalculateDif(false);
}

void ScriptFollow::SetFollowGO(Runtime::Transform* go) {
  GO = go;
  RecalculateDif(false);
}

void ScriptFollow::RecalculateDif(bool ignoreXDif) {
  dif = transform()->position() - GO->position();
  if (ignoreXDif) dif.x = 0;
  difCalculated = true;
}

void ScriptFollow::Update() {
  if (!difCalculated) return;
  const Vector3 p = transform()->position();
  const Vector3 g = GO->position();
  // An axis that is not followed aims at its own present value, so its step is zero.
  const Vector3 target{Direction.x > 0 ? g.x + dif.x : p.x, Direction.y > 0 ? g.y + dif.y : p.y,
                       Direction.z > 0 ? g.z + dif.z : p.z};
  transform()->SetPosition(p + (target - p) * Runtime::Mathf::Clamp01(SmoothSpeed));
}

// ---------------------------------------------------------------- LookAtScript

void LookAtScript::FixedUpdate() {
  if (knowPoint) transform()->LookAt(followPoint->position());
}

void LookAtScript::SetPoint(Runtime::Transform* point) {
  followPoint = point;
  knowPoint = true;
}

}  // namespace Zentrik::Helpers

namespace ZentrikCore::Scripts::Components {

void Rotator::Reflect(Runtime::FieldVisitor& v) { Runtime::Field(v, "EulerSpeed", EulerSpeed); }

void Rotator::Update() {
  transform()->Rotate(EulerSpeed * Runtime::Time().DeltaTime(), Runtime::Transform::Space::Self);
}

}  // namespace ZentrikCore::Scripts::Components
