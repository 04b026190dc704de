#pragma once
// Tweens: move, rotate, look-at and float-value animations over a duration, with a completion
// callback. Advanced in the frame-update phase by the tween system (scaled game time); a tween
// whose target transform is destroyed is dropped without calling back.

#include <functional>
#include <memory>

#include "platform/core/engine.h"

namespace Runtime::Tweening {

enum class Ease { Linear, InOutQuad, OutQuad };

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;
  // Replaces the completion callback (there is one).
  Tween& OnComplete(std::function<void()> callback) {
    onComplete_ = std::move(callback);
    return *this;
  }
  Tween& SetEase(Ease e) {
    ease_ = e;
    return *this;
  }
  float Duration() const { return duration_; }
  bool IsComplete() const { return complete_; }
  bool IsAlive() const { return !killed_ && !complete_; }
  void Kill() { killed_ = true; }
  // Advances by dt seconds; true while it still runs.
  bool Advance(float dt);

 protected:
  Tween(float duration);
  virtual bool TargetAlive() const { return true; }
  // Applies progress in [0, 1] (eased).
  virtual void Apply(float t) = 0;

 private:
  float duration_;
  float elapsed_ = 0;
  Ease ease_ = Ease::InOutQuad;
  bool complete_ = false;
  bool killed_ = false;
  bool started_ = false;
  std::function<void()> onComplete_;
  friend class TweenSystem;
  virtual void Begin() {}
};

using TweenPtr = std::shared_ptr<Tween>;

// Moves the transform's world position to `target`.
TweenPtr Move(Transform* t, Vector3 target, float duration);
// Rotates to the world Euler angles `eulerTarget` the shortest way.
TweenPtr Rotate(Transform* t, Vector3 eulerTarget, float duration);
// Turns the transform's forward toward the world point (world up).
TweenPtr LookAt(Transform* t, Vector3 worldPoint, float duration);
// Drives a float from `from` to `to`, calling `setter` with each value.
TweenPtr Value(float from, float to, float duration, std::function<void(float)> setter);

// The frame system that advances every live tween. Added to the engine by the runtime set-up;
// the functions above add one on first use when missing.
class TweenSystem : public ISystem {
 public:
  void Add(TweenPtr t) { tweens_.push_back(std::move(t)); }
  void Update(float dt) override;
  void OnSceneUnloading() override { tweens_.clear(); }
  std::size_t Count() const { return tweens_.size(); }

 private:
  std::vector<TweenPtr> tweens_;
};

}  // namespace Runtime::Tweening
