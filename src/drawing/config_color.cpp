/*
 * Finds a colour entry by its type and settles which symbol it shows, its own or the one its type
 * stands for.
 */
#include "drawing/config_color.h"

#include <iterator>

namespace Brovana::Configs {

void ConfigColor::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Type", Type);
  Runtime::Field(v, "MaterialColor", MaterialColor);
  Runtime::Field(v, "PathColor", PathColor);
  Runtime::Field(v, "FXColor", FXColor);
  Runtime::Field(v, "Symbol", Symbol);
  Runtime::Field(v, "LinePattern", LinePattern);
}

Runtime::Render::Decal ConfigColor::SymbolOrDefault() const {
  using D = Runtime::Render::Decal;
  if (Symbol != D::None) return Symbol;
  static constexpr D kByType[] = {D::Circle, D::Square, D::Triangle, D::Diamond, D::Star, D::Cross};
  // A negative type wraps to a huge index and fails the bounds test: 2 gives Triangle, 6 or -1
  // gives Circle.
  const auto i = static_cast<std::size_t>(Type);
  return i < std::size(kByType) ? kByType[i] : D::Circle;
}

// The result points into PathColors, so changing that vector can leave it dangling.
const ConfigColor* PathColorTable::GetPathColor(ColorType type) const {
  for (const ConfigColor& c : PathColors)
    if (c.Type == type) return &c;
  return nullptr;
}

}  // namespace Brovana::Configs
