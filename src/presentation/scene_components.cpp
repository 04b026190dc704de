/*
 * Does one-time setup when a component wakes: one type lifts the leaves of its hierarchy out under
 * a new sibling, the other takes its own copy of a material, whose fill it then sets on request.
 */
#include "presentation/scene_components.h"

#include <stdexcept>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace Zentrik::Helpers {

void Unwrapper::Awake() {
  Runtime::GameObject* holder = gameObject()->engine().CreateGameObject(kNewParentName);
  holder->transform()->SetParent(transform()->parent(), true);
  // Set before the walk, which moves the leaves to it.
  newParent = holder->transform();
  SetNewParent(transform());
}

void Unwrapper::SetNewParent(Runtime::Transform* t) {
  // SetParent changes the child list, so the walk goes over a copy; by index on the live list it
  // would skip children.
  std::vector<Runtime::Transform*> children;
  children.reserve(static_cast<std::size_t>(t->childCount()));
  for (int i = 0; i < t->childCount(); ++i) children.push_back(t->GetChild(i));
  for (Runtime::Transform* child : children) {
    // Tested before the descent, so a node emptied by it stays: from A and B(C, D), the leaves A,
    // C and D move and B is left.
    if (child->childCount() > 0) {
      SetNewParent(child);
    } else {
      child->SetParent(newParent.get(), true);
    }
  }
}

}  // namespace Zentrik::Helpers

namespace ZentrikCore::Scripts::Components {

int ProgressBarWorldSpace::FillPercent() {
  static const int id = Runtime::Render::PropertyToID("_fillPercent");
  return id;
}

void ProgressBarWorldSpace::Awake() {
  progressBar = GetComponent<Runtime::MeshRenderer>();
  if (!progressBar) {
    Runtime::Log::Error("ProgressBarWorldSpace: no mesh renderer on " + gameObject()->GetName(),
                        this);
    return;
  }
  progressBarMat = progressBar->material()->Clone();
  progressBar->SetMaterial(progressBarMat);
  SetValue(0);
}

void ProgressBarWorldSpace::SetValue(float value) {
  // Also the case after an Awake that found no renderer and returned early.
  if (!progressBarMat)
    throw std::logic_error("ProgressBarWorldSpace: no mesh renderer on " + gameObject()->GetName());
  progressBarMat->SetFloat(FillPercent(), value);
}

}  // namespace ZentrikCore::Scripts::Components
