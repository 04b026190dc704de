#include "game/replay/input_hub.h"

#include <memory>

namespace Brovana::Replay {

InputHub& InputHub::Of(Runtime::Engine& engine) {
  if (auto* hub = engine.GetSystem<InputHub>()) return *hub;
  auto made = std::make_shared<InputHub>();
  InputHub* hub = made.get();
  engine.AddSystem(std::move(made));
  // The engine owns the hub, so the filter never outlives it.
  engine.SetInputFilter([hub](Runtime::InputQueue& q) { hub->Run(q); });
  return *hub;
}

void InputHub::Set(InputStage stage, Filter filter) {
  filters_[static_cast<std::size_t>(stage)] = std::move(filter);
}

void InputHub::Run(Runtime::InputQueue& queue) {
  for (const Filter& f : filters_)
    if (f) f(queue);
}

}  // namespace Brovana::Replay
