#pragma once
// Quaternion and vector arithmetic four lanes at a time, for chains of rotations worked out
// every physics step (skeletons, ragdoll targets). Each lane performs the scalar operator's
// multiplications, additions and subtractions in the scalar operator's order, so the results
// are the same bits as Quaternion::operator* and friends in math.h (the target has no fused
// multiply-add to contract them; x - y is x + (-y) exactly). Without SSE the scalar operators
// are used.

#include "platform/math/math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Runtime::Lanes {

#if defined(__SSE2__)

static_assert(sizeof(Vector3) == 3 * sizeof(float) && sizeof(Quaternion) == 4 * sizeof(float),
              "the lanes load and store the components as one block");

// x, y, z, w in lanes 0-3; a vector's lane 3 is 0 and never read back.
struct Q {
  __m128 v;
};
struct V {
  __m128 v;
};

inline Q Load(const Quaternion& q) { return {_mm_loadu_ps(&q.x)}; }
// A vector's x and y as one 8-byte move, z as another.
inline V Load(const Vector3& p) {
  const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p.x));
  return {_mm_movelh_ps(xy, _mm_load_ss(&p.z))};
}
inline Quaternion Store(Q q) {
  Quaternion out;
  _mm_storeu_ps(&out.x, q.v);
  return out;
}
inline Vector3 Store(V p) {
  Vector3 out;
  _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), p.v);
  _mm_store_ss(&out.z, _mm_movehl_ps(p.v, p.v));
  return out;
}

namespace Detail {
template <int A, int B, int C, int D>
inline __m128 Shuffle(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(D, C, B, A));
}
inline __m128 Flip(__m128 v, bool x, bool y, bool z, bool w) {
  const __m128 sign = _mm_castsi128_ps(
      _mm_setr_epi32(x ? static_cast<int>(0x80000000u) : 0, y ? static_cast<int>(0x80000000u) : 0,
                     z ? static_cast<int>(0x80000000u) : 0, w ? static_cast<int>(0x80000000u) : 0));
  return _mm_xor_ps(v, sign);
}
// Cross(a, b): a.yzx * b.zxy - a.zxy * b.yzx, lane by lane.
inline __m128 Cross(__m128 a, __m128 b) {
  return _mm_sub_ps(_mm_mul_ps(Shuffle<1, 2, 0, 3>(a), Shuffle<2, 0, 1, 3>(b)),
                    _mm_mul_ps(Shuffle<2, 0, 1, 3>(a), Shuffle<1, 2, 0, 3>(b)));
}
}  // namespace Detail

// a * b, as Quaternion::operator*.
inline Q Mul(Q a, Q b) {
  using Detail::Flip;
  using Detail::Shuffle;
  const __m128 t1 = _mm_mul_ps(Shuffle<3, 3, 3, 3>(a.v), b.v);
  const __m128 t2 = _mm_mul_ps(Shuffle<0, 1, 2, 0>(a.v), Shuffle<3, 3, 3, 0>(b.v));
  const __m128 t3 = _mm_mul_ps(Shuffle<1, 2, 0, 1>(a.v), Shuffle<2, 0, 1, 1>(b.v));
  const __m128 t4 = _mm_mul_ps(Shuffle<2, 0, 1, 2>(a.v), Shuffle<1, 2, 0, 2>(b.v));
  const __m128 s = _mm_add_ps(_mm_add_ps(t1, Flip(t2, false, false, false, true)),
                              Flip(t3, false, false, false, true));
  return {_mm_sub_ps(s, t4)};
}

// q * p, as Quaternion::operator*(Vector3): p + 2w(u x p) + u x 2(u x p).
inline V Rotate(Q q, V p) {
  const __m128 t = _mm_mul_ps(Detail::Cross(q.v, p.v), _mm_set1_ps(2.0f));
  const __m128 w = Detail::Shuffle<3, 3, 3, 3>(q.v);
  return {_mm_add_ps(_mm_add_ps(p.v, _mm_mul_ps(t, w)), Detail::Cross(q.v, t))};
}

inline V Add(V a, V b) { return {_mm_add_ps(a.v, b.v)}; }
inline Q Add(Q a, Q b) { return {_mm_add_ps(a.v, b.v)}; }
inline Q Sub(Q a, Q b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Q Negate(Q q) { return {Detail::Flip(q.v, true, true, true, true)}; }
inline Q Scale(Q q, float s) { return {_mm_mul_ps(q.v, _mm_set1_ps(s))}; }

// Each component divided by s.
inline Q Divide(Q q, float s) { return {_mm_div_ps(q.v, _mm_set1_ps(s))}; }

// Quaternion::Dot: the four products summed x, y, z, w in turn.
inline float Dot(Q a, Q b) {
  const __m128 p = _mm_mul_ps(a.v, b.v);
  __m128 s = _mm_add_ss(p, Detail::Shuffle<1, 1, 1, 1>(p));
  s = _mm_add_ss(s, Detail::Shuffle<2, 2, 2, 2>(p));
  return _mm_cvtss_f32(_mm_add_ss(s, Detail::Shuffle<3, 3, 3, 3>(p)));
}

#else

struct Q {
  Quaternion v;
};
struct V {
  Vector3 v;
};
inline Q Load(const Quaternion& q) { return {q}; }
inline V Load(const Vector3& p) { return {p}; }
inline Quaternion Store(Q q) { return q.v; }
inline Vector3 Store(V p) { return p.v; }
inline Q Mul(Q a, Q b) { return {a.v * b.v}; }
inline V Rotate(Q q, V p) { return {q.v * p.v}; }
inline V Add(V a, V b) { return {a.v + b.v}; }
inline Q Add(Q a, Q b) { return {{a.v.x + b.v.x, a.v.y + b.v.y, a.v.z + b.v.z, a.v.w + b.v.w}}; }
inline Q Sub(Q a, Q b) { return {{a.v.x - b.v.x, a.v.y - b.v.y, a.v.z - b.v.z, a.v.w - b.v.w}}; }
inline Q Negate(Q q) { return {{-q.v.x, -q.v.y, -q.v.z, -q.v.w}}; }
inline Q Scale(Q q, float s) { return {{q.v.x * s, q.v.y * s, q.v.z * s, q.v.w * s}}; }
inline Q Divide(Q q, float s) { return {{q.v.x / s, q.v.y / s, q.v.z / s, q.v.w / s}}; }
inline float Dot(Q a, Q b) { return Quaternion::Dot(a.v, b.v); }

#endif

// Quaternion::Normalized.
inline Q Normalized(Q q) {
  const float m = std::sqrt(Dot(q, q));
  return m > 1e-12f ? Divide(q, m) : Load(Quaternion::Identity());
}

}  // namespace Runtime::Lanes
