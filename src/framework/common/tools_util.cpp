/*
 * Gathers free helper functions for scene code: centre points, random picks, hierarchy walks,
 * growth formulas, time text, arcs, tweens and recolouring. The hierarchy helpers pass their
 * pointers through Required, which throws on null. The BigInteger formulas end in Multiply, which
 * applies a fractional factor in whole-number arithmetic.
 */
#include "framework/common/tools_util.h"

#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "framework/helpers/gizmo_sphere.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"

namespace Zentrik::Common::Tools {

using Runtime::BigInteger;
using Runtime::GameObject;
using Runtime::Transform;
using Runtime::Vector2;
using Runtime::Vector3;

namespace {

template <class T>
T* Required(T* p, const char* operation, const char* what) {
  if (!p) throw std::invalid_argument(std::string(operation) + ": " + what + " is missing");
  return p;
}

Vector3 Mean(Vector3 sum, std::size_t count, bool nullifyY) {
  // The centre of no points is the origin; without this test the sum would be divided by zero.
  if (count == 0) return Vector3::Zero();
  Vector3 center = sum / static_cast<float>(count);
  if (nullifyY) center.y = 0;
  return center;
}

}  // namespace

namespace detail {
void ThrowEmptyList(const char* operation) {
  throw std::out_of_range(std::string(operation) + ": index out of range of an empty list");
}
}  // namespace detail

Vector3 GetCenterPoint(std::span<const Vector3> points, bool nullifyY) {
  Vector3 sum = Vector3::Zero();
  for (const Vector3& p : points) sum += p;
  return Mean(sum, points.size(), nullifyY);
}

Vector3 GetCenterPoint(std::span<Transform* const> points, bool nullifyY) {
  Vector3 sum = Vector3::Zero();
  // One null entry makes the whole call throw; it is not skipped, as that would shift the mean.
  for (const Transform* t : points) sum += Required(t, "GetCenterPoint", "a transform")->position();
  return Mean(sum, points.size(), nullifyY);
}

bool Chance(float chance) {
  const float limit = Runtime::Mathf::Clamp01(chance);
  // The strict comparison makes a chance of 0 or less fail every time, as the draw starts at 0.
  return Runtime::Random::Range(0.0f, 1.0f) < limit;
}

bool RandomBool() { return Runtime::Random::Range(0.0f, 1.0f) < 0.5f; }

Vector3 GetRandomPointInArea(Vector3 center, float radius) {
  const float angle = Runtime::Random::Range(0.0f, 6.2831855f);
  // The distance is drawn evenly, not the area, so points gather towards the centre: about half
  // land within half the radius, which is a quarter of the circle.
  const float distance = Runtime::Random::Range(0.0f, radius);
  return {center.x + distance * std::cos(angle), center.y, center.z + distance * std::sin(angle)};
}

Vector3 GetRandomPointInArea(const Helpers::GizmoSphere& gizmo) {
  return GetRandomPointInArea(gizmo.transform()->position(), gizmo.Radius);
}

std::vector<Transform*> GetChildren(const Transform* parent) {
  Required(parent, "GetChildren", "the parent");
  std::vector<Transform*> children;
  children.reserve(static_cast<std::size_t>(parent->childCount()));
  for (int i = 0; i < parent->childCount(); ++i) children.push_back(parent->GetChild(i));
  return children;
}

void DestroyChildren(const Transform* parent) {
  Required(parent, "DestroyChildren", "the parent");
  Runtime::Engine& engine = parent->gameObject()->engine();
  // Walks a separate list from GetChildren, so the loop does not depend on the parent's own child
  // list staying unchanged during destruction.
  for (Transform* child : GetChildren(parent)) engine.Destroy(child->gameObject());
}

std::vector<GameObject*> FindChildrenWithTag(const GameObject* sceneObject, std::string_view tag) {
  Required(sceneObject, "FindChildrenWithTag", "the scene object");
  std::vector<GameObject*> result;
  // Pre-order walk with an explicit stack: children pushed last-first pop in child order.
  std::vector<Transform*> stack;
  const Transform* root = sceneObject->transform();
  // The walk starts at the children, so the scene object itself is not returned even when it
  // carries the tag.
  for (int i = root->childCount() - 1; i >= 0; --i) stack.push_back(root->GetChild(i));
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    if (t->gameObject()->tag() == tag) result.push_back(t->gameObject());
    for (int i = t->childCount() - 1; i >= 0; --i) stack.push_back(t->GetChild(i));
  }
  return result;
}

Transform* FindDeepChild(Transform* aParent, std::string_view aName) {
  Required(aParent, "FindDeepChild", "the parent");
  // A queue makes the search breadth first, beginning with the parent itself. Of two objects with
  // the name, the shallower one is returned, and on the same level the one queued earlier.
  std::deque<Transform*> queue{aParent};
  while (!queue.empty()) {
    Transform* c = queue.front();
    queue.pop_front();
    if (c->gameObject()->GetName() == aName) return c;
    for (int i = 0; i < c->childCount(); ++i) queue.push_back(c->GetChild(i));
  }
  return nullptr;
}

void SetSame(Transform* transform, const Transform* original, bool withScale) {
  Required(transform, "SetSame", "the transform");
  Required(original, "SetSame", "the original");
  transform->SetPosition(original->position());
  transform->SetRotation(original->rotation());
  if (withScale) transform->SetLocalScale(original->localScale());
}

void SetSame(Transform* transform, const Transform* original, float smoothTime) {
  Required(transform, "SetSame", "the transform");
  Required(original, "SetSame", "the original");
  Runtime::Tweening::Move(transform, original->position(), smoothTime);
  Runtime::Tweening::Rotate(transform, original->eulerAngles(), smoothTime);
}

BigInteger Multiply(const BigInteger& leftSide, float factor, int shape) {
  const float k = static_cast<float>(shape) * factor;
  return leftSide * BigInteger(k) / BigInteger(shape);
}

// Double holds about 15 significant digits of k where float holds about 7, which matters for a
// shape as large as the one PowerFun passes.
BigInteger Multiply(const BigInteger& leftSide, double factor, int shape) {
  const double k = static_cast<double>(shape) * factor;
  return leftSide * BigInteger(k) / BigInteger(shape);
}

// Compound growth, baseValue * root^power, with the factor kept to seven decimals. For 100, root
// 1.5 and power 2 the factor is 2.25, giving 225.
BigInteger PowerFun(const BigInteger& baseValue, double root, int power) {
  return Multiply(baseValue, std::pow(root, static_cast<double>(power)), 10000000);
}

BigInteger PercentFun(const BigInteger& baseValue, float percent, int power) {
  const float factor = static_cast<float>(power) * percent + 1.0f;
  return Multiply(baseValue, factor, 1000);
}

int PercentFun(int baseValue, float percent, int power) {
  const float value = (static_cast<float>(power) * percent + 1.0f) * static_cast<float>(baseValue);
  // +-2^31 are exact in float; at or beyond 2^31 (or NaN) there is no int value.
  if (!(value >= -2147483648.0f && value < 2147483648.0f))
    throw std::out_of_range("PercentFun: the result does not fit in a 32-bit integer");
  // The cast drops the fraction: 15 with percent 0.25 and power 1 gives 18.75, returned as 18.
  return static_cast<int>(value);
}

float PercentFun(float baseValue, float percent, int power) {
  return (static_cast<float>(power) * percent + 1.0f) * baseValue;
}

// Moves from startValue to endValue by a constant ratio per level. From 100 to 400 in 2 grades the
// step is 2, so levels 0, 1 and 2 give 100, 200 and 400. startValue and gradeNumber are divisors
// and must not be zero.
float SqrtFun(float startValue, float endValue, int gradeNumber, int level) {
  // Each power is taken in double and rounded back to single precision.
  const float step = static_cast<float>(std::pow(static_cast<double>(endValue / startValue),
                                                 static_cast<double>(1.0f / gradeNumber)));
  return startValue *
         static_cast<float>(std::pow(static_cast<double>(step), static_cast<double>(level)));
}

// Picks the form by size and drops fractions of a second: 45.9 gives "45 seconds", 125 gives
// "2:05" and 3725 gives "1:02:05", where 62 whole minutes split into 1 hour and 2 minutes.
std::string FormatTime(double totalSeconds) {
  if (!std::isfinite(totalSeconds))
    throw std::invalid_argument("FormatTime: the number of seconds is not finite");
  const double minutesExact = std::trunc(totalSeconds / 60.0);
  // Tested before the cast below, because converting a double beyond the range of long long is
  // undefined; that range ends near 9.22e18.
  if (std::fabs(minutesExact) >= 9.0e18)
    throw std::out_of_range("FormatTime: the number of seconds is too large");
  const auto s = static_cast<long long>(std::trunc(std::fmod(totalSeconds, 60.0)));
  const auto m = static_cast<long long>(minutesExact);
  if (m >= 60) return fmt::format("{}:{:02}:{:02}", m / 60, m % 60, s);
  if (m >= 1) return fmt::format("{}:{:02}", m, s);
  return fmt::format("{} seconds", s);
}

namespace {
// A parabola that is 0 at x = 0 and x = 1 and peaks at height when x = 0.5. With height 3, x =
// 0.25 gives 2.25.
float Rise(float height, float x) { return -4 * height * x * x + 4 * height * x; }
}  // namespace

Vector3 Parabola(Vector3 start, Vector3 end, float height, float t) {
  const Vector3 mid = Vector3::Lerp(start, end, t);
  // The arc is added to the straight line between the ends: from y 0 to y 2 with height 3, t = 0.5
  // gives 3 + 1 = 4.
  return {mid.x, Rise(height, t) + Runtime::Mathf::Lerp(start.y, end.y, t), mid.z};
}

Vector2 Parabola(Vector2 start, Vector2 end, float height, float t) {
  // Holds x between the two ends, while Rise still gets the raw t: at t = 1.5 the arc term is -3
  // times height.
  const float c = Runtime::Mathf::Clamp01(t);
  return {start.x + (end.x - start.x) * c,
          Rise(height, t) + Runtime::Mathf::Lerp(start.y, end.y, t)};
}

Runtime::Tweening::TweenPtr TweenTimeScale(float to, float duration) {
  Runtime::TimeState& time = Runtime::Time();
  // Starts from the time scale in force at the call, so an interrupted change continues without a
  // jump.
  return Runtime::Tweening::Value(time.timeScale, to, duration,
                                  [](float v) { Runtime::Time().timeScale = v; });
}

std::shared_ptr<Runtime::Render::Material> ChangeColor(const Runtime::Render::Material& material,
                                                       Runtime::Color color) {
  // Colouring a clone leaves other users of the same material unchanged.
  auto copy = material.Clone();
  copy->SetColor(color);
  return copy;
}

void ChangeColor(Runtime::Renderer& renderer, Runtime::Color color) {
  // The renderer must already have a material here; the particle overload creates a default one
  // instead.
  renderer.SetMaterial(ChangeColor(*renderer.material(), color));
}

void ChangeColor(Runtime::ParticleSystem& effect, Runtime::Color color) {
  // Held by reference, so the assignments below replace the effect's own material and not a local
  // copy.
  Runtime::Render::MaterialPtr& material = effect.renderer().material;
  if (!material) material = Runtime::Render::Material::Create("Default-Particle", "Particle");
  material = ChangeColor(*material, color);
}

}  // namespace Zentrik::Common::Tools
