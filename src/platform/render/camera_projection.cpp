/*
 * Maps between world space and viewport pixels for a perspective camera. The setters store lens,
 * viewport and pose; everything else is computed from those on demand, so no matrix can go stale.
 * ScreenPointToRay and ScreenToWorldPoint both build on ScreenToCameraDirection, which
 * WorldToScreenPoint inverts, so a change to the tangent, aspect or y flip must be made in both
 * directions.
 */
#include "platform/render/camera_projection.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Runtime::Render {

void CameraProjection::SetPerspective(float fovYDegrees, float nearClip, float farClip) {
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(fovYDegrees > 0.0f && fovYDegrees < 180.0f))
    throw std::invalid_argument("CameraProjection: field of view must be in (0, 180) degrees");
  if (!(nearClip > 0.0f && farClip > nearClip) || std::isinf(farClip))
    throw std::invalid_argument("CameraProjection: clip planes need 0 < near < far (finite)");
  fovY_ = fovYDegrees;
  near_ = nearClip;
  far_ = farClip;
}

void CameraProjection::SetViewport(int width, int height) {
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("CameraProjection: viewport must be at least 1 x 1 pixels, got " +
                                std::to_string(width) + " x " + std::to_string(height));
  width_ = width;
  height_ = height;
}

void CameraProjection::SetPose(Vector3 position, Quaternion rotation) {
  position_ = position;
  rotation_ = rotation.Normalized();
}

Matrix4x4 CameraProjection::ViewMatrix() const {
  // Inverse of the camera's rigid placement: rotate by the conjugate, then undo the offset.
  Quaternion inv = rotation_.Inverse();
  Matrix4x4 r = Matrix4x4::TRS(Vector3::Zero(), inv, Vector3::One());
  // Inverting p + R * v gives R^-1 * v - R^-1 * p, so the position has to be rotated before it
  // becomes the translation column.
  Vector3 t = inv * -position_;
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Matrix4x4 CameraProjection::ProjectionMatrix() const {
  return Matrix4x4::Perspective(fovY_, Aspect(), near_, far_);
}

Vector3 CameraProjection::ScreenToCameraDirection(float x, float y) const {
  float tanHalf = std::tan(fovY_ * kDeg2Rad * 0.5f);
  // At 1280 x 720, pixel (960, 180) gives ndcX = 1.5 - 1 = 0.5 and ndcY = 1 - 0.5 = 0.5.
  float ndcX = 2.0f * x / static_cast<float>(width_) - 1.0f;
  float ndcY = 1.0f - 2.0f * y / static_cast<float>(height_);  // screen y grows downward
  return {ndcX * tanHalf * Aspect(), ndcY * tanHalf, 1.0f};
}

Ray CameraProjection::ScreenPointToRay(Vector3 screen) const {
  Vector3 cam = ScreenToCameraDirection(screen.x, screen.y);
  Ray ray;
  // cam still has z = 1 here, so scaling by near_ lands exactly on the near plane; a normalised
  // cam would fall short of it away from the centre.
  ray.origin = position_ + rotation_ * (cam * near_);
  ray.direction = (rotation_ * cam).Normalized();
  return ray;
}

Vector3 CameraProjection::WorldToScreenPoint(Vector3 world) const {
  Vector3 cam = rotation_.Inverse() * (world - position_);
  float depth = cam.z;
  // A point in the camera's own plane has no projection; push it just off the plane.
  float d = std::fabs(depth) < 1e-7f ? (depth < 0 ? -1e-7f : 1e-7f) : depth;
  float tanHalf = std::tan(fovY_ * kDeg2Rad * 0.5f);
  float ndcX = cam.x / (d * tanHalf * Aspect());
  float ndcY = cam.y / (d * tanHalf);
  // Only the divisions use the nudged d; z returns the true depth, which ScreenToWorldPoint needs
  // to reverse the mapping.
  return {(ndcX + 1.0f) * 0.5f * static_cast<float>(width_),
          (1.0f - ndcY) * 0.5f * static_cast<float>(height_), depth};
}

Vector3 CameraProjection::ScreenToWorldPoint(Vector3 screen) const {
  return position_ + rotation_ * (ScreenToCameraDirection(screen.x, screen.y) * screen.z);
}

}  // namespace Runtime::Render
