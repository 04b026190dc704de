#pragma once
// Receivers for the signal benchmark. Defined in their own file, as game receivers are, so that
// neither the bus nor the direct-call baseline can inline HandleSignal: both make real virtual
// calls.
#include <memory>

#include "framework/common/tool_signals.h"

namespace SpineBench {

struct Hit {
  int amount = 1;
};

// Receivers of Hit (and of one other type, as multi-signal receivers are), alternating between
// two classes.
std::unique_ptr<Zentrik::Common::IReceive<Hit>> MakeReceiver(int index);
long long Total(const Zentrik::Common::IReceive<Hit>& receiver);

}  // namespace SpineBench
