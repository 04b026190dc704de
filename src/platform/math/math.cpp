/*
 * Computes damped motion, conversions between quaternions, Euler angles and axes, matrix products
 * and inverses, and ray-plane hits. LookRotation builds three axes and hands them to FromAxes; TRS
 * turns scaled axes by a quaternion to fill matrix columns. No state is kept between calls, as
 * SmoothDamp's velocity belongs to its caller. A zero direction or a singular matrix yields the
 * identity, not an error.
 */
#include "platform/math/math.h"

namespace Runtime {

// Follows a critically damped spring, with e^-x approximated by the reciprocal of a cubic that
// stays within (0, 1] for non-negative steps, so a long frame cannot blow up. Pass the same
// velocity variable back on the next call.
Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                            float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * deltaTime;
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  Vector3 change = current - target;
  Vector3 temp = (velocity + change * omega) * deltaTime;
  velocity = (velocity - temp * omega) * exp;
  Vector3 out = target + (change + temp) * exp;
  // Do not overshoot the target.
  if (Vector3::Dot(target - current, out - target) > 0) {
    // Here out lies beyond target as seen from current. Snapping it first makes the difference
    // zero, so velocity restarts at zero too.
    out = target;
    velocity = deltaTime > 0 ? (out - target) / deltaTime : Vector3::Zero();
  }
  return out;
}

namespace {
float NormalizeAngle(float deg) {
  float a = std::fmod(deg, 360.0f);
  if (a < 0) a += 360.0f;
  // A tiny negative such as -1e-9 plus 360 rounds to exactly 360 in float, which must become 0.
  if (a >= 360.0f) a -= 360.0f;
  return a;
}
}  // namespace

// The arcsine confines x to 90 degrees either side of zero before wrapping, so some triples return
// as an equivalent one: Euler(120, 0, 0) gives about (60, 180, 180).
Vector3 Quaternion::EulerAngles() const {
  // Rotation matrix of q = Ry * Rx * Rz; extract x from m21 (row 1? see derivation below).
  // For R = Ry Rx Rz: R[1][2] = -sin(x); R[0][2] = sin(y)cos(x); R[2][2] = cos(y)cos(x);
  // R[1][0] = cos(x)sin(z); R[1][1] = cos(x)cos(z).
  Quaternion q = Normalized();
  float r12 = 2.0f * (q.y * q.z - q.w * q.x);
  float r02 = 2.0f * (q.x * q.z + q.w * q.y);
  float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  float r10 = 2.0f * (q.x * q.y + q.w * q.z);
  float r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  // Rounding can push the sine past 1, where asin returns NaN.
  float sx = Mathf::Clamp(-r12, -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  if (std::fabs(sx) < 0.9999f) {
    ey = std::atan2(r02, r22);
    ez = std::atan2(r10, r11);
  } else {
    // Gimbal lock: fold z into y.
    float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    // With z taken as 0 the first matrix column is (cos y, 0, -sin y), so y carries the whole
    // combined turn.
    ey = std::atan2(-r20, r00);
    ez = 0.0f;
  }
  return {NormalizeAngle(ex * kRad2Deg), NormalizeAngle(ey * kRad2Deg),
          NormalizeAngle(ez * kRad2Deg)};
}

// The up argument only steers the roll: the real up axis is rebuilt from forward and right, so the
// axes are orthonormal even when up is tilted or not of unit length.
Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0.0f) return Identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.SqrMagnitude() < 1e-12f) {
    // forward parallel to up: pick any perpendicular right axis
    r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3::Right() : Vector3::Forward(), f);
    r = Vector3::Cross(r, f);
  }
  r = r.Normalized();
  Vector3 u = Vector3::Cross(f, r);
  return FromAxes(r, u, f);
}

// Each branch takes a component that is surely not small as a quarter of s and divides the rest by
// s, which keeps s away from zero. A half turn about y has trace -1 and takes the m11 branch: s =
// 4, y = 1.
Quaternion Quaternion::FromAxes(Vector3 x, Vector3 y, Vector3 z) {
  float m00 = x.x, m01 = y.x, m02 = z.x;
  float m10 = x.y, m11 = y.y, m12 = z.y;
  float m20 = x.z, m21 = y.z, m22 = z.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = Mathf::Clamp01(t);
  float d = Dot(a, b);
  if (d < 0) {
    // q and -q are the same rotation, so negating b picks the shorter arc without changing the end
    // pose.
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Here sin(theta) nears zero and would spoil the divisions below, so blend linearly and
  // renormalise.
  if (d > 0.9995f) {
    Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                 a.w + (b.w - a.w) * t};
    return r.Normalized();
  }
  float theta = std::acos(d);
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s;
  float wb = std::sin(t * theta) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                    a.w * wa + b.w * wb}
      .Normalized();
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(rr, k) * o.at(k, c);
      r.at(rr, c) = s;
    }
  return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
  float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
  float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
  float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
  // Affine matrices give w = 1 and skip the divide; w = 0 has no finite image and returns
  // undivided.
  if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
  return {x, y, z};
}

// Ignores the bottom row, so it agrees with MultiplyPoint when that row is (0, 0, 0, 1), as TRS
// builds it.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

// Omits the translation column, as suits directions and offsets; scale still changes the length.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
          at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

// Applies scale, then rotation, then translation: t = (5, 0, 0), no rotation and s = (2, 2, 2)
// send (1, 0, 0) to (7, 0, 0).
Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  Vector3 cx = q * Vector3{s.x, 0, 0};
  Vector3 cy = q * Vector3{0, s.y, 0};
  Vector3 cz = q * Vector3{0, 0, s.z};
  Matrix4x4 r;
  r.m[0] = cx.x, r.m[1] = cx.y, r.m[2] = cx.z, r.m[3] = 0;
  r.m[4] = cy.x, r.m[5] = cy.y, r.m[6] = cy.z, r.m[7] = 0;
  r.m[8] = cz.x, r.m[9] = cz.y, r.m[10] = cz.z, r.m[11] = 0;
  r.m[12] = t.x, r.m[13] = t.y, r.m[14] = t.z, r.m[15] = 1;
  return r;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
  // View space looks along +z; clip z maps near -> -1, far -> +1.
  float f = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  Matrix4x4 r;
  // A new matrix is the identity, and its at(3, 3) = 1 would corrupt w.
  for (float& v : r.m) v = 0;
  r.at(0, 0) = f / aspect;
  r.at(1, 1) = f;
  // With near 1 and far 3 these two terms are 2 and -3: z = 1 gives -1 / 1 = -1, and z = 3 gives 3
  // / 3 = 1.
  r.at(2, 2) = (zFar + zNear) / (zFar - zNear);
  r.at(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
  r.at(3, 2) = 1.0f;
  return r;
}

// Divides the adjugate by the determinant: inv holds signed 3x3 cofactors, already transposed, and
// det reuses four of them.
Matrix4x4 Matrix4x4::Inverse() const {
  const float* a = m;
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Matrix4x4 r;
  // Only an exactly zero determinant counts as singular; the caller gets the identity and no other
  // signal.
  if (det == 0.0f) return r;
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
  return r;
}

// Solves the plane equation for the distance along the ray. From (0, 5, 0) straight down to the
// floor, vdot = -1 and ndot = -5, so enter = 5. A plane behind the origin returns false but leaves
// a negative enter.
bool Plane::Raycast(const Ray& ray, float& enter) const {
  float vdot = Vector3::Dot(ray.direction, normal);
  float ndot = -Vector3::Dot(ray.origin, normal) - distance;
  if (std::fabs(vdot) < 1e-7f) {
    enter = 0;
    return false;
  }
  enter = ndot / vdot;
  return enter > 0.0f;
}

std::ostream& operator<<(std::ostream& os, const Vector3& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
  return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

}  // namespace Runtime
