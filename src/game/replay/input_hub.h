#pragma once
// The engine has one input filter. Everything that looks at or replaces a frame's input shares
// it through this hub, always in one order: a played-back record first (it replaces the live
// input), then the --record recorder (it keeps what the player did), then the attempt log (it
// keeps what the frame dispatches, or replaces it with an attempt being watched again).

#include <array>
#include <functional>

#include "platform/core/engine.h"

namespace Brovana::Replay {

enum class InputStage { Player = 0, Recorder = 1, Attempt = 2 };

class InputHub : public Runtime::ISystem {
 public:
  using Filter = std::function<void(Runtime::InputQueue&)>;

  // The engine's hub; made and installed as its input filter on first use.
  static InputHub& Of(Runtime::Engine& engine);
  // An empty filter frees the stage.
  void Set(InputStage stage, Filter filter);

 private:
  void Run(Runtime::InputQueue& queue);

  std::array<Filter, 3> filters_;
};

}  // namespace Brovana::Replay
