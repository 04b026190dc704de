#include "platform/components/animator.h"

namespace Runtime {

void Animator::Awake() {
  // The phase offset is authored data, so the animator is made once the fields are in; any
  // parameters set before that (by an earlier Awake) carry over.
  Animation::HumanoidAnimator fresh(PhaseOffset);
  fresh.Parameters() = animator_.Parameters();
  animator_ = std::move(fresh);
}

void Animator::Update() { animator_.Update(gameObject()->engine().time().deltaTime); }

}  // namespace Runtime
