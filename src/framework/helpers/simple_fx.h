#pragma once
// A small effect that shows itself at a position and returns itself to its pool after LifeTime
// seconds of real time.

#include "framework/helpers/pool_helper.h"
#include "platform/core/game_object.h"

namespace ZentrikCore::Components {

class SimpleFX : public Runtime::Component {
  RUNTIME_TYPE(SimpleFX, "ZentrikCore.Components.SimpleFX")
 public:
  float LifeTime = 2;  // 0 or less: never returns by itself

  void Reflect(Runtime::FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }

  // Moves to the world position `pos`; with LifeTime above 0 starts the timer that returns the
  // effect to `pool`. It does not switch the effect on, and the timer starts only while the
  // effect is active in the hierarchy. A pool gone before the timer ends is left alone.
  void Show(Runtime::Vector3 pos, Zentrik::Helpers::PoolHelper<SimpleFX>& pool);
};

}  // namespace ZentrikCore::Components
