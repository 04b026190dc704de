#pragma once
// Countdown timers in game time (slowed or stopped by the time scale), advanced every frame.
#include <functional>
#include <memory>
#include <vector>

#include "framework/common/zentrik_logger.h"
#include "platform/core/game_object.h"

namespace Zentrik::Helpers {

class TimerState {
 public:
  float Time = 0;                    // seconds still to run; may end below zero
  std::function<void()> OnTimerEnd;  // may be empty
};

class TimerHelper : public Runtime::Component {
  RUNTIME_TYPE(TimerHelper, "Zentrik.Helpers.TimerHelper")
 public:
  // First counted down at the next frame update, so it never fires inside this call.
  std::shared_ptr<TimerState> StartTimer(float time, std::function<void()> endAction);

  // Timers that run out in one frame fire in start order; a throwing action is logged and the
  // others still fire. Timers started by an action are counted from the next frame on.
  void Update() override;

  std::size_t RunningCount() const { return timerStates_.size(); }

 private:
  std::vector<std::shared_ptr<TimerState>> timerStates_;
  std::vector<std::shared_ptr<TimerState>> completeTimers_;
  Common::ZentrikLogger logger_{"TimerHelper", true};
};

}  // namespace Zentrik::Helpers
