#pragma once
// Stateless helpers of the shared Tools namespace: vectors, random choice, scene-tree searches,
// copying placement, growth formulas for game economies, clock texts, a parabola, material
// colours and a time-scale tween. (Text reversal is in tools_text.h, timers in tools_timers.h,
// the asynchronous helpers in helpers/async_tools.h.)
//
// Random operations use Runtime::Random: float ranges include both ends, integer ranges exclude
// the upper one. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bigint/big_integer.h"
#include "platform/core/game_object.h"
#include "platform/core/random.h"
#include "platform/math/math.h"
#include "platform/render/material.h"
#include "platform/tween/tween.h"

namespace Zentrik::Helpers {
class GizmoSphere;
}

namespace Runtime {
class Renderer;
class ParticleSystem;
}  // namespace Runtime

namespace Zentrik::Common::Tools {

// ---------------------------------------------------------------- vectors

inline Runtime::Vector3 ChangeX(Runtime::Vector3 vector, float x) {
  return {x, vector.y, vector.z};
}
inline Runtime::Vector3 ChangeY(Runtime::Vector3 vector, float y) {
  return {vector.x, y, vector.z};
}
inline Runtime::Vector3 ChangeZ(Runtime::Vector3 vector, float z) {
  return {vector.x, vector.y, z};
}
inline Runtime::Vector3 ToVector(float value) { return {value, value, value}; }

// Component-wise mean; the zero vector for no points. With nullifyY the result's y is 0.
Runtime::Vector3 GetCenterPoint(std::span<const Runtime::Vector3> points, bool nullifyY);
// The same over the world positions.
Runtime::Vector3 GetCenterPoint(std::span<Runtime::Transform* const> points, bool nullifyY);

// ---------------------------------------------------------------- random choice

// True when a draw in [0, 1] is below `chance` clamped to [0, 1].
bool Chance(float chance);
bool RandomBool();

namespace detail {
[[noreturn]] void ThrowEmptyList(const char* operation);
}

template <class T>
T RandomItem(const std::vector<T>& list) {
  if (list.empty()) detail::ThrowEmptyList("RandomItem");
  return list[static_cast<std::size_t>(Runtime::Random::Range(0, static_cast<int>(list.size())))];
}

// An index chosen with probability proportional to its weight. The interval tests are strict,
// so a draw on a boundary (0 included) falls through to the last index.
template <class T>
int RandomIndexByWeights(const std::vector<T>& list, std::span<const float> weights) {
  if (list.size() != weights.size()) throw std::invalid_argument("Illegal size for weights array");
  double total = 0;  // accumulated in double, as sums of floats are
  for (float w : weights) total += w;
  const float r = Runtime::Random::Range(0.0f, static_cast<float>(total));
  float s = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (r > s && r < s + weights[i]) return static_cast<int>(i);
    s += weights[i];
  }
  return static_cast<int>(list.size()) - 1;
}

template <class T>
T RandomItemByWeights(const std::vector<T>& list, std::span<const float> weights) {
  const int index = RandomIndexByWeights(list, weights);
  if (index < 0) detail::ThrowEmptyList("RandomItemByWeights");
  return list[static_cast<std::size_t>(index)];
}
template <class T>
T RandomItemByWeights(const std::vector<T>& list, const std::vector<float>& weights) {
  return RandomItemByWeights(list, std::span<const float>(weights));
}

// Element i for a draw in (edge[i-1], edge[i]] (edge[-1] = 0); the last element takes the rest.
template <class T>
T RandomItemEdges(const std::vector<T>& list, std::span<const float> chanceEdges) {
  if (list.size() != chanceEdges.size() + 1)
    throw std::invalid_argument("Illegal size for chances array");
  const float r = Runtime::Random::Range(0.0f, 1.0f);
  float prev = 0;
  for (std::size_t i = 0; i < chanceEdges.size(); ++i) {
    if (r > prev && r <= chanceEdges[i]) return list[i];
    prev = chanceEdges[i];
  }
  return list.back();
}

// Every position swaps with one drawn from the whole list.
template <class T>
void Shuffle(std::vector<T>& list) {
  const int count = static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) {
    const int j = Runtime::Random::Range(0, count);
    std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
  }
}

// A point of the horizontal disc around center: angle drawn first, then the distance (uniform,
// so points gather toward the centre).
Runtime::Vector3 GetRandomPointInArea(Runtime::Vector3 center, float radius);
Runtime::Vector3 GetRandomPointInArea(const Helpers::GizmoSphere& gizmo);

// ---------------------------------------------------------------- scene tree

// Direct children in child-index order.
std::vector<Runtime::Transform*> GetChildren(const Runtime::Transform* parent);
// Destroys the scene object of every direct child (deferred to the end of the frame).
void DestroyChildren(const Runtime::Transform* parent);
// Every descendant whose tag equals `tag`, depth first, a parent before its descendants; the
// object itself is not tested.
std::vector<Runtime::GameObject*> FindChildrenWithTag(const Runtime::GameObject* sceneObject,
                                                      std::string_view tag);
// The first transform named aName in breadth-first order from aParent itself, or nullptr.
Runtime::Transform* FindDeepChild(Runtime::Transform* aParent, std::string_view aName);
// World position and rotation of `original`; with withScale its local scale too.
void SetSame(Runtime::Transform* transform, const Runtime::Transform* original, bool withScale);
// Tweens toward the world placement `original` has now, over smoothTime seconds.
void SetSame(Runtime::Transform* transform, const Runtime::Transform* original, float smoothTime);

// ---------------------------------------------------------------- growth formulas

// (cur - start) / (end - start), not clamped.
inline float Progress(float start, float end, float cur) { return (cur - start) / (end - start); }
// leftSide x k / shape with k = shape x factor truncated (single precision for float factors);
// shape is the factor's precision (1000 keeps three decimals). Divisions truncate toward zero.
// A factor product that is not finite throws std::invalid_argument; shape 0 std::domain_error.
Runtime::BigInteger Multiply(const Runtime::BigInteger& leftSide, float factor, int shape);
Runtime::BigInteger Multiply(const Runtime::BigInteger& leftSide, double factor, int shape);
// baseValue x root^power, the power in double precision, kept to seven decimals.
Runtime::BigInteger PowerFun(const Runtime::BigInteger& baseValue, double root, int power);
// baseValue x (power x percent + 1), the factor kept to three decimals.
Runtime::BigInteger PercentFun(const Runtime::BigInteger& baseValue, float percent, int power);
// ((power x percent + 1) x baseValue) in single precision, truncated; a result beyond the
// 32-bit range (or not a number) throws std::out_of_range.
int PercentFun(int baseValue, float percent, int power);
float PercentFun(float baseValue, float percent, int power);
// The geometric series from startValue (level 0) to endValue (level gradeNumber).
float SqrtFun(float startValue, float endValue, int gradeNumber, int level);

// ---------------------------------------------------------------- texts

// "H:MM:SS" from an hour on, "M:SS" from a minute on, else "S seconds"; parts are cut, never
// rounded. Not-finite input throws std::invalid_argument.
std::string FormatTime(double totalSeconds);

// ---------------------------------------------------------------- curves

// A point of the arc from start to end rising `height` above the straight line at t = 0.5.
// The horizontal part clamps t to [0, 1]; the rise does not, so y falls away outside it.
Runtime::Vector3 Parabola(Runtime::Vector3 start, Runtime::Vector3 end, float height, float t);
Runtime::Vector2 Parabola(Runtime::Vector2 start, Runtime::Vector2 end, float height, float t);

// ---------------------------------------------------------------- presentation

// A value tween of the current engine's time scale from its value now to `to`.
Runtime::Tweening::TweenPtr TweenTimeScale(float to, float duration);
// A copy of `material` whose main colour is `color`; `material` is unchanged.
std::shared_ptr<Runtime::Render::Material> ChangeColor(const Runtime::Render::Material& material,
                                                       Runtime::Color color);
// Gives the renderer its own copy of its current material in `color`, so that the tint never
// reaches other renderers that shared the material.
void ChangeColor(Runtime::Renderer& renderer, Runtime::Color color);
// The same for the material a particle effect is drawn with.
void ChangeColor(Runtime::ParticleSystem& effect, Runtime::Color color);

}  // namespace Zentrik::Common::Tools
