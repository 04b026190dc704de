#pragma once
// Perspective camera maths shared by the renderer and by input (picking the floor under a
// finger).
//
// Screen convention: a screen point (x, y) is in pixels of the viewport with its origin at the
// TOP-LEFT corner, x growing to the right and y growing DOWNWARD (as window and touch events
// report them). (0, 0) is the top-left corner of the top-left pixel, (width, height) the
// bottom-right corner of the bottom-right pixel, (width / 2, height / 2) the centre.
//
// The camera looks along its local +z with local +y up; world screen-right is
// rotation * (+x). ViewMatrix() maps world space into that camera space (x right, y up,
// z forward), and ProjectionMatrix() maps camera space into OpenGL clip space (near plane to
// depth -1, far plane to +1). Screen axes keep the camera's own right and up, so a face wound
// counter-clockwise as the camera sees it is counter-clockwise in window space (GL_CCW front).

#include "platform/math/math.h"

namespace Runtime::Render {

class CameraProjection {
 public:
  // Vertical field of view in degrees, in (0, 180); 0 < nearClip < farClip. Throws
  // std::invalid_argument otherwise (the previous values stay).
  void SetPerspective(float fovYDegrees, float nearClip, float farClip);
  // Viewport size in pixels, both > 0; throws std::invalid_argument otherwise.
  void SetViewport(int width, int height);
  // Camera placement in the world; the rotation is normalised.
  void SetPose(Vector3 position, Quaternion rotation);

  float FieldOfView() const { return fovY_; }
  float NearClip() const { return near_; }
  float FarClip() const { return far_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  float Aspect() const { return static_cast<float>(width_) / static_cast<float>(height_); }
  Vector3 Position() const { return position_; }
  Quaternion Rotation() const { return rotation_; }
  Vector3 Forward() const { return rotation_ * Vector3::Forward(); }
  Vector3 Right() const { return rotation_ * Vector3::Right(); }
  Vector3 Up() const { return rotation_ * Vector3::Up(); }

  Matrix4x4 ViewMatrix() const;
  Matrix4x4 ProjectionMatrix() const;
  Matrix4x4 ViewProjectionMatrix() const { return ProjectionMatrix() * ViewMatrix(); }

  // The ray from the camera through a screen point; screen.z is ignored. The ray starts on the
  // near plane and its direction has unit length.
  Ray ScreenPointToRay(Vector3 screen) const;
  // (x, y) in screen pixels as above, z = depth in world units along the camera's forward
  // axis. Points behind the camera get a negative depth (their x and y are mirrored through
  // the centre and should not be drawn).
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The world point at depth screen.z (along the forward axis) under screen (x, y).
  Vector3 ScreenToWorldPoint(Vector3 screen) const;

 private:
  // Camera-space point at depth 1 under a screen point.
  Vector3 ScreenToCameraDirection(float x, float y) const;

  float fovY_ = 60.0f;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  int width_ = 1280;
  int height_ = 720;
  Vector3 position_{};
  Quaternion rotation_{};
};

}  // namespace Runtime::Render
