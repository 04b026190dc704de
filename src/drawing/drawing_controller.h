#pragma once
// Turns one finger drag that begins on a waiter's start marker into that waiter's route: the
// finger is projected onto the floor, a point is laid whenever it has moved far enough, and the
// route is complete the moment the last of that waiter's tables has been passed.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/input.h"
#include "platform/math/math.h"

namespace Runtime {
class Camera;
}
namespace Brovana::Entities {
class EntityPathCreator;
struct ActivePathCreators;
}  // namespace Brovana::Entities

namespace Brovana::Controllers {

class DrawingController : public Runtime::Component,
                          public Runtime::IBeginDragHandler,
                          public Runtime::IDragHandler,
                          public Runtime::IEndDragHandler {
  RUNTIME_TYPE(DrawingController, "Brovana.Controllers.DrawingController")
 public:
  // Hidden slots of a cleared line lie this far behind the play area.
  static constexpr float kClearedLineZ = -500.0f;
  // Lines of successive creators are stacked this far apart above the floor.
  static constexpr float kLineHeightStep = 0.02f;

  bool Input = false;
  float DrawStep = 0.2f;
  float FindPathRadius = 1.0f;
  float FindEndRadius = 0.5f;

  void Reflect(Runtime::FieldVisitor& v) override;
  void CheckFields(std::vector<FieldProblem>& problems) const override;

  void OnBeginDrag(const Runtime::PointerEventData& e) override;
  void OnDrag(const Runtime::PointerEventData& e) override;
  void OnEndDrag(const Runtime::PointerEventData& e) override;

  // The screen point (pixels, top-left origin) on the floor, lifted to the line height; the
  // origin when the ray misses the floor in front of the camera.
  Runtime::Vector3 GetWorldPosition(Runtime::Vector2 screen) const;
  bool CheckFinishPath(Runtime::Vector3 position);
  std::vector<Runtime::Vector3> GetRenderPositions();
  void ClearLine();

  // The creator being drawn, or none.
  Brovana::Entities::EntityPathCreator* PathCreator() const;
  float LineHeight() const;
  std::int32_t CurPathCreator() const { return curPathCreator; }
  const std::vector<Runtime::Vector3>& Positions() const { return positions; }

  void Awake() override;
  bool WantsUpdates() const override { return false; }

 private:
  // Fills the first slotCount entries of the reusable buffer for a line of that many slots.
  std::vector<Runtime::Vector3> RenderPositionsFor(int slotCount);
  void FindMissingCollaborators();
  // The first creator in list order drawn by the player whose start marker is within
  // FindPathRadius of the point; -1 when none is.
  std::int32_t CreatorNear(Runtime::Vector3 point) const;
  // Another pointer than the one drawing the selected creator's line is still down on it.
  bool DrawnByOther(const Runtime::PointerEventData& e) const;

  std::shared_ptr<Brovana::Entities::ActivePathCreators> creatorList;
  Runtime::Ref<Runtime::Camera> camera;
  Runtime::Plane plane;
  std::int32_t curPathCreator = -1;
  int drawingPointer = 0;  // the pointer whose drag selected curPathCreator
  std::vector<Runtime::Vector3> positions;
  std::vector<Runtime::Vector3> renderPositions;
  Runtime::Vector3 lastPoint{};
};

}  // namespace Brovana::Controllers
