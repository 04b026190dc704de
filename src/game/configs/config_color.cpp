/*
 * Passes the type and its three colours to a field visitor, each under a fixed string name.
 */
#include "game/configs/config_color.h"

namespace Brovana::Configs {

void ConfigColor::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Type", Type);
  Runtime::Field(v, "MaterialColor", MaterialColor);
  Runtime::Field(v, "PathColor", PathColor);
  Runtime::Field(v, "FXColor", FXColor);
}

}  // namespace Brovana::Configs
