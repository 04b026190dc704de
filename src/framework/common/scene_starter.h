#pragma once
// Scene start-up: clones the scene's configuration assets into the service box before any other
// component's creation step runs, and empties the box when the scene goes away.
#include <memory>
#include <vector>

#include "platform/core/config_asset.h"
#include "platform/core/game_object.h"

namespace Zentrik::Common {

// Configuration assets shared by several scenes.
class ConfigBundle : public Runtime::ConfigAsset {
  RUNTIME_TYPE(ConfigBundle, "Zentrik.Common.ConfigBundle")
 public:
  std::vector<std::shared_ptr<Runtime::ConfigAsset>> Tools;
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Tools", Tools); }
};

class SceneStarter : public Runtime::Component {
  // The lowest execution order: its creation step precedes every other component's.
  RUNTIME_TYPE_ORDERED(SceneStarter, "Zentrik.Common.SceneStarter", -1000)
 public:
  std::shared_ptr<ConfigBundle> CommonTools;  // optional
  std::vector<std::shared_ptr<Runtime::ConfigAsset>> Tools;

  void Reflect(Runtime::FieldVisitor& v) override {
    Runtime::Field(v, "CommonTools", CommonTools);
    Runtime::Field(v, "Tools", Tools);
  }
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdates() const override { return false; }
};

}  // namespace Zentrik::Common
