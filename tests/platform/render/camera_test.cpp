#include "platform/render/camera_projection.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Runtime::Plane;
using Runtime::Quaternion;
using Runtime::Ray;
using Runtime::Vector3;
using Runtime::Render::CameraProjection;

namespace {

CameraProjection FloorCamera(float yaw = 0.0f) {
  CameraProjection cam;
  cam.SetPerspective(60.0f, 0.3f, 200.0f);
  cam.SetViewport(1280, 720);
  cam.SetPose({1.5f, 12.0f, -7.0f}, Quaternion::Euler(60.0f, yaw, 0.0f));
  return cam;
}

Vector3 HitFloor(const CameraProjection& cam, float x, float y) {
  Ray ray = cam.ScreenPointToRay({x, y, 0});
  float enter = 0;
  EXPECT_TRUE(Plane(Vector3::Up(), Vector3::Zero()).Raycast(ray, enter)) << x << "," << y;
  return ray.GetPoint(enter);
}

}  // namespace

TEST(PlaneRaycast, HitsOnlyInFrontOfTheOrigin) {
  Plane floor(Vector3::Up(), Vector3::Zero());
  Plane raised({0, 2, 0}, {3, 1.5f, -4});  // normal is normalised: y = 1.5
  struct Case {
    Plane plane;
    Ray ray;
    bool hit;
    float enter;
  };
  const Case cases[] = {
      {floor, {{0, 5, 0}, {0, -1, 0}}, true, 5.0f},
      {floor, {{0, 5, 0}, Vector3{0, -1, 1}.Normalized()}, true, 5.0f * std::sqrt(2.0f)},
      {floor, {{0, 5, 0}, {0, 1, 0}}, false, 0},     // pointing away
      {floor, {{0, 5, 0}, {1, 0, 0}}, false, 0},     // parallel
      {floor, {{0, -2, 0}, {0, 1, 0}}, true, 2.0f},  // from below: the plane is two-sided
      {floor, {{0, 0, 0}, {0, -1, 0}}, false, 0},    // starting on the plane
      {raised, {{0, 4, 0}, {0, -1, 0}}, true, 2.5f},
      {raised, {{0, 1, 0}, {0, -1, 0}}, false, 0},
  };
  for (const Case& c : cases) {
    float enter = -1;
    EXPECT_EQ(c.plane.Raycast(c.ray, enter), c.hit) << c.ray.origin << " " << c.ray.direction;
    if (c.hit) {
      EXPECT_NEAR(enter, c.enter, 1e-4f);
    }
  }
}

TEST(CameraProjection, FloorPickRoundTripsWithinAPixel) {
  for (float yaw : {0.0f, 35.0f, -120.0f}) {
    CameraProjection cam = FloorCamera(yaw);
    for (int gx = 0; gx <= 8; ++gx) {
      for (int gy = 0; gy <= 6; ++gy) {
        float x = 1280.0f * gx / 8.0f, y = 720.0f * gy / 6.0f;
        Vector3 hit = HitFloor(cam, x, y);
        EXPECT_NEAR(hit.y, 0.0f, 1e-3f);
        Vector3 back = cam.WorldToScreenPoint(hit);
        EXPECT_NEAR(back.x, x, 1.0f) << "yaw " << yaw;
        EXPECT_NEAR(back.y, y, 1.0f) << "yaw " << yaw;
        EXPECT_GT(back.z, 0.0f);
      }
    }
  }
}

TEST(CameraProjection, ScreenAxesFollowTheTopLeftConvention) {
  CameraProjection cam = FloorCamera(35.0f);
  // The centre of the screen looks straight along the camera's forward axis.
  Ray centre = cam.ScreenPointToRay({640, 360, 0});
  EXPECT_GT(Vector3::Dot(centre.direction, cam.Forward()), 0.99999f);
  EXPECT_NEAR(Vector3::Distance(centre.origin, cam.Position()), 0.3f, 1e-4f);
  // Screen right is rotation * (+x); moving down the screen comes closer to the camera.
  Vector3 c = HitFloor(cam, 640, 360);
  Vector3 r = HitFloor(cam, 740, 360);
  Vector3 d = HitFloor(cam, 640, 460);
  EXPECT_GT(Vector3::Dot((r - c).Normalized(), cam.Right()), 0.999f);
  EXPECT_LT(Vector3::Distance(d, cam.Position()), Vector3::Distance(c, cam.Position()));
  // Top-left corner lies up and to the left of the centre in camera terms.
  Ray tl = cam.ScreenPointToRay({0, 0, 0});
  EXPECT_LT(Vector3::Dot(tl.direction, cam.Right()), 0.0f);
  EXPECT_GT(Vector3::Dot(tl.direction, cam.Up()), 0.0f);
  // A point at a known depth comes back to the same pixel.
  Vector3 w = cam.ScreenToWorldPoint({200, 100, 9});
  Vector3 s = cam.WorldToScreenPoint(w);
  EXPECT_NEAR(s.x, 200, 1e-2f);
  EXPECT_NEAR(s.y, 100, 1e-2f);
  EXPECT_NEAR(s.z, 9, 1e-4f);
  EXPECT_LT(cam.WorldToScreenPoint(cam.Position() - cam.Forward()).z, 0.0f);
}

TEST(CameraProjection, RayAwayFromTheFloorMisses) {
  CameraProjection cam;
  cam.SetPose({0, 3, 0}, Quaternion::Euler(-30.0f, 0, 0));  // looking up
  float enter = 0;
  Plane floor(Vector3::Up(), Vector3::Zero());
  EXPECT_FALSE(floor.Raycast(cam.ScreenPointToRay({640, 360, 0}), enter));
  EXPECT_FALSE(floor.Raycast(cam.ScreenPointToRay({640, 0, 0}), enter));
  // Tilted up by half the field of view, the bottom edge (y = 720) looks at the horizon; a
  // point below it dips under the horizon and meets the floor far away.
  EXPECT_TRUE(floor.Raycast(cam.ScreenPointToRay({640, 800, 0}), enter));
}

TEST(CameraProjection, MatricesAgreeWithTheScreenMapping) {
  CameraProjection cam = FloorCamera(20.0f);
  Runtime::Matrix4x4 vp = cam.ViewProjectionMatrix();
  for (Vector3 w : {Vector3{0, 0, 0}, Vector3{3, 0.5f, 2}, Vector3{-4, 1, 6}}) {
    Vector3 ndc = vp.MultiplyPoint(w);
    Vector3 s = cam.WorldToScreenPoint(w);
    EXPECT_NEAR((ndc.x + 1) * 0.5f * 1280, s.x, 1e-2f);
    EXPECT_NEAR((1 - ndc.y) * 0.5f * 720, s.y, 1e-2f);
    EXPECT_GT(ndc.z, -1.0f);
    EXPECT_LT(ndc.z, 1.0f);
    Vector3 view = cam.ViewMatrix().MultiplyPoint3x4(w);
    EXPECT_NEAR(view.z, s.z, 1e-4f);
  }
  // Near and far planes land on the ends of the depth range.
  Vector3 nearPt = cam.Position() + cam.Forward() * 0.3f;
  Vector3 farPt = cam.Position() + cam.Forward() * 200.0f;
  EXPECT_NEAR(vp.MultiplyPoint(nearPt).z, -1.0f, 1e-4f);
  EXPECT_NEAR(vp.MultiplyPoint(farPt).z, 1.0f, 1e-3f);
}

TEST(CameraProjection, RejectsBadSettings) {
  CameraProjection cam;
  EXPECT_THROW(cam.SetViewport(0, 720), std::invalid_argument);
  EXPECT_THROW(cam.SetViewport(1280, -1), std::invalid_argument);
  EXPECT_THROW(cam.SetPerspective(0, 0.3f, 100), std::invalid_argument);
  EXPECT_THROW(cam.SetPerspective(180, 0.3f, 100), std::invalid_argument);
  EXPECT_THROW(cam.SetPerspective(60, 0, 100), std::invalid_argument);
  EXPECT_THROW(cam.SetPerspective(60, 5, 5), std::invalid_argument);
  EXPECT_EQ(cam.FieldOfView(), 60.0f);
  EXPECT_EQ(cam.Width(), 1280);
}
