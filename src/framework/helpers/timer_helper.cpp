#include "framework/helpers/timer_helper.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/engine.h"

namespace Zentrik::Helpers {

std::shared_ptr<TimerState> TimerHelper::StartTimer(float time, std::function<void()> endAction) {
  auto timer = std::make_shared<TimerState>();
  timer->Time = time;
  timer->OnTimerEnd = std::move(endAction);
  timerStates_.push_back(timer);
  return timer;
}

void TimerHelper::Update() {
  // An action may destroy this component; keep it alive until the loop is done.
  auto self = shared_from_this();
  const float dt = gameObject()->engine().time().deltaTime;
  for (const auto& timer : timerStates_) {
    timer->Time -= dt;
    if (timer->Time <= 0) completeTimers_.push_back(timer);
  }
  // Timers an action starts join timerStates_ only, so they wait for the next frame.
  for (const auto& timer : completeTimers_) {
    if (timer->OnTimerEnd) {
      try {
        timer->OnTimerEnd();
      } catch (const std::exception& e) {
        logger_.LogException(e);
      } catch (...) {
        logger_.LogException(std::runtime_error("timer action threw a non-standard exception"));
      }
    }
    auto it = std::find(timerStates_.begin(), timerStates_.end(), timer);
    if (it != timerStates_.end()) timerStates_.erase(it);
  }
  completeTimers_.clear();
}

}  // namespace Zentrik::Helpers
