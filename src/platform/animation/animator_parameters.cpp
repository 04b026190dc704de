/*
 * Looks parameters up by hash through Find, whose null result for an unset hash becomes false or
 * the caller's fallback.
 */
#include "platform/animation/animator_parameters.h"

namespace Runtime::Animation {

bool AnimatorParameters::GetBool(int hash) const {
  const bool* v = Find(bools_, hash);
  return v && *v;
}

float AnimatorParameters::GetFloat(int hash) const { return GetFloat(hash, 0.0f); }

float AnimatorParameters::GetFloat(int hash, float fallback) const {
  const float* v = Find(floats_, hash);
  return v ? *v : fallback;
}

}  // namespace Runtime::Animation
