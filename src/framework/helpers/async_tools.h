#pragma once
// Asynchronous helpers of the shared Tools namespace: waiting for a tween, and the internet
// check by one ping. Both resume on the main thread from the frame loop.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/core/task.h"
#include "platform/services/network.h"
#include "platform/tween/tween.h"

namespace Zentrik::Common::Tools {

// Completes with `t` itself when the tween completes (it takes over the tween's completion
// callback). A tween that is killed or dropped never completes the task.
template <class TweenT>
requires std::is_base_of_v<Runtime::Tweening::Tween, TweenT> Runtime::Task<std::shared_ptr<TweenT>>
IsComplete(std::shared_ptr<TweenT> t) {
  Runtime::TaskCompletionSource<std::shared_ptr<TweenT>> source;
  // The tween keeps its callback (and may call a copy of it), and the task's result keeps the
  // tween; so the callback holds the tween weakly and the source through a shared slot that the
  // first call empties, leaving no cycle behind.
  using Source = Runtime::TaskCompletionSource<std::shared_ptr<TweenT>>;
  auto pending = std::make_shared<std::optional<Source>>(source);
  std::weak_ptr<TweenT> weak = t;
  t->OnComplete([pending, weak] {
    if (!*pending) return;
    Source fire = std::move(**pending);
    pending->reset();
    if (auto done = weak.lock()) fire.TrySetResult(std::move(done));
  });
  t.reset();
  co_return co_await source.GetTask();
}

// The address the parameterless CheckInternet pings: a well-known public DNS resolver.
// A setting, so that a build can point it elsewhere.
std::string& InternetCheckAddress();
inline constexpr float kInternetCheckTimeout = 5;  // seconds of game time

// True when the machine's network answers one ping to InternetCheckAddress() in time.
Runtime::Task<bool> CheckInternet();
// The same over `network` (which must outlive the task) and `address`: false at once when the
// network is not reachable, else true when the ping is done within kInternetCheckTimeout of
// accumulated game time (checked once before the first wait, then once per frame). Never
// fails: any exception ends the check with the result known so far.
Runtime::Task<bool> CheckInternet(Runtime::Services::INetwork& network, std::string address);

}  // namespace Zentrik::Common::Tools
