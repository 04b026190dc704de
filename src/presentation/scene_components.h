#pragma once
// Small scene components: a hierarchy flattener and a world-space progress bar.

#include "platform/components/render_components.h"
#include "platform/core/game_object.h"

namespace Zentrik::Helpers {

// When created, moves every leaf below its object, depth first, under a new sibling object named
// "new_parent", each keeping its world placement. Inner nodes stay where they are, emptied.
class Unwrapper : public Runtime::Component {
  RUNTIME_TYPE(Unwrapper, "Zentrik.Helpers.Unwrapper")
 public:
  static constexpr const char* kNewParentName = "new_parent";

  void Awake() override;
  bool WantsUpdates() const override { return false; }
  Runtime::Transform* NewParent() const { return newParent.get(); }

 private:
  void SetNewParent(Runtime::Transform* t);
  Runtime::Ref<Runtime::Transform> newParent;
};

}  // namespace Zentrik::Helpers

namespace ZentrikCore::Scripts::Components {

// A bar drawn by a shader from the material float "_fillPercent". When created it gives its mesh
// renderer a private copy of the material, so bars sharing a material asset fill independently,
// and shows 0.
class ProgressBarWorldSpace : public Runtime::Component {
  RUNTIME_TYPE(ProgressBarWorldSpace, "ZentrikCore.Scripts.Components.ProgressBarWorldSpace")
 public:
  // The property identifier of "_fillPercent", looked up on first use.
  static int FillPercent();

  void Awake() override;
  bool WantsUpdates() const override { return false; }
  // Unclamped; the shader decides what an out-of-range fill looks like. std::logic_error when
  // the object has no mesh renderer.
  void SetValue(float value);

 private:
  Runtime::Ref<Runtime::MeshRenderer> progressBar;
  Runtime::Render::MaterialPtr progressBarMat;
};

}  // namespace ZentrikCore::Scripts::Components
