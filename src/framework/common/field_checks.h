#pragma once
// Small checks for CheckFields overrides of tunables: each adds one problem naming the value as
// written, so the loader's line reads "file: /fields/MovingSpeed: must be ...".

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/core/object.h"

namespace Zentrik::Common::FieldChecks {

using Problems = std::vector<Runtime::Object::FieldProblem>;

inline void Positive(Problems& out, const char* field, double v) {
  if (!(std::isfinite(v) && v > 0))
    out.push_back({field, fmt::format("must be a number above 0, got {}", v)});
}

inline void InRange(Problems& out, const char* field, double v, double lo, double hi) {
  if (!(std::isfinite(v) && v >= lo && v <= hi))
    out.push_back({field, fmt::format("must be from {} to {}, got {}", lo, hi, v)});
}

inline void Finite(Problems& out, const char* field, double v) {
  if (!std::isfinite(v)) out.push_back({field, fmt::format("must be a finite number, got {}", v)});
}

}  // namespace Zentrik::Common::FieldChecks
