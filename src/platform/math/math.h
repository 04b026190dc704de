/*
 * Supplies small geometric and colour values that are combined with operators, plus scalar
 * helpers. Rotations flow from angles or axes into a quaternion, which turns vectors directly or
 * fills a matrix through TRS; rays meet planes through Raycast. The objects own nothing and share
 * no state. Quaternion rotation and Inverse rely on unit length without checking it, so a
 * quaternion built by hand must be normalised first.
 */
#pragma once
// Value types of the runtime: single-precision vectors, quaternions, colours and matrices.
// Conventions: y is up, +z is forward, +x is right; the floor is the plane y = 0.
// Euler angles are degrees and apply z, then x, then y (about world axes).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace Runtime {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  float Magnitude() const { return std::sqrt(x * x + y * y); }
  constexpr float SqrMagnitude() const { return x * x + y * y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
  // Compares components exactly, unlike Vector3.
  constexpr bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Down() { return {0, -1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Back() { return {0, 0, -1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 Left() { return {-1, 0, 0}; }

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector3& operator+=(Vector3 o) { return *this = *this + o; }
  constexpr Vector3& operator-=(Vector3 o) { return *this = *this - o; }
  constexpr Vector3& operator*=(float s) { return *this = *this * s; }
  // An index other than 0 or 1 reads z.
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  // Lengths of 1e-5 or less give the zero vector, not a unit one; LookRotation tests for that.
  Vector3 Normalized() const {
    float m = Magnitude();
    return m > 1e-5f ? *this / m : Zero();
  }

  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Argument order sets the sign: Cross(Up, Forward) is Right, which LookRotation relies on.
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
  // Clamps t, so the result stays between a and b; LerpUnclamped extrapolates.
  static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return a + (b - a) * t;
  }
  static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  // Lands exactly on target: from 0 to 10 along x in steps of 4 it visits 4, 8, then 10.
  static Vector3 MoveTowards(Vector3 cur, Vector3 target, float maxDelta) {
    Vector3 d = target - cur;
    float m = d.Magnitude();
    // The zero test prevents 0 / 0 when maxDelta is negative.
    if (m <= maxDelta || m == 0.0f) return target;
    return cur + d / m * maxDelta;
  }
  // Critically damped smoothing, carrying `velocity` between calls; no speed limit.
  static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                            float deltaTime);

  // Equality with tolerance: squared distance below 1e-10.
  bool operator==(Vector3 o) const { return (*this - o).SqrMagnitude() < 1e-10f; }
  // Tolerant equality is not transitive: a may equal b and b equal c while a differs from c, so do
  // not build hash keys on it.
  bool operator!=(Vector3 o) const { return !(*this == o); }
};

inline constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

  // For unit quaternions (a * b) * v equals a * (b * v), so the right factor acts first.
  constexpr Quaternion operator*(Quaternion q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  constexpr Vector3 operator*(Vector3 v) const {
    // v' = v + 2w(u x v) + 2u x (u x v)
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  // Flipping the vector part reverses the turn; at other lengths the result would also need
  // dividing by the squared length.
  constexpr Quaternion Inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
  Quaternion Normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    // Near-zero length has no direction to keep, so the identity stands in.
    return m > 1e-12f ? Quaternion{x / m, y / m, z / m, w / m} : Identity();
  }
  static constexpr float Dot(Quaternion a, Quaternion b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }

  // Halves the angle because a quaternion acts on a vector from both sides; 90 degrees about Up
  // gives about (0, 0.707, 0, 0.707), which turns +z to +x. The axis is normalised here, so it
  // needs a direction but not unit length.
  static Quaternion AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.Normalized();
    float h = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
  }
  // The rightmost factor acts first. EulerAngles inverts exactly this order, so the two must
  // change together.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
    return AngleAxis(yDeg, Vector3::Up()) * AngleAxis(xDeg, Vector3::Right()) *
           AngleAxis(zDeg, Vector3::Forward());
  }
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
  // Euler angles in degrees, each in [0, 360), inverse of Euler().
  Vector3 EulerAngles() const;

  // Rotation whose columns (the images of +x, +y, +z) are the given orthonormal axes.
  static Quaternion FromAxes(Vector3 x, Vector3 y, Vector3 z);
  // Rotation whose +z looks along `forward` with +y as close to `up` as possible.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  // The dot product is the cosine of half the angle, hence the factor 2, and its absolute value
  // treats q and -q alike. The min keeps rounding from pushing acos out of range. Differences
  // below about 0.16 degrees read as 0.
  static float Angle(Quaternion a, Quaternion b) {
    float d = std::min(std::fabs(Dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
  }
  // Turns a step in degrees into a Slerp fraction: 30 of a remaining 90 gives t = 1/3, and a step
  // past the end gives 1. A zero angle returns early because it would be the divisor.
  static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
  }
  // q and -q count as equal, being one rotation; the threshold matches Angle, so equal quaternions
  // have Angle 0.
  bool operator==(Quaternion o) const { return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f; }
  bool operator!=(Quaternion o) const { return !(*this == o); }
};

// Channels are stored unclamped; alpha defaults to 1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  // Unlike Vector3::Lerp, t is not clamped, so values outside [0, 1] extrapolate.
  static constexpr Color Lerp(Color p, Color q, float t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
            p.a + (q.a - p.a) * t};
  }
  constexpr bool operator==(const Color&) const = default;
};

// Column-major 4x4 matrix (OpenGL layout): m[col * 4 + row].
struct Matrix4x4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4x4 Identity() { return {}; }
  // For example, at(0, 3) is m[12], the x translation of a TRS matrix. Indices are not checked.
  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector3 MultiplyPoint(Vector3 p) const;  // with perspective divide
  Vector3 MultiplyPoint3x4(Vector3 p) const;
  Vector3 MultiplyVector(Vector3 v) const;
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
  // Perspective projection into OpenGL clip space for a view space looking along +z.
  static Matrix4x4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
  Matrix4x4 Inverse() const;
};

struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length
  // Passing the enter value of a successful Raycast gives the hit point.
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Plane {
  Vector3 normal{0, 1, 0};
  float distance = 0;  // plane: dot(normal, p) + distance = 0
  Plane() = default;
  // The distance is computed from the normalised member, so normal must stay declared before
  // distance. Normal (0, 2, 0) through (0, 3, 0) gives (0, 1, 0) and distance -3.
  Plane(Vector3 inNormal, Vector3 inPoint)
      : normal(inNormal.Normalized()), distance(-Vector3::Dot(normal, inPoint)) {}
  // True only when the ray meets the plane in front of its origin; `enter` is the distance.
  bool Raycast(const Ray& ray, float& enter) const;
};

namespace Mathf {
// Needs lo <= hi. NaN fails both tests and comes back unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
// Snaps when within one step, so repeated calls settle on target instead of swinging around it.
inline float MoveTowards(float cur, float target, float maxDelta) {
  if (std::fabs(target - cur) <= maxDelta) return target;
  return cur + (target > cur ? maxDelta : -maxDelta);
}
}  // namespace Mathf

std::ostream& operator<<(std::ostream& os, const Vector3& v);
std::ostream& operator<<(std::ostream& os, const Quaternion& q);
std::ostream& operator<<(std::ostream& os, const Color& c);

}  // namespace Runtime
