#pragma once
// Asynchronous tasks as C++20 coroutines, resumed on the main thread by the engine's frame loop.
//
//   Task<void> Fail() {
//     co_await Async::Delay(1.0, this);   // one second of real time; ends here if `this` died
//     host->OnFail();
//   }
//
// A task starts at once and runs until its first wait. Awaiting a task that has completed goes
// on at once; otherwise the awaiting task resumes when it completes. Waits on NextFrame/Delay
// resume in the routines phase of a later frame. A wait given an owner is abandoned (the task's
// frame is destroyed without resuming) when the owner has been destroyed meanwhile. Frames still
// waiting when the engine shuts down are destroyed.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/core/engine.h"

namespace Runtime {

namespace detail {

template <class T>
struct TaskState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> continuations;
  bool Done() const { return value.has_value() || error != nullptr; }
  void Finish() {
    auto conts = std::move(continuations);
    continuations.clear();
    for (auto h : conts) h.resume();
  }
};

// Keeps the current engine informed of every live frame, for clean shutdown.
struct FrameTracker {
  Engine* engine = Engine::CurrentOrNull();
  void* address = nullptr;
  void Track(void* a) {
    address = a;
    if (engine) engine->RegisterFrame(a);
  }
  ~FrameTracker() {
    if (engine && Engine::CurrentOrNull() == engine) engine->UnregisterFrame(address);
  }
};

}  // namespace detail

template <class T = void>
class Task {
 public:
  using State = detail::TaskState<T>;

  struct PromiseBase {
    std::shared_ptr<State> state = std::make_shared<State>();
    detail::FrameTracker tracker;
    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct Final {
        bool await_ready() noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept {
          // The frame goes away first; the state lives on in every Task that refers to it.
          auto st = std::move(state);
          h.destroy();
          st->Finish();
        }
        void await_resume() noexcept {}
        std::shared_ptr<State> state;
      };
      return Final{state};
    }
    void unhandled_exception() { state->error = std::current_exception(); }
  };
  struct VoidPromise : PromiseBase {
    Task get_return_object() {
      this->tracker.Track(std::coroutine_handle<VoidPromise>::from_promise(*this).address());
      return Task(this->state);
    }
    void return_void() { this->state->value = true; }
  };
  struct ValuePromise : PromiseBase {
    Task get_return_object() {
      this->tracker.Track(std::coroutine_handle<ValuePromise>::from_promise(*this).address());
      return Task(this->state);
    }
    template <class U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };
  using promise_type = std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise>;

  Task() = default;
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}

  bool IsCompleted() const { return state_ && state_->Done(); }
  bool IsFaulted() const { return state_ && state_->error; }
  // The result of a completed task; rethrows its failure; std::logic_error when not complete.
  decltype(auto) Result() const {
    if (!IsCompleted()) throw std::logic_error("task has not completed");
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*state_->value);
  }

  bool await_ready() const noexcept { return !state_ || state_->Done(); }
  void await_suspend(std::coroutine_handle<> h) { state_->continuations.push_back(h); }
  decltype(auto) await_resume() const {
    if (!state_) return ReturnDefault();
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return T(*state_->value);
  }

 private:
  static auto ReturnDefault() {
    if constexpr (!std::is_void_v<T>) return T{};
  }
  std::shared_ptr<State> state_;
};

// A task completed from outside: SetResult resumes every task awaiting it, synchronously.
template <class T = void>
class TaskCompletionSource {
 public:
  using State = detail::TaskState<T>;
  TaskCompletionSource() : state_(std::make_shared<State>()) {}

  Task<T> GetTask() const { return Task<T>(state_); }
  bool TrySetResult() requires std::is_void_v<T> {
    if (state_->Done()) return false;
    state_->value = true;
    state_->Finish();
    return true;
  }
  template <class U>
  bool TrySetResult(U&& v) requires(!std::is_void_v<T>) {
    if (state_->Done()) return false;
    state_->value.emplace(std::forward<U>(v));
    state_->Finish();
    return true;
  }
  bool TrySetException(std::exception_ptr e) {
    if (state_->Done()) return false;
    state_->error = e;
    state_->Finish();
    return true;
  }
  bool IsCompleted() const { return state_->Done(); }

 private:
  std::shared_ptr<State> state_;
};

namespace Async {

struct NextFrameAwaiter {
  std::weak_ptr<Object> owner;
  bool guarded = false;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    Engine::Current().ResumeNextFrame(h, owner, guarded);
  }
  void await_resume() const noexcept {}
};

struct DelayAwaiter {
  double seconds;
  std::weak_ptr<Object> owner;
  bool guarded = false;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    Engine::Current().ResumeAfterRealTime(h, seconds, owner, guarded);
  }
  void await_resume() const noexcept {}
};

// Resumes at the next frame.
inline NextFrameAwaiter NextFrame() { return {}; }
inline NextFrameAwaiter NextFrame(const Object* owner) {
  return {owner ? const_cast<Object*>(owner)->weak_from_this() : std::weak_ptr<Object>{}, true};
}
// Resumes once `seconds` of real time have passed (not scaled, not counted in frames).
inline DelayAwaiter Delay(double seconds) { return {seconds, {}, false}; }
inline DelayAwaiter Delay(double seconds, const Object* owner) {
  return {seconds, owner ? const_cast<Object*>(owner)->weak_from_this() : std::weak_ptr<Object>{},
          true};
}

}  // namespace Async

}  // namespace Runtime
