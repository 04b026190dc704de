#pragma once
// Configuration assets: plain runtime objects loaded from asset files, with declared fields,
// always used as clones (Engine::CloneAsset) so that play never changes the authored asset.

#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace Runtime {

class ConfigAsset : public Object {
 public:
  // Dotted base name used in diagnostics about configuration assets in general.
  static constexpr const char* kFullTypeName = "Runtime.ConfigAsset";
};

}  // namespace Runtime
