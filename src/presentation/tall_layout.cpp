#include "presentation/tall_layout.h"

#include "platform/core/engine.h"

namespace Brovana::Presentation {

void TallLayout::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Raised", Raised);
  Runtime::Field(v, "Raise", Raise);
  Runtime::Field(v, "Grown", Grown);
  Runtime::Field(v, "Grow", Grow);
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
          raised_.push_back({e, e->OffsetMin, e->OffsetMax});
    for (const auto& e : Grown)
      if (e) grown_.push_back({e, e->OffsetMin, e->OffsetMax});
  }
  // Offsets grow downward: up is negative.
  const float raise = tall ? Raise : 0, grow = tall ? Grow : 0;
  for (const Placed& p : raised_)
    if (Runtime::UIElement* e = p.element.get()) {
      e->OffsetMin = {p.min.x, p.min.y - raise};
      e->OffsetMax = {p.max.x, p.max.y - raise};
    }
  for (const Placed& p : grown_)
    if (Runtime::UIElement* e = p.element.get()) e->OffsetMin = {p.min.x, p.min.y - grow};
}

}  // namespace Brovana::Presentation
