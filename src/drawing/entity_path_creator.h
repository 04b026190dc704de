#pragma once
// One waiter's colour: its start marker, its tables, its drawn line and its route. Paints them
// in its colour when created; builds the route from an authored Bezier path when the designer
// fixed it.

#include <vector>

#include "characters/entity_puppet.h"
#include "drawing/config_color.h"
#include "drawing/entity_end_point.h"
#include "platform/core/game_object.h"
#include "platform/math/math.h"

namespace Runtime {
class LineRenderer;
class MeshRenderer;
class BezierPathComponent;
}  // namespace Runtime

namespace Brovana::Entities {

class EntityPathCreator : public Runtime::Component {
  RUNTIME_TYPE(EntityPathCreator, "Brovana.Entities.EntityPathCreator")
 public:
  // Height of a route built from the authored Bezier path, and the spacing of its points.
  static constexpr float kDefaultPathHeight = 0.02f;
  static constexpr float kDefaultPathMinStep = 0.2f;

  Runtime::Ref<Runtime::LineRenderer> PathRenderer;
  std::vector<Runtime::Vector3> Path;
  Runtime::Ref<EntityPuppet> Waiter;
  std::vector<Runtime::Ref<EntityEndPoint>> EndPoints;
  bool UseDefaultPath = false;
  Runtime::Ref<Runtime::Transform> EndPointsParent;
  Runtime::Ref<Runtime::Transform> StartPoint;
  Runtime::Ref<Runtime::MeshRenderer> StartPointRenderer;
  Brovana::Configs::ColorType ColorType = Brovana::Configs::ColorType::BLUE;

  void Reflect(Runtime::FieldVisitor& v) override;

  // True once the summed lengths of Path's segments exceed `length`.
  bool IsPathMoreThen(float length) const;
  bool AllEndPointsAreWaitingMove() const;
  bool AllEndPointsAreComplete() const;
  // Dresses a waiter in this creator's colour and symbol.
  void PaintWaiter(EntityPuppet* waiter) const;

  void Awake() override;
  bool WantsUpdates() const override { return false; }

 private:
  void BuildDefaultPath();

  Runtime::Ref<Runtime::BezierPathComponent> defaultPath;
};

}  // namespace Brovana::Entities
