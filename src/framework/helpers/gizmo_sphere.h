#pragma once
// Sphere marker that authors place to mark a round area (read by Tools::GetRandomPointInArea).

#include "platform/core/game_object.h"

namespace Zentrik::Helpers {

class GizmoSphere : public Runtime::Component {
  RUNTIME_TYPE(GizmoSphere, "Zentrik.Helpers.GizmoSphere")
 public:
  float Radius = 1;
  Runtime::Color Color = Runtime::Color::Red();

  void Reflect(Runtime::FieldVisitor& v) override;
  // Editor debug drawing only; the runtime has no editor view, so a running game draws nothing.
  void OnDrawGizmos() override {}
  bool WantsUpdates() const override { return false; }
};

}  // namespace Zentrik::Helpers
