/*
 * Animates transforms and floats over time. Move, Rotate, LookAt and Value build a tween and add
 * it to the engine's TweenSystem, whose Update calls Advance on it; Advance turns elapsed time
 * into eased progress and passes that to the subclass's Apply. Transform tweens read their start
 * values in Begin, at the first Advance and not at creation, so they pick up from wherever the
 * target is by then.
 */
#include "platform/tween/tween.h"

#include <tweeny/tweeny.h>

#include "platform/core/log.h"

namespace Runtime::Tweening {

namespace {
// At t = 0.25, Linear gives 0.25, InOutQuad 0.125 and OutQuad 0.4375.
float Eased(Ease e, float t) {
  // tweeny's easing functions give the curve; progress is kept in [0, 1].
  switch (e) {
    case Ease::Linear:
      return tweeny::easing::linear.run(t, 0.0f, 1.0f);
    case Ease::OutQuad:
      return tweeny::easing::quadraticOut.run(t, 0.0f, 1.0f);
    case Ease::InOutQuad:
    default:
      return tweeny::easing::quadraticInOut.run(t, 0.0f, 1.0f);
  }
}

TweenSystem& System() {
  Engine& e = Engine::Current();
  if (auto* s = e.GetSystem<TweenSystem>()) return *s;
  auto s = std::make_shared<TweenSystem>();
  // Taken before the move below empties s.
  TweenSystem* raw = s.get();
  e.AddSystem(std::move(s));
  return *raw;
}

class TransformTween : public Tween {
 public:
  TransformTween(Transform* t, float d) : Tween(d), target_(t) {}

 protected:
  // Advance asks this before Begin and Apply, which therefore use target_ unchecked.
  bool TargetAlive() const override { return target_.get() != nullptr; }
  Ref<Transform> target_;
};

class MoveTween final : public TransformTween {
 public:
  MoveTween(Transform* t, Vector3 to, float d) : TransformTween(t, d), to_(to) {}

 private:
  void Begin() override { from_ = target_->position(); }
  void Apply(float t) override { target_->SetPosition(Vector3::LerpUnclamped(from_, to_, t)); }
  Vector3 from_, to_;
};

class RotateTween : public TransformTween {
 public:
  RotateTween(Transform* t, Quaternion to, float d) : TransformTween(t, d), to_(to) {}

 protected:
  void Begin() override { from_ = target_->rotation(); }
  void Apply(float t) override { target_->SetRotation(Quaternion::Slerp(from_, to_, t)); }
  Quaternion from_, to_;
};

class LookAtTween final : public RotateTween {
 public:
  LookAtTween(Transform* t, Vector3 point, float d)
      : RotateTween(t, Quaternion(), d), point_(point) {}

 private:
  void Begin() override {
    RotateTween::Begin();
    Vector3 dir = point_ - target_->position();
    // Closer than about 1e-6 units there is no usable direction, so the tween keeps the starting
    // rotation.
    to_ = dir.SqrMagnitude() > 1e-12f ? Quaternion::LookRotation(dir) : from_;
  }
  Vector3 point_;
};

class ValueTween final : public Tween {
 public:
  ValueTween(float from, float to, float d, std::function<void(float)> s)
      : Tween(d), from_(from), to_(to), setter_(std::move(s)) {}

 private:
  void Apply(float t) override {
    if (setter_) setter_(from_ + (to_ - from_) * t);
  }
  float from_, to_;
  std::function<void(float)> setter_;
};

template <class T, class... A>
TweenPtr Start(A&&... args) {
  auto t = std::make_shared<T>(std::forward<A>(args)...);
  System().Add(t);
  return t;
}
}  // namespace

Tween::Tween(float duration) : duration_(duration < 0 ? 0 : duration) {}

bool Tween::Advance(float dt) {
  if (killed_ || complete_) return false;
  if (!TargetAlive()) {
    killed_ = true;
    return false;
  }
  if (!started_) {
    started_ = true;
    Begin();
  }
  elapsed_ += dt;
  // 0.5 s into a 2 s tween gives 0.25. A zero duration skips the division and finishes at the
  // first call.
  float p = duration_ > 0 ? std::min(1.0f, elapsed_ / duration_) : 1.0f;
  Apply(p >= 1.0f ? 1.0f : Eased(ease_, p));
  if (p >= 1.0f) {
    // Set before the callback, so the callback sees IsComplete() as true.
    complete_ = true;
    if (onComplete_) {
      // A copy is called, so the callback may replace itself through OnComplete() while running.
      auto cb = onComplete_;
      cb();
    }
    return false;
  }
  return true;
}

void TweenSystem::Update(float dt) {
  // Tweens started by callbacks join from the next frame.
  auto current = tweens_;
  for (auto& t : current) {
    try {
      t->Advance(dt);
    } catch (const std::exception& e) {
      // Killed so that a tween that threw is dropped below and does not throw again next frame.
      t->Kill();
      Log::Exception(e);
    }
  }
  std::erase_if(tweens_, [](const TweenPtr& t) { return !t->IsAlive(); });
}

TweenPtr Move(Transform* t, Vector3 target, float duration) {
  return Start<MoveTween>(t, target, duration);
}
TweenPtr Rotate(Transform* t, Vector3 eulerTarget, float duration) {
  return Start<RotateTween>(t, Quaternion::Euler(eulerTarget), duration);
}
TweenPtr LookAt(Transform* t, Vector3 worldPoint, float duration) {
  return Start<LookAtTween>(t, worldPoint, duration);
}
TweenPtr Value(float from, float to, float duration, std::function<void(float)> setter) {
  return Start<ValueTween>(from, to, duration, std::move(setter));
}

}  // namespace Runtime::Tweening
