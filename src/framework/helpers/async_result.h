#pragma once
// A result slot: one side fills it with Complete, the other awaits GetResult. Copies share the
// slot, and a waiting task keeps it alive, so the slot may go out of scope while awaited.

#include <memory>
#include <utility>

#include "platform/core/task.h"

namespace Zentrik::Helpers {

template <class T>
class AsyncResult {
 public:
  bool IsReady() const { return state_->ready; }

  // Stores the result, then marks the slot ready. A later call replaces the stored value; a
  // task that has already finished keeps the value it had.
  void Complete(T result) {
    state_->result = std::move(result);
    state_->ready = true;
  }

  // Completes at once when the slot is ready, else in the first frame step that finds it so.
  Runtime::Task<T> GetResult() const { return Await(state_); }

 private:
  struct State {
    bool ready = false;
    T result{};
  };
  static Runtime::Task<T> Await(std::shared_ptr<State> state) {
    while (!state->ready) co_await Runtime::Async::NextFrame();
    co_return state->result;
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace Zentrik::Helpers
