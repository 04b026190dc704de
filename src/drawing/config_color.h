#pragma once
// One colour of the game: the material of start markers and tables, the drawn path's gradient
// and the effects' colour, and what tells it apart without colour: a symbol on its marker, rings
// and waiter, and a pattern for its line.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/components/render_components.h"
#include "platform/components/render_fields.h"
#include "platform/core/reflect.h"
#include "platform/render/gradient.h"

namespace Brovana::Configs {

// Values are stored in level files by name and in saves by number: append only.
enum class ColorType : std::int32_t {
  BLUE = 0,
  RED = 1,
  GREEN = 2,
  GRAY = 3,
  YELLOW = 4,
  PURPLE = 5
};

struct ConfigColor {
  static constexpr const char* kFullTypeName = "Brovana.Configs.ConfigColor";

  ColorType Type = ColorType::BLUE;
  std::shared_ptr<Runtime::MaterialAsset> MaterialColor;
  Runtime::Render::Gradient PathColor;
  Runtime::Color FXColor;
  // None (an entry written before symbols existed) reads as the type's own symbol.
  Runtime::Render::Decal Symbol = Runtime::Render::Decal::None;
  Runtime::Render::LinePattern LinePattern = Runtime::Render::LinePattern::Solid;

  void Reflect(Runtime::FieldVisitor& v);
  Runtime::Render::Decal SymbolOrDefault() const;
};

// The colour table path creators paint themselves from. Whoever owns the table (the game's
// settings) registers it in the service box under this type; deliberately not polymorphic, so
// the box keys it by this type and not by its owner's class.
struct PathColorTable {
  static constexpr const char* kFullTypeName = "Brovana.Configs.PathColorTable";

  std::vector<ConfigColor> PathColors;

  // The first entry of that colour, or nullptr when the table has none.
  const ConfigColor* GetPathColor(ColorType type) const;
};

}  // namespace Brovana::Configs

namespace Runtime {
template <>
struct EnumNames<Brovana::Configs::ColorType> {
  static constexpr std::pair<Brovana::Configs::ColorType, const char*> values[] = {
      {Brovana::Configs::ColorType::BLUE, "BLUE"},
      {Brovana::Configs::ColorType::RED, "RED"},
      {Brovana::Configs::ColorType::GREEN, "GREEN"},
      {Brovana::Configs::ColorType::GRAY, "GRAY"},
      {Brovana::Configs::ColorType::YELLOW, "YELLOW"},
      {Brovana::Configs::ColorType::PURPLE, "PURPLE"}};
};
}  // namespace Runtime
