#pragma once
// Shows one direct child, chosen at random, each time the component is enabled.

#include "platform/core/game_object.h"

namespace Brovana {

class EnableRandomChild : public Runtime::Component {
  RUNTIME_TYPE(EnableRandomChild, "Brovana.EnableRandomChild")
 public:
  void OnEnable() override;
  bool WantsUpdates() const override { return false; }
};

}  // namespace Brovana
