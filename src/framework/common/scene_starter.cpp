/*
 * Awake clones the shared and scene-specific assets into the ToolBox, and OnDestroy tears down
 * whatever the box holds by then. Failures are caught and logged per item, so one bad asset or
 * hook does not stop the rest.
 */
#include "framework/common/scene_starter.h"

#include <stdexcept>

#include "framework/common/scene_hooks.h"
#include "framework/common/tool_box.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace Zentrik::Common {

void SceneStarter::Awake() {
  Runtime::Engine& engine = gameObject()->engine();
  engine.time().targetFrameRate = 60;

  std::vector<std::shared_ptr<Runtime::ConfigAsset>> all;
  if (CommonTools) all = CommonTools->Tools;
  // Shared assets go first: with two shared and three own, an own asset's Initialize can already
  // find both shared clones.
  all.insert(all.end(), Tools.begin(), Tools.end());

  for (const auto& asset : all) {
    try {
      if (!asset) throw std::invalid_argument("The configuration asset to clone is missing");
      // Only clones go into the box, so play never changes the authored asset.
      std::shared_ptr<Runtime::ConfigAsset> clone = engine.CloneAsset(*asset);
      if (!clone)
        throw std::logic_error("CloneAsset: " + asset->GetType().fullName + " gave no copy");
      // A throw here skips Add, so a half-initialized clone stays out of the box.
      if (auto* init = dynamic_cast<INeedInitialization*>(clone.get())) init->Initialize();
      ToolBox::Add<Runtime::ConfigAsset>(clone);
    } catch (const std::exception& e) {
      Runtime::Log::Exception(e);
    }
  }
}

void SceneStarter::OnDestroy() {
  // A hook may change the box; walk a copy of the entries.
  std::vector<ToolBox::Entry> entries;
  for (const auto& [key, entry] : ToolBox::Instance().Box()) entries.push_back(entry);
  for (const ToolBox::Entry& e : entries) {
    if (!e.destroyHook || !e.Alive()) continue;
    try {
      e.destroyHook->Teardown();
    } catch (const std::exception& ex) {
      Runtime::Log::Exception(ex);
    }
  }
  // Emptied last, so hooks can still look up other entries.
  ToolBox::Clear();
}

}  // namespace Zentrik::Common
