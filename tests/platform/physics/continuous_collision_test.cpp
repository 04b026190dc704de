// Continuous collision: a small fast body is stopped by a thin floor or wall that it would pass
// in one step otherwise, and still passes what its layers, or a disabled collider, let through.

#include <gtest/gtest.h>

#include <string>

#include "physics_test_util.h"

using namespace PhysicsTest;

namespace {

struct SweepCase {
  const char* name;
  ShapeDesc shape;
  bool continuous;
  bool wallCollides;  // the wall's layer collides with the body's
  bool stopped;       // expected: the body ends on the near side of the wall
};

class ThinWall : public ::testing::TestWithParam<SweepCase> {};

// A 0.1 m wall across the path of a body thrown at 15 m/s (0.3 m a step), without gravity.
TEST_P(ThinWall, FastSmallBodyStopsOnlyWhereItShould) {
  const SweepCase& c = GetParam();
  PhysicsWorld w;
  w.SetGravity({0, 0, 0});
  w.SetLayersCollide(0, 3, false);
  BodyDesc wall;
  wall.kind = BodyKind::Static;
  wall.position = {2.0f, 0, 0};
  wall.shapes = {ShapeDesc::Box({0.05f, 2, 2})};
  wall.layer = c.wallCollides ? 0 : 3;
  w.CreateBody(wall);
  BodyDesc d;
  d.position = {0, 0, 0};
  d.shapes = {c.shape};
  d.mass = 0.3f;
  d.continuousCollision = c.continuous;
  BodyId body = w.CreateBody(d);
  EXPECT_EQ(w.ContinuousCollision(body), c.continuous);
  w.SetLinearVelocity(body, {15, 0, 0});
  for (int i = 0; i < 30; ++i) w.Step(kDt);
  const float x = w.GetTransform(body).position.x;
  if (c.stopped) {
    EXPECT_LT(x, 2.0f) << "passed through the wall";
    EXPECT_GT(x, 1.5f);
  } else {
    EXPECT_GT(x, 5.0f) << "stopped where nothing should stop it";
  }
}

const ShapeDesc kCup = ShapeDesc::Capsule(0.035f, 0.2f);
const ShapeDesc kPlate = ShapeDesc::Box({0.16f, 0.005f, 0.16f});
const ShapeDesc kBall = ShapeDesc::Sphere(0.03f);

INSTANTIATE_TEST_SUITE_P(
    Physics, ThinWall,
    ::testing::Values(SweepCase{"CupWithoutSweepPassesThrough", kCup, false, true, false},
                      SweepCase{"CupSwept", kCup, true, true, true},
                      SweepCase{"PlateSwept", kPlate, true, true, true},
                      SweepCase{"BallSwept", kBall, true, true, true},
                      SweepCase{"SweptThroughAnIgnoredLayer", kCup, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Switched on and off at run time; a kinematic body keeps the flag for when it turns dynamic; a
// disabled shape neither stops a sweep nor sizes one.
TEST(PhysicsContinuous, FlagFollowsKindAndShapes) {
  PhysicsWorld w;
  w.SetGravity({0, 0, 0});
  BodyDesc wall;
  wall.kind = BodyKind::Static;
  wall.position = {2.0f, 0, 0};
  wall.shapes = {ShapeDesc::Box({0.05f, 2, 2})};
  BodyId wallId = w.CreateBody(wall);

  BodyDesc d;
  d.kind = BodyKind::Kinematic;
  d.shapes = {kBall};
  d.continuousCollision = true;
  BodyId body = w.CreateBody(d);
  w.SetKind(body, BodyKind::Dynamic);
  EXPECT_TRUE(w.ContinuousCollision(body));
  w.SetLinearVelocity(body, {15, 0, 0});
  for (int i = 0; i < 30; ++i) w.Step(kDt);
  EXPECT_LT(w.GetTransform(body).position.x, 2.0f);

  // Off: the same throw passes.
  w.SetContinuousCollision(body, false);
  w.SetTransform(body, {0, 0, 0}, Quaternion::Identity());
  w.SetLinearVelocity(body, {15, 0, 0});
  for (int i = 0; i < 30; ++i) w.Step(kDt);
  EXPECT_GT(w.GetTransform(body).position.x, 5.0f);

  // On again, but the wall's collider is off: nothing to stop at.
  w.SetContinuousCollision(body, true);
  w.SetColliderEnabled(wallId, 0, false);
  w.SetTransform(body, {0, 0, 0}, Quaternion::Identity());
  w.SetLinearVelocity(body, {15, 0, 0});
  for (int i = 0; i < 30; ++i) w.Step(kDt);
  EXPECT_GT(w.GetTransform(body).position.x, 5.0f);
}

}  // namespace
