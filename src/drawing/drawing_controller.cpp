#include "drawing/drawing_controller.h"

#include <span>

#include "drawing/active_path_creators.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/field_checks.h"
#include "framework/common/tool_box.h"
#include "platform/components/render_components.h"

namespace Brovana::Controllers {

using Brovana::Entities::EndPointState;
using Brovana::Entities::EntityPathCreator;

namespace {
void SetAll(EntityPathCreator& creator, EndPointState state) {
  for (const auto& endPoint : creator.EndPoints)
    if (auto* e = endPoint.get()) e->SetEndPointState(state);
}
}  // namespace

void DrawingController::CheckFields(std::vector<FieldProblem>& problems) const {
  Zentrik::Common::FieldChecks::Positive(problems, "DrawStep", DrawStep);
  Zentrik::Common::FieldChecks::Positive(problems, "FindPathRadius", FindPathRadius);
  Zentrik::Common::FieldChecks::Positive(problems, "FindEndRadius", FindEndRadius);
}

void DrawingController::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Input", Input);
  Runtime::Field(v, "DrawStep", DrawStep);
  Runtime::Field(v, "FindPathRadius", FindPathRadius);
  Runtime::Field(v, "FindEndRadius", FindEndRadius);
}

void DrawingController::Awake() {
  creatorList = Zentrik::Common::ToolBox::GetShared<Brovana::Entities::ActivePathCreators>();
  camera = Runtime::Camera::main();
  plane = Runtime::Plane(Runtime::Vector3::Up(), Runtime::Vector3{});
}

void DrawingController::FindMissingCollaborators() {
  // A controller woken in the same build as the game controller may have come first, before
  // the path creators were registered; it is there by the time anyone draws.
  using Zentrik::Common::ToolBox;
  if (!creatorList && ToolBox::Has<Brovana::Entities::ActivePathCreators>())
    creatorList = ToolBox::GetShared<Brovana::Entities::ActivePathCreators>();
  if (!camera) camera = Runtime::Camera::main();
}

EntityPathCreator* DrawingController::PathCreator() const {
  if (curPathCreator < 0 || !creatorList) return nullptr;
  return creatorList->PathCreators.at(static_cast<std::size_t>(curPathCreator)).get();
}

float DrawingController::LineHeight() const {
  return static_cast<float>(curPathCreator + 1) * kLineHeightStep;
}

Runtime::Vector3 DrawingController::GetWorldPosition(Runtime::Vector2 screen) const {
  const Runtime::Camera* cam = camera.get();
  if (!cam) return {};
  const Runtime::Ray ray = cam->ScreenPointToRay({screen.x, screen.y, 0.0f});
  float enter = 0.0f;
  if (!plane.Raycast(ray, enter)) return {};
  const Runtime::Vector3 hit = ray.GetPoint(enter);
  return {hit.x, LineHeight(), hit.z};
}

void DrawingController::OnBeginDrag(const Runtime::PointerEventData& e) {
  // A second finger (a palm on the screen) must not take over or end a line being drawn.
  if (DrawnByOther(e)) return;
  FindMissingCollaborators();
  // Projected before the selection is cleared: the height is that of the creator still
  // selected from an earlier, abandoned drag.
  lastPoint = GetWorldPosition(e.position);
  curPathCreator = -1;
  if (!creatorList) return;

  curPathCreator = CreatorNear(lastPoint);
  if (curPathCreator < 0) {
    // A quick flick passes the drag threshold well away from where the finger came down: the
    // press on the marker picks the waiter then, and the line starts there (the move that
    // began the drag is laid by the drag event that follows).
    const Runtime::Vector3 press = GetWorldPosition(e.pressPosition);
    curPathCreator = CreatorNear(press);
    if (curPathCreator >= 0) lastPoint = press;
  }
  EntityPathCreator* creator = PathCreator();
  if (!creator) return;

  drawingPointer = e.pointerId;
  SetAll(*creator, EndPointState::WAITING_DRAW);
  positions.clear();
  positions.push_back(lastPoint);
  creator->Path.clear();
  if (auto* line = creator->PathRenderer.get()) line->SetPositions(GetRenderPositions());
  Input = true;
}

std::int32_t DrawingController::CreatorNear(Runtime::Vector3 point) const {
  const auto& creators = creatorList->PathCreators;
  for (std::size_t i = 0; i < creators.size(); ++i) {
    EntityPathCreator* creator = creators[i].get();
    if (!creator || creator->UseDefaultPath) continue;
    if (Runtime::Vector3::Distance(creator->StartPoint->position(), point) <= FindPathRadius)
      return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool DrawingController::DrawnByOther(const Runtime::PointerEventData& e) const {
  return curPathCreator >= 0 && Input && e.pointerId != drawingPointer;
}

void DrawingController::OnDrag(const Runtime::PointerEventData& e) {
  EntityPathCreator* creator = PathCreator();
  if (!creator || e.pointerId != drawingPointer) return;
  const Runtime::Vector3 p = GetWorldPosition(e.position);
  const float moved = Runtime::Vector3::Distance(lastPoint, p);
  const bool finished = CheckFinishPath(p);
  if (moved > DrawStep && !finished) {
    lastPoint = p;
    positions.push_back(p);
    if (auto* line = creator->PathRenderer.get()) line->SetPositions(GetRenderPositions());
  }
}

void DrawingController::OnEndDrag(const Runtime::PointerEventData& e) {
  EntityPathCreator* creator = PathCreator();
  if (!creator || e.pointerId != drawingPointer) return;
  lastPoint = GetWorldPosition(e.position);
  positions.push_back(lastPoint);
  if (!CheckFinishPath(lastPoint)) {
    positions.clear();
    ClearLine();
    SetAll(*creator, EndPointState::WAITING_DRAW);
  }
  Input = false;
}

bool DrawingController::CheckFinishPath(Runtime::Vector3 position) {
  EntityPathCreator* creator = PathCreator();
  if (!creator) return false;
  Brovana::Entities::EntityEndPoint* reached = nullptr;
  for (const auto& ref : creator->EndPoints) {
    Brovana::Entities::EntityEndPoint* endPoint = ref.get();
    if (!endPoint || endPoint->EndPointState == EndPointState::WAITING_MOVE) continue;
    if (Runtime::Vector3::Distance(endPoint->transform()->position(), position) < FindEndRadius) {
      endPoint->SetEndPointState(EndPointState::WAITING_MOVE);
      reached = endPoint;
    }
  }
  if (!creator->AllEndPointsAreWaitingMove()) return false;

  positions.push_back(position);
  creator->Path.insert(creator->Path.end(), positions.begin(), positions.end());
  lastPoint = position;
  if (reached) {
    const Runtime::Vector3 table = reached->transform()->position();
    creator->Path.push_back(table);
    // The slots after the laid points show the walk on to the table, at the line's height.
    lastPoint = {table.x, LineHeight(), table.z};
  }
  // Sent once the route is whole: a fast drag's finishing move may lie far beyond the last laid
  // point, and the line must end where the waiter will.
  if (auto* line = creator->PathRenderer.get()) line->SetPositions(GetRenderPositions());
  curPathCreator = -1;
  return true;
}

std::vector<Runtime::Vector3> DrawingController::GetRenderPositions() {
  EntityPathCreator* creator = PathCreator();
  Runtime::LineRenderer* line = creator ? creator->PathRenderer.get() : nullptr;
  return RenderPositionsFor(line ? line->positionCount() : 0);
}

std::vector<Runtime::Vector3> DrawingController::RenderPositionsFor(int slotCount) {
  for (int i = 0; i < slotCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (renderPositions.size() <= slot) renderPositions.emplace_back();
    renderPositions[slot] = slot < positions.size() ? positions[slot] : lastPoint;
  }
  return renderPositions;
}

void DrawingController::ClearLine() {
  EntityPathCreator* creator = PathCreator();
  Runtime::LineRenderer* line = creator ? creator->PathRenderer.get() : nullptr;
  if (!line) return;
  const Runtime::Vector3 hidden{0.0f, LineHeight(), kClearedLineZ};
  for (int i = 0; i < line->positionCount(); ++i) line->SetPosition(i, hidden);
}

}  // namespace Brovana::Controllers
