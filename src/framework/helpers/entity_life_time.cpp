#include "framework/helpers/entity_life_time.h"

#include "framework/common/tools_timers.h"

namespace Zentrik::Behaviour {

void EntityLifeTime::OnEnable() {
  // The routine runs on this component, so it never outlives it.
  Common::Tools::StartTimer(this, LifeTime, [this] { Expire(); });
}

void EntityLifeTime::Expire() {
  if (OnTimeOut) OnTimeOut();
  gameObject()->SetActive(false);
}

}  // namespace Zentrik::Behaviour
