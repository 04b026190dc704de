#pragma once
// Small helpers shared by the physics tests: a recording of contact events and test poses.

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation/skeleton.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/ragdoll.h"

namespace PhysicsTest {

using namespace Runtime;
using namespace Runtime::Physics;

constexpr float kDt = 0.02f;

struct Recorded {
  int step;
  ContactEvent event;
};

// Steps the world and keeps every contact event with the step it came from.
struct Recorder {
  explicit Recorder(PhysicsWorld& w) : world(w) {}
  PhysicsWorld& world;
  std::vector<Recorded> events;
  int steps = 0;

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      world.Step(kDt);
      for (const ContactEvent& e : world.ContactEvents()) events.push_back({steps, e});
      ++steps;
    }
  }
  void StepSeconds(float s) { Step(static_cast<int>(std::lround(s / kDt))); }

  // Events of `self` against `other`, as "+" for begin and "-" for end, in order.
  std::string Sequence(BodyId self, BodyId other) const {
    std::string out;
    for (const Recorded& r : events) {
      if (r.event.self == self && r.event.other == other) out += r.event.begin ? "+" : "-";
    }
    return out;
  }
};

// "+-+-...": every contact began before it ended, and none began twice.
inline bool Alternates(const std::string& seq) {
  for (std::size_t i = 0; i < seq.size(); ++i) {
    if (seq[i] != (i % 2 == 0 ? '+' : '-')) return false;
  }
  return true;
}

inline BodyId AddFloor(PhysicsWorld& w, bool report = true, int layer = 0) {
  BodyDesc d;
  d.kind = BodyKind::Static;
  d.position = {0, -0.5f, 0};
  d.shapes = {ShapeDesc::Box({50, 0.5f, 50})};
  d.reportContacts = report;
  d.layer = layer;
  d.friction = 0.8f;
  return w.CreateBody(d);
}

inline BodyId AddBox(PhysicsWorld& w, Vector3 pos, BodyKind kind = BodyKind::Dynamic,
                     float half = 0.25f, int layer = 0) {
  BodyDesc d;
  d.kind = kind;
  d.mass = 2.0f;
  d.position = pos;
  d.shapes = {ShapeDesc::Box({half, half, half})};
  d.layer = layer;
  return w.CreateBody(d);
}

// A simple gait: legs and arms swing in opposition, knees bend on the forward swing.
inline Humanoid::Pose WalkPose(float phase) {
  using Humanoid::Bone;
  Humanoid::Pose p;
  auto at = [&](Bone b) -> Quaternion& { return p.local[static_cast<std::size_t>(b)]; };
  float s = std::sin(phase);
  at(Bone::UpperLegL) = Quaternion::AngleAxis(-25.0f * s, Vector3::Right());
  at(Bone::UpperLegR) = Quaternion::AngleAxis(25.0f * s, Vector3::Right());
  at(Bone::LowerLegL) = Quaternion::AngleAxis(30.0f * std::max(0.0f, s), Vector3::Right());
  at(Bone::LowerLegR) = Quaternion::AngleAxis(30.0f * std::max(0.0f, -s), Vector3::Right());
  at(Bone::UpperArmL) = Quaternion::AngleAxis(20.0f * s, Vector3::Right());
  at(Bone::UpperArmR) = Quaternion::AngleAxis(-20.0f * s, Vector3::Right());
  at(Bone::LowerArmL) = Quaternion::AngleAxis(-20.0f, Vector3::Right());
  at(Bone::LowerArmR) = Quaternion::AngleAxis(-20.0f, Vector3::Right());
  p.rootOffset = {0, 0.02f * std::fabs(std::cos(phase)), 0};
  return p;
}

inline BonePose Standing(Vector3 root, Quaternion rot = Quaternion::Identity()) {
  return Humanoid::Evaluate(Humanoid::Pose{}, root, rot);
}

// Walking pose at time t (about one stride per second), root moving at `speed` along `dir`.
inline BonePose Walking(float t, Vector3 start, float speed, Vector3 dir = Vector3::Forward()) {
  Quaternion facing = Quaternion::LookRotation(dir);
  return Humanoid::Evaluate(WalkPose(t * 2.0f * kPi), start + dir * (speed * t), facing);
}

}  // namespace PhysicsTest
