/*
 * Switches interface elements between authored offsets and a set shifted for tall windows. The
 * first Apply with a usable window size records each listed element's offsets. Later placements
 * start from those records, so repeated turns do not add up.
 */
#include "presentation/tall_layout.h"

#include "platform/core/engine.h"

namespace Brovana::Presentation {

void TallLayout::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Raised", Raised);
  Runtime::Field(v, "Raise", Raise);
  Runtime::Field(v, "Grown", Grown);
  Runtime::Field(v, "Grow", Grow);
  Runtime::Field(v, "Widened", Widened);
  Runtime::Field(v, "Widen", Widen);
}

// An element found through several lists keeps one record, so its shifts combine. The reference
// holds only until the next call, whose push_back may move the vector.
TallLayout::Placed& TallLayout::PlacedFor(Runtime::UIElement* e) {
  for (Placed& p : placed_)
    if (p.element.get() == e) return p;
  placed_.push_back({e, e->OffsetMin, e->OffsetMax});
  return placed_.back();
}

void TallLayout::Apply() {
  const auto& engine = Runtime::Engine::Current();
  const int w = engine.screenWidth(), h = engine.screenHeight();
  if (w <= 0 || h <= 0) return;
  const int tall = h > w ? 1 : 0;
  if (tall == tall_) return;
  tall_ = tall;
  if (!collected_) {
    collected_ = true;
    for (const auto& go : Raised)
      if (go)
        for (Runtime::UIElement* e : go->GetComponentsInChildren<Runtime::UIElement>(true))
          PlacedFor(e).raised = true;
    for (const auto& e : Grown)
      if (e) PlacedFor(e.get()).grown = true;
    for (const auto& go : Widened)
      if (go)
        for (Runtime::UIElement* e : go->GetComponentsInChildren<Runtime::UIElement>(true))
          PlacedFor(e).widened = true;
  }
  // Offsets grow downward and rightward: up is negative.
  for (const Placed& p : placed_) {
    Runtime::UIElement* e = p.element.get();
    if (!e) continue;
    Runtime::Vector2 min = p.min, max = p.max;
    if (tall) {
      if (p.raised) min.y -= Raise, max.y -= Raise;
      if (p.grown) min.y -= Grow;
      if (p.widened) {
        // An element stretched across anchors 0 to 1 gains Widen on both sides; one with both
        // edges anchored left shifts left whole.
        min.x += e->AnchorMin.x < 0.5f ? -Widen : Widen;
        max.x += e->AnchorMax.x < 0.5f ? -Widen : Widen;
      }
    }
    e->OffsetMin = min, e->OffsetMax = max;
  }
}

}  // namespace Brovana::Presentation
