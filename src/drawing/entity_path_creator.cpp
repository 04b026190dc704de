/*
 * Ties one waiter's marker, tables, line and route together and paints them from the shared colour
 * table. Awake finds the child components first, then collects, paints and resets the tables, and
 * last builds the authored route, which needs the line and the curve found at the start. After
 * that the route and the table states are changed from outside, and the query methods only read
 * them. Painting a waiter looks the colour up anew, so it keeps no colour from Awake.
 */
#include "drawing/entity_path_creator.h"

#include "framework/common/tool_box.h"
#include "framework/common/tools_util.h"
#include "framework/common/zentrik_logger.h"
#include "platform/components/bezier_path_component.h"
#include "platform/components/render_components.h"

namespace Brovana::Entities {

namespace Tools = Zentrik::Common::Tools;

void EntityPathCreator::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "PathRenderer", PathRenderer);
  Runtime::Field(v, "Path", Path);
  Runtime::Field(v, "Waiter", Waiter);
  Runtime::Field(v, "EndPoints", EndPoints);
  Runtime::Field(v, "UseDefaultPath", UseDefaultPath);
  Runtime::Field(v, "EndPointsParent", EndPointsParent);
  Runtime::Field(v, "StartPoint", StartPoint);
  Runtime::Field(v, "StartPointRenderer", StartPointRenderer);
  Runtime::Field(v, "ColorType", ColorType);
}

void EntityPathCreator::Awake() {
  // Replaces a renderer that was loaded through Reflect with the one found among the children.
  PathRenderer = GetComponentInChildren<Runtime::LineRenderer>();
  defaultPath = GetComponentInChildren<Runtime::BezierPathComponent>();

  const Configs::ConfigColor* color = nullptr;
  // A table that is not registered and a table without this colour both leave `color` null.
  // Painting is then skipped, but the tables are still collected and reset and the authored route
  // is still built.
  if (auto* table = Zentrik::Common::ToolBox::Get<Configs::PathColorTable>())
    color = table->GetPathColor(ColorType);
  if (!color) {
    Zentrik::Common::ZentrikLogger("EntityPathCreator")
        .LogError(fmt::format("no path colour {} in the game settings; {} stays unpainted",
                              static_cast<int>(ColorType), gameObject()->GetName()));
  }

  if (color)
    if (auto* marker = StartPointRenderer.get()) {
      marker->SetMaterial(color->MaterialColor);
      marker->Symbol = color->SymbolOrDefault();
      // The marker already wears the creator's material, so its symbol is white, while the symbol
      // on a table's empty quad takes the effects' colour.
      marker->SymbolColor = Runtime::Color::White();
    }

  // Tables found under the parent are added to those already listed in the data.
  if (auto* parent = EndPointsParent.get())
    for (EntityEndPoint* endPoint : parent->GetComponentsInChildren<EntityEndPoint>())
      EndPoints.emplace_back(endPoint);

  for (const auto& ref : EndPoints) {
    EntityEndPoint* endPoint = ref.get();
    if (!endPoint) continue;
    if (color) {
      if (auto* table = endPoint->TableRenderer.get()) table->SetMaterial(color->MaterialColor);
      if (auto* r = endPoint->EmptyQuadRenderer.get()) {
        Tools::ChangeColor(*r, color->FXColor);
        r->Symbol = color->SymbolOrDefault();
        r->SymbolColor = color->FXColor;
      }
      if (auto* r = endPoint->FillQuadRenderer.get()) Tools::ChangeColor(*r, color->FXColor);
      if (auto* r = endPoint->FXLoopDrawWaiting.get()) Tools::ChangeColor(*r, color->FXColor);
      if (auto* r = endPoint->FXOneShootMoveWaiting.get()) Tools::ChangeColor(*r, color->FXColor);
    }
    // Outside the colour test on purpose of order: the state objects must be hidden for unpainted
    // tables as well.
    endPoint->SetEndPointState(EndPointState::NONE);
  }

  if (color)
    if (auto* line = PathRenderer.get()) {
      line->SetColorGradient(color->PathColor);
      line->Pattern = color->LinePattern;
    }

  if (UseDefaultPath) BuildDefaultPath();
}

// Without a waiter, a colour table or a matching entry the waiter keeps its look.
void EntityPathCreator::PaintWaiter(EntityPuppet* waiter) const {
  if (!waiter) return;
  auto* table = Zentrik::Common::ToolBox::Get<Configs::PathColorTable>();
  const Configs::ConfigColor* color = table ? table->GetPathColor(ColorType) : nullptr;
  if (!color) return;
  for (auto* look : waiter->GetComponentsInChildren<Runtime::CharacterRenderer>(true)) {
    // An entry without a material leaves the accent alone, but the symbol is still set.
    if (color->MaterialColor) look->Accent = color->MaterialColor->Color;
    look->Symbol = color->SymbolOrDefault();
  }
}

// Samples the curve once per slot of the line. The line gets every sample, while the route keeps
// only those far enough from the last one kept. With 4 slots the samples lie at 0, 0.25, 0.5 and
// 0.75.
void EntityPathCreator::BuildDefaultPath() {
  Runtime::LineRenderer* line = PathRenderer.get();
  Runtime::BezierPathComponent* bezier = defaultPath.get();
  if (!line || !bezier) {
    Zentrik::Common::ZentrikLogger("EntityPathCreator")
        .LogError(fmt::format("{} uses an authored path but has no {}", gameObject()->GetName(),
                              line ? "Bezier path" : "line renderer"));
    return;
  }
  Path.clear();
  const int count = line->positionCount();
  // The fraction never reaches 1: the last sample lies at (n - 1) / n.
  const float step = count > 0 ? 1.0f / static_cast<float>(count) : 0.0f;
  const auto onGround = [](Runtime::Vector3 p) {
    return Runtime::Vector3{p.x, kDefaultPathHeight, p.z};
  };

  // The start goes in before the loop, so a line with no slots still yields a route of one point.
  Runtime::Vector3 kept = bezier->GetPointAtTime(0.0f);
  Path.push_back(onGround(kept));
  for (int i = 0; i < count; ++i) {
    const Runtime::Vector3 q = bezier->GetPointAtTime(step * static_cast<float>(i));
    // Measured on the level, because the height is replaced anyway and must not count as distance.
    const Runtime::Vector3 flat{q.x - kept.x, 0.0f, q.z - kept.z};
    // The last sample is kept however close it is, so the route ends where the line ends.
    if (flat.Magnitude() > kDefaultPathMinStep || i == count - 1) {
      Path.push_back(onGround(q));
      kept = q;
    }
    line->SetPosition(i, onGround(q));
  }
}

// Stops at the first segment that takes the sum past `length`. Segments of 1 and 2 exceed 2.5 but
// not 3, and a route with fewer than two points has length 0.
bool EntityPathCreator::IsPathMoreThen(float length) const {
  float total = 0.0f;
  for (std::size_t i = 1; i < Path.size(); ++i) {
    total += Runtime::Vector3::Distance(Path[i - 1], Path[i]);
    if (total > length) return true;
  }
  return false;
}

// True at once when there are no tables. A single table already COMPLETE makes it false, since a
// table has one state at a time.
bool EntityPathCreator::AllEndPointsAreWaitingMove() const {
  for (const auto& endPoint : EndPoints)
    if (endPoint->EndPointState != EndPointState::WAITING_MOVE) return false;
  return true;
}

// Also true for a creator without tables.
bool EntityPathCreator::AllEndPointsAreComplete() const {
  for (const auto& endPoint : EndPoints)
    if (endPoint->EndPointState != EndPointState::COMPLETE) return false;
  return true;
}

}  // namespace Brovana::Entities
