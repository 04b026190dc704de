#pragma once
// Components that move or turn their own transform, usually the camera's, every frame or every
// physics step: a smoothed follower, a smoothed finger-drag camera and its rail-bound variant, a
// per-axis follower, a look-at and a constant spinner. The scene configures them; no game code
// calls them.

#include <cstdint>
#include <utility>

#include "platform/core/game_object.h"
#include "presentation/touch_camera_drag.h"

namespace Zentrik::Helpers {

// Every physics step: faces LookAtPoint, then glides toward FollowPoint.
class CameraFollowScript : public Runtime::Component {
  RUNTIME_TYPE(CameraFollowScript, "Zentrik.Helpers.CameraFollowScript")
 public:
  Runtime::Ref<Runtime::Transform> LookAtPoint;
  Runtime::Ref<Runtime::Transform> FollowPoint;
  float SmoothTime = 1;  // seconds, roughly, to reach FollowPoint

  void Reflect(Runtime::FieldVisitor& v) override;
  void FixedUpdate() override;

 private:
  Runtime::Vector3 currentVelocity{};
};

// The finger-drag camera with its motion eased in: each frame covers the fraction
// 1 - e^(-Dampening * dt) of the drag it still owes (all of it when Dampening is negative), so
// the camera keeps gliding briefly after the fingers stop.
class CameraMoveSmooth : public Touch::TouchCameraDrag {
  RUNTIME_TYPE(CameraMoveSmooth, "Zentrik.Helpers.CameraMoveSmooth")
 public:
  float Dampening = 10;

  void Reflect(Runtime::FieldVisitor& v) override;
  void LateUpdate() override;

  Runtime::Vector3 RemainingDelta() const { return remainingDelta; }

 private:
  Runtime::Vector3 remainingDelta{};
};

enum class MovingType : std::int32_t { X = 0, Z = 1 };

// CameraMoveSmooth held to a rail along world x or z at its starting height; in X mode z stays
// where it started. Whatever the mode, x is finally clamped to [MinXPosition, MaxXPosition].
class FixedCameraMoveSmooth : public CameraMoveSmooth {
  RUNTIME_TYPE(FixedCameraMoveSmooth, "Zentrik.Helpers.FixedCameraMoveSmooth")
 public:
  MovingType Type = MovingType::X;
  float MinPosition = 0, MaxPosition = 0;    // on the rail axis
  float MinXPosition = 0, MaxXPosition = 0;  // on world x, both modes

  void Reflect(Runtime::FieldVisitor& v) override;
  void Awake() override;
  void LateUpdate() override;

 private:
  Runtime::Vector3 startPosition{};
};

// Every frame covers the fraction SmoothSpeed (clamped to [0, 1]) of the way to the target's
// position plus `dif`, on the axes whose Direction component is above 0. Frame-rate dependent,
// as authored. Nothing moves until the offset is known (a target at creation or SetFollowGO).
class ScriptFollow : public Runtime::Component {
  RUNTIME_TYPE(ScriptFollow, "Zentrik.Helpers.ScriptFollow")
 public:
  Runtime::Ref<Runtime::Transform> GO;
  Runtime::Vector3 Direction{};
  Runtime::Vector3 dif{};
  float SmoothSpeed = 0.1f;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Awake() override;
  void Update() override;

  void SetFollowGO(Runtime::Transform* go);
  // dif = own position - target position (x zeroed with ignoreXDif). Throws when no target.
  void RecalculateDif(bool ignoreXDif);
  bool DifCalculated() const { return difCalculated; }

 private:
  bool difCalculated = false;
};

// Faces the given point every physics step, once SetPoint has been called.
class LookAtScript : public Runtime::Component {
  RUNTIME_TYPE(LookAtScript, "Zentrik.Helpers.LookAtScript")
 public:
  void FixedUpdate() override;
  void SetPoint(Runtime::Transform* point);

 private:
  Runtime::Ref<Runtime::Transform> followPoint;
  bool knowPoint = false;
};

}  // namespace Zentrik::Helpers

template <>
struct Runtime::EnumNames<Zentrik::Helpers::MovingType> {
  static constexpr std::pair<Zentrik::Helpers::MovingType, const char*> values[] = {
      {Zentrik::Helpers::MovingType::X, "X"}, {Zentrik::Helpers::MovingType::Z, "Z"}};
};

namespace ZentrikCore::Scripts::Components {

// Spins about its local axes by EulerSpeed degrees per second.
class Rotator : public Runtime::Component {
  RUNTIME_TYPE(Rotator, "ZentrikCore.Scripts.Components.Rotator")
 public:
  Runtime::Vector3 EulerSpeed{};

  void Reflect(Runtime::FieldVisitor& v) override;
  void Update() override;
};

}  // namespace ZentrikCore::Scripts::Components
