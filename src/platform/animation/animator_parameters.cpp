#include "platform/animation/animator_parameters.h"

namespace Runtime::Animation {

bool AnimatorParameters::GetBool(int hash) const {
  auto it = bools_.find(hash);
  return it != bools_.end() && it->second;
}

float AnimatorParameters::GetFloat(int hash) const { return GetFloat(hash, 0.0f); }

float AnimatorParameters::GetFloat(int hash, float fallback) const {
  auto it = floats_.find(hash);
  return it == floats_.end() ? fallback : it->second;
}

}  // namespace Runtime::Animation
