/*
 * Checks the rigid body world through its public calls: contact events, ways of filtering pairs,
 * the kinds of body motion, ray casts, rejected input and how round bodies come to rest. Each test
 * builds its own PhysicsWorld, so no state passes between tests and their order does not matter.
 * Where contacts matter a Recorder does the stepping, because it collects the events right after
 * each step; Sequence then turns those of one body against another into a string such as "+-+".
 * Expected heights follow from geometry: AddFloor puts the floor's top at y = 0, so a box lying
 * flat on it has its centre at its half extent.
 */
#include "platform/physics/physics_world.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "physics_test_util.h"

using namespace PhysicsTest;

namespace {

struct ContactCase {
  const char* name;
  bool dynamicBelow;  // the lower box is dynamic (resting on a silent floor) or static
};

// The fixture holds nothing. It exists so that TEST_P can run the same body once for each
// ContactCase, read with GetParam.
class DropAndLift : public ::testing::TestWithParam<ContactCase> {};

// A box dropped on another body begins once, stays in contact while resting (no flicker), ends
// once when thrown up, and begins once more when it lands again.
TEST_P(DropAndLift, BeginsAndEndsExactlyOncePerContact) {
  PhysicsWorld w;
  Recorder rec{w};
  AddFloor(w, /*report=*/false);
  // The lower box fills y = 0 to 0.5, so in the dynamic case it starts already resting on the
  // floor. The upper box should then come to rest at 0.5 + 0.25 = 0.75, the height checked below.
  BodyId below = AddBox(w, {0, 0.25f, 0},
                        GetParam().dynamicBelow ? BodyKind::Dynamic : BodyKind::Static, 0.25f);
  BodyId top = AddBox(w, {0, 1.5f, 0});

  rec.StepSeconds(3.0f);  // falls, lands, settles and sleeps
  EXPECT_EQ(rec.Sequence(top, below), "+");
  EXPECT_EQ(rec.Sequence(below, top), "+");
  // ContactsOf gives the present state, while Sequence gives the history, so both are checked. The
  // floor is missing from neither by accident: the upper box touches only the lower one.
  EXPECT_EQ(w.ContactsOf(top), std::vector<BodyId>{below});
  EXPECT_NEAR(w.GetTransform(top).position.y, 0.75f, 0.03f);

  // Each side gets its own normal, pointing from the other body towards itself.
  for (const Recorded& r : rec.events) {
    float expected = r.event.self == top ? 1.0f : -1.0f;
    EXPECT_NEAR(r.event.normal.y, expected, 0.05f);
    // The boxes meet at the top face of the lower one, 0.25 + 0.25 = 0.5. Both sides' events carry
    // the same place, only the normal is turned round.
    EXPECT_NEAR(r.event.point.y, 0.5f, 0.05f);
  }

  w.SetLinearVelocity(top, {0, 4.0f, 0});
  // The sequence is read at 0.4 s, while the box is still in the air. A much longer wait would let
  // it land and add the next "+" before this check.
  rec.StepSeconds(0.4f);
  EXPECT_EQ(rec.Sequence(top, below), "+-");
  EXPECT_EQ(rec.Sequence(below, top), "+-");
  EXPECT_TRUE(w.ContactsOf(top).empty());

  rec.StepSeconds(2.0f);
  EXPECT_EQ(rec.Sequence(top, below), "+-+");
  EXPECT_EQ(rec.Sequence(below, top), "+-+");
  // Nothing else was reported: the floor is silent.
  EXPECT_EQ(rec.events.size(), 6u);
}

// The last argument names each run after its case. GoogleTest needs these names to be unique
// within the suite and made of letters, digits and underscores, so a new case cannot have spaces
// in its name.
INSTANTIATE_TEST_SUITE_P(Physics, DropAndLift,
                         ::testing::Values(ContactCase{"OnStatic", false},
                                           ContactCase{"OnDynamic", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Round shapes rest at a contact distance hovering about zero; they must not flicker.
TEST(PhysicsContacts, RestingShapesBeginOnceAndStay) {
  const ShapeDesc shapes[] = {ShapeDesc::Sphere(0.2f), ShapeDesc::Capsule(0.1f, 0.6f),
                              ShapeDesc::Box({0.2f, 0.2f, 0.2f})};
  for (const ShapeDesc& shape : shapes) {
    // A new world and recorder for each shape keep the events of one shape out of the next one's
    // sequence.
    PhysicsWorld w;
    Recorder rec{w};
    BodyId floor = AddFloor(w);
    BodyDesc d;
    d.position = {0, 0.6f, 0};
    d.rotation = Quaternion::Euler(0, 0, 90);  // the capsule lies down
    d.shapes = {shape};
    BodyId b = w.CreateBody(d);
    // Six seconds is 300 steps, long enough for a contact that comes and goes at rest to show as
    // "+-+" instead of "+".
    rec.StepSeconds(6.0f);
    EXPECT_EQ(rec.Sequence(b, floor), "+") << static_cast<int>(shape.type);
  }
}

TEST(PhysicsContacts, DestroyedBodyEndsItsContactsForTheOtherSideOnly) {
  PhysicsWorld w;
  Recorder rec{w};
  BodyId floor = AddFloor(w);
  BodyId box = AddBox(w, {0, 0.3f, 0});
  rec.StepSeconds(1.0f);
  ASSERT_EQ(rec.Sequence(floor, box), "+");

  w.DestroyBody(box);
  EXPECT_FALSE(w.Exists(box));
  // The list of touching bodies is up to date as soon as the body is destroyed, but the end event
  // for the floor comes only with the next step.
  EXPECT_TRUE(w.ContactsOf(floor).empty());
  rec.Step();
  EXPECT_EQ(rec.Sequence(floor, box), "+-");
  EXPECT_EQ(rec.Sequence(box, floor), "+");  // no event addressed to the destroyed body
  rec.StepSeconds(1.0f);
  // The three are a begin for each side and an end for the floor. The further second of stepping
  // shows that the end is not repeated.
  EXPECT_EQ(rec.events.size(), 3u);
  // An id whose body is gone is refused with an exception, also when it is destroyed a second
  // time.
  EXPECT_THROW(w.GetTransform(box), std::invalid_argument);
  EXPECT_THROW(w.DestroyBody(box), std::invalid_argument);
}

// One silent body mutes the pair for both sides: the boxes and spheres made here do not have
// reporting turned off, and still no event reaches them.
TEST(PhysicsContacts, SilentFloorHoldsBodiesButReportsNothing) {
  PhysicsWorld w;
  Recorder rec{w};
  BodyId floor = AddFloor(w, /*report=*/false);
  BodyId box = AddBox(w, {0, 1.0f, 0});
  BodyId sphere;
  {
    BodyDesc d;
    // The sphere falls 1 m to the side of the box. With radius 0.2 and half extent 0.25 they never
    // touch, which matters because a contact between the two would put events in the list that
    // must stay empty.
    d.position = {1, 2, 0};
    d.shapes = {ShapeDesc::Sphere(0.2f)};
    sphere = w.CreateBody(d);
  }
  rec.StepSeconds(3.0f);
  EXPECT_NEAR(w.GetTransform(box).position.y, 0.25f, 0.02f);
  EXPECT_NEAR(w.GetTransform(sphere).position.y, 0.2f, 0.02f);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(w.ContactsOf(floor).empty());

  // Turning reporting on while resting begins the contact; off again ends it.
  w.SetReportContacts(floor, true);
  // A change of the flag shows up as an event in the next step, so one step is needed after each
  // switch before reading the sequence.
  rec.Step();
  EXPECT_EQ(rec.Sequence(box, floor), "+");
  w.SetReportContacts(floor, false);
  rec.Step();
  EXPECT_EQ(rec.Sequence(box, floor), "+-");
}

TEST(PhysicsContacts, KinematicAgainstStaticReportsNothingButPushesDynamics) {
  PhysicsWorld w;
  Recorder rec{w};
  BodyId wall = AddBox(w, {2, 0.5f, 0}, BodyKind::Static, 0.5f);
  BodyId mover = AddBox(w, {0, 0.5f, 0}, BodyKind::Kinematic, 0.25f);
  // This box starts in the same place as the mover, so the empty event list also covers two
  // overlapping kinematic bodies, not only kinematic against static.
  BodyId other = AddBox(w, {0, 0.5f, 0}, BodyKind::Kinematic, 0.25f);  // overlapping
  // Sweep the kinematic box through the wall and back.
  for (int i = 0; i <= 100; ++i) {
    // Half a sine wave takes x from 0 to 4 at i = 50 and back to 0. The wall spans x = 1.5 to 2.5,
    // so the mover goes right through it in both directions.
    float x = 4.0f * std::sin(static_cast<float>(i) / 100.0f * kPi);
    w.SetKinematicTarget(mover, {x, 0.5f, 0}, Quaternion::Identity());
    rec.Step();
  }
  EXPECT_TRUE(rec.events.empty());
  EXPECT_NEAR(w.GetTransform(mover).position.x, 0.0f, 1e-3f);
  (void)other;
  // The wall has to go before the next part: the pushed box ends with its centre near 1.5 or
  // beyond, and its front face would run into the wall's face at x = 1.5.
  w.DestroyBody(wall);

  // A dynamic box in its way is pushed and reports.
  BodyDesc d;
  d.mass = 1;
  d.position = {1.0f, 0.5f, 0};
  d.shapes = {ShapeDesc::Box({0.25f, 0.25f, 0.25f})};
  d.friction = 0;
  // There is no floor in this world, so without gravity the box stays in the mover's path until it
  // is hit.
  w.SetGravity({0, 0, 0});
  BodyId pushed = w.CreateBody(d);
  for (int i = 1; i <= 25; ++i) {
    // Each step moves the target 0.04 m in 0.02 s, which is the 2 m/s checked at the end. The
    // mover's front face, at 0.04 * i + 0.25, reaches the box's near face at 0.75 around i = 13.
    // At i = 25 it stands at 1.25, so the box's centre must be near 1.5 or further.
    w.SetKinematicTarget(mover, {0.04f * static_cast<float>(i), 0.5f, 0}, Quaternion::Identity());
    rec.Step();
  }
  // The pushed box may outrun the mover once hit; either way begins and ends alternate.
  std::string seq = rec.Sequence(mover, pushed);
  ASSERT_FALSE(seq.empty());
  EXPECT_TRUE(Alternates(seq)) << seq;
  EXPECT_EQ(rec.Sequence(pushed, mover), seq);
  EXPECT_GT(w.GetTransform(pushed).position.x, 1.4f);
  EXPECT_NEAR(w.GetLinearVelocity(mover).x, 2.0f, 1e-3f);  // velocity implied by the motion
}

struct FilterCase {
  const char* name;
  // Returns the body that must fall through.
  BodyId (*setup)(PhysicsWorld& w, BodyId floor, BodyId box);
};

class FilteredPair : public ::testing::TestWithParam<FilterCase> {};

// Each way of keeping a pair apart lets the box fall through the floor without a report.
TEST_P(FilteredPair, FallsThroughAndReportsNothing) {
  PhysicsWorld w;
  Recorder rec{w};
  BodyId floor = AddFloor(w, true, 2);
  BodyId box = AddBox(w, {0, 1.0f, 0}, BodyKind::Dynamic, 0.25f, 1);
  box = GetParam().setup(w, floor, box);
  rec.StepSeconds(1.0f);
  // A box held by the floor would rest at 0.25, so a height below -0.5 can only be reached by
  // passing through.
  EXPECT_LT(w.GetTransform(box).position.y, -0.5f);
  EXPECT_TRUE(rec.events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Physics, FilteredPair,
    ::testing::Values(FilterCase{"LayerMatrix",
                                 [](PhysicsWorld& w, BodyId, BodyId box) {
                                   w.SetLayersCollide(1, 2, false);
                                   return box;
                                 }},
                      FilterCase{"LayerChangedAtRunTime",
                                 [](PhysicsWorld& w, BodyId, BodyId box) {
                                   // The box starts on layer 1, which still collides with the
                                   // floor's layer 2. Only the move to layer 3 lets it through, so
                                   // the case fails if a layer change has no effect on an existing
                                   // body.
                                   w.SetLayersCollide(3, 2, false);
                                   w.SetBodyLayer(box, 3);
                                   return box;
                                 }},
                      FilterCase{"DisabledCollider",
                                 [](PhysicsWorld& w, BodyId, BodyId box) {
                                   w.SetColliderEnabled(box, 0, false);
                                   return box;
                                 }},
                      FilterCase{"DisabledFloor",
                                 [](PhysicsWorld& w, BodyId floor, BodyId box) {
                                   w.SetColliderEnabled(floor, 0, false);
                                   return box;
                                 }},
                      FilterCase{"IgnoredPair",
                                 [](PhysicsWorld& w, BodyId floor, BodyId box) {
                                   w.SetIgnoreCollision(floor, box, true);
                                   return box;
                                 }},
                      FilterCase{"SameGroup",
                                 [](PhysicsWorld& w, BodyId, BodyId box) {
                                   // Groups are fixed at creation: watch a box made in the floor's
                                   // group.
                                   w.DestroyBody(box);
                                   BodyDesc f;
                                   f.kind = BodyKind::Static;
                                   // This slab fills y = 0.1 to 0.3, between the box and the main
                                   // floor. The box can only get past it because both are in group
                                   // 7.
                                   f.position = {0, 0.2f, 0};
                                   f.shapes = {ShapeDesc::Box({1, 0.1f, 1})};
                                   f.collisionGroup = 7;
                                   w.CreateBody(f);
                                   BodyDesc d;
                                   d.position = {0, 1.0f, 0};
                                   d.shapes = {ShapeDesc::Box({0.25f, 0.25f, 0.25f})};
                                   d.layer = 1;
                                   d.collisionGroup = 7;
                                   BodyId b = w.CreateBody(d);
                                   // Takes the main floor, on layer 2, out of the way of the new
                                   // box on layer 1, as it is not in group 7 and would stop the
                                   // fall.
                                   w.SetLayersCollide(1, 2, false);
                                   return b;
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhysicsLayers, MatrixIsSymmetricAndRestorable) {
  PhysicsWorld w;
  Recorder rec{w};
  EXPECT_TRUE(w.LayersCollide(5, 9));
  w.SetLayersCollide(9, 5, false);
  EXPECT_FALSE(w.LayersCollide(5, 9));
  EXPECT_FALSE(w.LayersCollide(9, 5));
  EXPECT_TRUE(w.LayersCollide(5, 5));
  // Valid layers run from 0 to 31; the first number past each end is tried here.
  EXPECT_THROW(w.SetLayersCollide(32, 0, true), std::out_of_range);
  EXPECT_THROW(w.LayersCollide(0, -1), std::out_of_range);

  // Re-enabling a pair while the bodies overlap makes them meet again.
  BodyId floor = AddFloor(w, true, 5);
  // The box reaches 0.05 m into the floor. With gravity off it stays there, so the begin event
  // after the pair is enabled comes from the change of the matrix and not from any motion.
  BodyId box = AddBox(w, {0, 0.2f, 0}, BodyKind::Dynamic, 0.25f, 9);
  w.SetGravity({0, 0, 0});
  rec.Step(5);
  EXPECT_TRUE(rec.events.empty());
  w.SetLayersCollide(5, 9, true);
  rec.Step();
  EXPECT_EQ(rec.Sequence(box, floor), "+");
}

TEST(PhysicsContacts, ColliderToggledAtRunTime) {
  PhysicsWorld w;
  Recorder rec{w};
  BodyId floor = AddFloor(w);
  BodyDesc d;
  d.position = {0, 0.25f, 0};
  // Two colliders: a low box and a second one beside it, first disabled.
  d.shapes = {ShapeDesc::Box({0.25f, 0.25f, 0.25f}), ShapeDesc::Box({0.1f, 0.1f, 0.1f}, {0, 1, 0})};
  d.shapes[1].enabled = false;
  BodyId body = w.CreateBody(d);
  EXPECT_FALSE(w.ColliderEnabled(body, 1));
  EXPECT_FALSE(w.RayCast({0, 1, -2}, {0, 0, 1}, 5).has_value());
  rec.StepSeconds(1.0f);
  EXPECT_EQ(rec.Sequence(body, floor), "+");
  w.SetColliderEnabled(body, 1, true);
  // The second collider is centred 1 m above the body's origin at 0.25, so this ray at y = 1.25
  // goes through its middle.
  auto hit = w.RayCast({0, 1.25f, -2}, {0, 0, 1}, 5);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->body, body);
  rec.Step(10);
  EXPECT_EQ(rec.Sequence(body, floor), "+");  // still resting, still one contact
  EXPECT_THROW(w.SetColliderEnabled(body, 2, true), std::out_of_range);
  // With both colliders off the body still exists and still moves: its contact ends and it falls
  // through the floor.
  w.SetColliderEnabled(body, 0, false);
  w.SetColliderEnabled(body, 1, false);
  rec.StepSeconds(1.0f);
  EXPECT_EQ(rec.Sequence(body, floor), "+-");
  EXPECT_LT(w.GetTransform(body).position.y, -1.0f);
}

TEST(PhysicsBodies, KinematicTrayThrownKeepsItsVelocity) {
  PhysicsWorld w;
  AddFloor(w, false);
  BodyId tray = AddBox(w, {0, 1.2f, 0}, BodyKind::Kinematic, 0.2f);
  for (int i = 1; i <= 10; ++i) {
    w.SetKinematicTarget(tray, {0.03f * static_cast<float>(i), 1.2f, 0}, Quaternion::Identity());
    w.Step(kDt);
  }
  // 0.03 m in a step of 0.02 s is 1.5 m/s. The next part relies on this velocity being kept when
  // the tray turns dynamic, as for something let go in mid-throw.
  EXPECT_NEAR(w.GetLinearVelocity(tray).x, 1.5f, 1e-3f);
  w.SetKind(tray, BodyKind::Dynamic);
  EXPECT_EQ(w.Kind(tray), BodyKind::Dynamic);
  w.Step(kDt);
  EXPECT_NEAR(w.GetLinearVelocity(tray).x, 1.5f, 0.01f);
  for (int i = 0; i < 100; ++i) w.Step(kDt);
  EXPECT_NEAR(w.GetTransform(tray).position.y, 0.2f, 0.05f);

  // A body added at run time where there was none falls from where it is.
  BodyId cup = AddBox(w, {3, 1.0f, 0}, BodyKind::Dynamic, 0.05f);
  for (int i = 0; i < 100; ++i) w.Step(kDt);
  EXPECT_NEAR(w.GetTransform(cup).position.y, 0.05f, 0.02f);
  EXPECT_NEAR(w.GetTransform(cup).position.x, 3.0f, 0.05f);
  EXPECT_EQ(w.BodyCount(), 3u);
}

TEST(PhysicsBodies, ForcesImpulsesAndTeleports) {
  PhysicsWorld w;
  w.SetGravity({0, 0, 0});
  BodyId b = AddBox(w, {0, 0, 0});  // 2 kg
  w.AddImpulse(b, {4, 0, 0});
  // An impulse changes the velocity at once, without a step: 4 N s on 2 kg gives 2 m/s. A force,
  // below, needs the step to act.
  EXPECT_NEAR(w.GetLinearVelocity(b).x, 2.0f, 1e-5f);
  w.AddForce(b, {0, 100, 0});  // one step: dv = F/m * dt = 1
  w.Step(kDt);
  EXPECT_NEAR(w.GetLinearVelocity(b).y, 1.0f, 1e-4f);
  w.Step(kDt);
  EXPECT_NEAR(w.GetLinearVelocity(b).y, 1.0f, 1e-4f);  // forces last one step

  w.SetTransform(b, {5, 5, 5}, Quaternion::Euler(0, 90, 0));
  EXPECT_EQ(w.GetTransform(b).position, Vector3(5, 5, 5));
  EXPECT_EQ(w.GetTransform(b).rotation, Quaternion::Euler(0, 90, 0));

  // A kinematic teleport carries no velocity; static bodies ignore velocity and forces.
  BodyId k = AddBox(w, {0, 0, 0}, BodyKind::Kinematic);
  // If this jump were taken as motion, as SetKinematicTarget does, 10 m in one step would read as
  // 500 m/s.
  w.SetTransform(k, {10, 0, 0}, Quaternion::Identity());
  w.Step(kDt);
  EXPECT_EQ(w.GetLinearVelocity(k), Vector3::Zero());
  BodyId s = AddBox(w, {0, -3, 0}, BodyKind::Static);
  w.SetLinearVelocity(s, {1, 1, 1});
  w.AddForce(s, {1, 1, 1});
  w.Step(kDt);
  EXPECT_EQ(w.GetLinearVelocity(s), Vector3::Zero());
  EXPECT_EQ(w.GetTransform(s).position, Vector3(0, -3, 0));
  EXPECT_THROW(w.SetKinematicTarget(s, {}, {}), std::invalid_argument);
}

TEST(PhysicsQueries, RayCastHonoursTheLayerMask) {
  PhysicsWorld w;
  BodyId near = AddBox(w, {0, 0, 2}, BodyKind::Static, 0.5f, 3);
  BodyId far = AddBox(w, {0, 0, 6}, BodyKind::Dynamic, 0.5f, 4);
  auto hit = w.RayCast({0, 0, 0}, {0, 0, 2}, 20);  // direction need not be unit length
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->body, near);
  // The near face is at 2 - 0.5 = 1.5. The direction has length 2, so this also shows that the
  // distance is in metres and not in multiples of the direction.
  EXPECT_NEAR(hit->distance, 1.5f, 1e-3f);
  EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
  // The mask has one bit for each layer. Clearing bit 3 makes the ray pass the near box and reach
  // the one on layer 4.
  hit = w.RayCast({0, 0, 0}, {0, 0, 1}, 20, ~(1u << 3));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->body, far);
  // The far box's face is at 6 - 0.5 = 5.5, beyond a ray of length 5, so it is missed although its
  // layer is in the mask.
  EXPECT_FALSE(w.RayCast({0, 0, 0}, {0, 0, 1}, 5, 1u << 4).has_value());
  EXPECT_FALSE(w.RayCast({0, 0, 0}, {0, 1, 0}, 20).has_value());
}

TEST(PhysicsErrors, BadInputThrowsWithAClearMessage) {
  PhysicsWorld w;
  BodyDesc d;
  d.shapes = {ShapeDesc::Sphere(0.5f)};
  // The same description is used throughout, and each bad value is put right before the next is
  // set, so every throw has a single cause.
  d.mass = 0;
  EXPECT_THROW(w.CreateBody(d), std::invalid_argument);
  d.mass = 1;
  d.layer = 40;
  EXPECT_THROW(w.CreateBody(d), std::out_of_range);
  d.layer = 0;
  d.shapes = {ShapeDesc::Box({0.5f, -1, 0.5f})};
  // Written out as a try block because the text of the message is checked as well as the
  // exception's type.
  try {
    w.CreateBody(d);
    FAIL() << "expected a throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("half extents"), std::string::npos) << e.what();
  }
  d.shapes = {ShapeDesc::Sphere(0.5f)};
  d.rotation = {0, 0, 0, 0};
  EXPECT_THROW(w.CreateBody(d), std::invalid_argument);
  // None of the failed calls may leave a half-made body behind.
  EXPECT_EQ(w.BodyCount(), 0u);

  EXPECT_THROW(w.Step(0), std::invalid_argument);
  // NaN makes both dt < 0 and dt <= 0 false, so it needs a case of its own beside zero.
  EXPECT_THROW(w.Step(std::nanf("")), std::invalid_argument);
  EXPECT_THROW(w.GetTransform(BodyId{}), std::invalid_argument);
  EXPECT_THROW(w.GetTransform(BodyId{99}), std::invalid_argument);
  EXPECT_THROW(w.RayCast({}, {}, 1), std::invalid_argument);
  BodyId b = AddBox(w, {});
  EXPECT_THROW(w.SetIgnoreCollision(b, b, true), std::invalid_argument);
  EXPECT_THROW(w.SetMass(b, -1), std::invalid_argument);
  EXPECT_THROW(w.SetTransform(b, {INFINITY, 0, 0}, {}), std::invalid_argument);
}

}  // namespace

// From here on the types are outside the unnamed namespace, so their names must not clash with
// types in other sources linked into the same program.
struct RollCase {
  const char* name;
  ShapeDesc shape;
  Vector3 spin;      // rad/s, as it lands
  Vector3 velocity;  // m/s
};

class RoundBody : public ::testing::TestWithParam<RollCase> {};

// A round body dropped on the floor box comes to rest within a few seconds, rolling or spinning
// as it lands, or lying still (the solver alone would set a lying capsule rolling).
TEST_P(RoundBody, DroppedOnTheFloorComesToRest) {
  const RollCase& c = GetParam();
  PhysicsWorld w;
  AddFloor(w, false);
  BodyDesc d;
  d.mass = 0.4f;
  d.position = {0, 0.3f, 0};
  d.rotation = Quaternion::Euler(0, 30, 90);  // a capsule lies down
  d.shapes = {c.shape};
  BodyId b = w.CreateBody(d);
  w.SetAngularVelocity(b, c.spin);
  w.SetLinearVelocity(b, c.velocity);
  Recorder rec{w};
  // Time at which the present still spell began, or -1 while the body moves.
  float restedAt = -1;
  for (int i = 0; i < 500; ++i) {
    rec.Step();
    const bool still =
        w.GetLinearVelocity(b).Magnitude() < 0.01f && w.GetAngularVelocity(b).Magnitude() < 0.05f;
    // Any movement clears the time, so a brief pause does not count. If the body is still at step
    // 50, moves at 60 and is still again from step 80 to the end, the result is 80 * 0.02 = 1.6 s.
    if (!still) restedAt = -1;
    if (still && restedAt < 0) restedAt = static_cast<float>(rec.steps) * kDt;
  }
  EXPECT_GE(restedAt, 0.0f) << "still moving after 10 s: " << w.GetLinearVelocity(b).Magnitude()
                            << " m/s, " << w.GetAngularVelocity(b).Magnitude() << " rad/s";
  EXPECT_LT(restedAt, 3.0f);
  EXPECT_GT(w.GetTransform(b).position.y, 0.0f) << "on the floor, not through it";
}

// The suited friction follows the shapes: a box among them (or an explicit 0) leaves a rolling
// body rolling, as before.
TEST(PhysicsBodies, TurningFrictionIsTheShapesUnlessAskedFor) {
  for (const bool withBox : {false, true}) {
    PhysicsWorld w;
    AddFloor(w, false);
    BodyDesc d;
    d.position = {0, 0.1f, 0};
    d.shapes = {ShapeDesc::Sphere(0.1f)};
    // The box lies wholly inside the sphere, its corners under 0.02 m from the centre of a 0.1 m
    // ball, so it never touches the floor. It only changes which shapes the body has.
    if (withBox) d.shapes.push_back(ShapeDesc::Box({0.01f, 0.01f, 0.01f}));
    BodyId b = w.CreateBody(d);
    w.SetLinearVelocity(b, {2, 0, 0});
    for (int i = 0; i < 250; ++i) w.Step(kDt);
    // After 5 s the body must still be faster than 0.5 m/s exactly when it has the box; the plain
    // sphere must have slowed down.
    EXPECT_EQ(w.GetLinearVelocity(b).Magnitude() > 0.5f, withBox) << withBox;
  }
  PhysicsWorld w;
  AddFloor(w, false);
  BodyDesc d;
  d.position = {0, 0.1f, 0};
  d.shapes = {ShapeDesc::Sphere(0.1f)};
  // An explicit 0 has to count as a chosen value and not as unset, or the sphere would be slowed
  // as in the first half.
  d.rollingFriction = 0;
  BodyId b = w.CreateBody(d);
  w.SetLinearVelocity(b, {2, 0, 0});
  for (int i = 0; i < 250; ++i) w.Step(kDt);
  EXPECT_GT(w.GetLinearVelocity(b).Magnitude(), 0.5f);
}

// The last two values of each case are the spin and then the velocity. The lying capsule has
// neither, so any rolling it shows comes from the landing itself.
INSTANTIATE_TEST_SUITE_P(
    Physics, RoundBody,
    ::testing::Values(RollCase{"LyingCapsule", ShapeDesc::Capsule(0.04f, 0.24f), {}, {}},
                      RollCase{
                          "RollingCapsule", ShapeDesc::Capsule(0.04f, 0.24f), {}, {1.5f, 0, 0.5f}},
                      RollCase{"SpinningCapsule", ShapeDesc::Capsule(0.04f, 0.24f), {0, 8, 0}, {}},
                      RollCase{"RollingBall", ShapeDesc::Sphere(0.1f), {}, {2, 0, 0}},
                      RollCase{"SpinningBall", ShapeDesc::Sphere(0.1f), {0, 10, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
