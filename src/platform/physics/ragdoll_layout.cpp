#include "platform/physics/ragdoll_layout.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Runtime::Physics {

namespace {

using Humanoid::Bone;
using Humanoid::kBoneCount;

// Share of the total mass per bone (sums to 1), roughly a standing adult's.
constexpr std::array<float, kBoneCount> kMassShare = {0.16f,  0.31f, 0.07f, 0.035f, 0.025f, 0.035f,
                                                      0.025f, 0.11f, 0.06f, 0.11f,  0.06f};

// Shortest rotation taking unit vector `from` onto unit vector `to`.
Quaternion FromTo(Vector3 from, Vector3 to) {
  float d = Vector3::Dot(from, to);
  if (d < -0.999999f) {
    // Opposite: half a turn about any axis perpendicular to `from`.
    Vector3 axis = Vector3::Cross(from, Vector3::Forward());
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(from, Vector3::Right());
    axis = axis.Normalized();
    return {axis.x, axis.y, axis.z, 0.0f};
  }
  Vector3 c = Vector3::Cross(from, to);
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

// Joint frame in bone (character rest) space. Cone-twist: x along the child bone, z forward.
// Hinge: z along the hinge axis, x along the child bone.
Quaternion JointBasis(Vector3 boneDir, JointType type, Vector3 hingeAxis) {
  if (type == JointType::Hinge) {
    Vector3 z = hingeAxis.Normalized();
    Vector3 x = (boneDir - z * Vector3::Dot(boneDir, z)).Normalized();
    Vector3 y = Vector3::Cross(z, x);
    return Quaternion::FromAxes(x, y, z);
  }
  Vector3 x = boneDir;
  Vector3 z = Vector3::Forward() - x * Vector3::Dot(Vector3::Forward(), x);
  if (z.SqrMagnitude() < 1e-6f) z = Vector3::Right() - x * Vector3::Dot(Vector3::Right(), x);
  z = z.Normalized();
  Vector3 y = Vector3::Cross(z, x);
  return Quaternion::FromAxes(x, y, z);
}

BodyTransform Inverse(const BodyTransform& t) {
  Quaternion inv = t.rotation.Inverse();
  return {inv * -t.position, inv};
}

BodyTransform Mul(const BodyTransform& a, const BodyTransform& b) {
  return {a.position + a.rotation * b.position, a.rotation * b.rotation};
}

// Closest distance between segments p0-p1 and q0-q1.
float SegmentDistance(Vector3 p0, Vector3 p1, Vector3 q0, Vector3 q1) {
  Vector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  float a = Vector3::Dot(d1, d1), e = Vector3::Dot(d2, d2), f = Vector3::Dot(d2, r);
  float s = 0, t = 0;
  if (a <= 1e-12f && e <= 1e-12f) return r.Magnitude();
  if (a <= 1e-12f) {
    t = Mathf::Clamp01(f / e);
  } else {
    float c = Vector3::Dot(d1, r);
    if (e <= 1e-12f) {
      s = Mathf::Clamp01(-c / a);
    } else {
      float b = Vector3::Dot(d1, d2);
      float denom = a * e - b * b;
      s = denom > 1e-12f ? Mathf::Clamp01((b * f - c * e) / denom) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = Mathf::Clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = Mathf::Clamp01((b - c) / a);
      }
    }
  }
  return Vector3::Distance(p0 + d1 * s, q0 + d2 * t);
}

struct JointDesc {
  Bone child;
  JointType type;
  float swing1, swing2, twist;  // cone-twist
  float low, high;              // hinge
  Vector3 hingeAxis;            // character space, see below
};

// Elbows bend the forearm forward (about -x), knees the shin backward (about +x). Bullet measures
// a hinge angle as the parent's turn relative to the child, hence the axes point the other way.
const std::array<JointDesc, kBoneCount - 1>& JointDescs() {
  static const std::array<JointDesc, kBoneCount - 1> descs = {{
      {Bone::Spine, JointType::ConeTwist, 0.5f, 0.5f, 0.4f, 0, 0, {}},
      {Bone::Head, JointType::ConeTwist, 0.7f, 0.7f, 0.9f, 0, 0, {}},
      {Bone::UpperArmL, JointType::ConeTwist, 1.3f, 1.3f, 1.0f, 0, 0, {}},
      {Bone::LowerArmL, JointType::Hinge, 0, 0, 0, -0.05f, 2.4f, {1, 0, 0}},
      {Bone::UpperArmR, JointType::ConeTwist, 1.3f, 1.3f, 1.0f, 0, 0, {}},
      {Bone::LowerArmR, JointType::Hinge, 0, 0, 0, -0.05f, 2.4f, {1, 0, 0}},
      {Bone::UpperLegL, JointType::ConeTwist, 1.1f, 1.1f, 0.4f, 0, 0, {}},
      {Bone::LowerLegL, JointType::Hinge, 0, 0, 0, -0.05f, 2.4f, {-1, 0, 0}},
      {Bone::UpperLegR, JointType::ConeTwist, 1.1f, 1.1f, 0.4f, 0, 0, {}},
      {Bone::LowerLegR, JointType::Hinge, 0, 0, 0, -0.05f, 2.4f, {-1, 0, 0}},
  }};
  return descs;
}

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Humanoid::BoneTransform BoneFromLimb(const RagdollLimbLayout& limb, const BodyTransform& body) {
  Quaternion rot = body.rotation * limb.align.Inverse();
  return {body.position - rot * limb.centerOffset, rot};
}

RagdollLayout ComputeRagdollLayout(const BonePose& spawnPose, float totalMass) {
  if (!(totalMass > 0) || !std::isfinite(totalMass)) {
    throw std::invalid_argument("ragdoll: total mass must be positive, got " +
                                std::to_string(totalMass));
  }
  RagdollLayout layout;
  const auto& defs = Humanoid::Bones();
  std::array<Vector3, kBoneCount> restDir{};
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const Humanoid::BoneDef& d = defs[i];
    Vector3 seg = d.tail - d.head;
    RagdollLimbLayout& limb = layout.limbs[i];
    limb.radius = d.radius;
    limb.length = seg.Magnitude();
    limb.mass = totalMass * kMassShare[i];
    restDir[i] = seg.Normalized();
    limb.align = FromTo(Vector3::Up(), restDir[i]);
    limb.centerOffset = seg * 0.5f;
    const Humanoid::BoneTransform& b = spawnPose[i];
    float qn = std::sqrt(Quaternion::Dot(b.rotation, b.rotation));
    if (!Finite(b.position) || !std::isfinite(qn) || std::fabs(qn - 1.0f) > 1e-3f) {
      throw std::invalid_argument(std::string("ragdoll: spawn pose of bone ") + d.name +
                                  " is not a finite position with a unit rotation");
    }
  }

  std::array<BodyTransform, kBoneCount> bodies{};
  for (std::size_t i = 0; i < kBoneCount; ++i)
    bodies[i] = LimbFromBone(layout.limbs[i], spawnPose[i]);

  const auto& descs = JointDescs();
  for (std::size_t j = 0; j < descs.size(); ++j) {
    const JointDesc& s = descs[j];
    auto c = static_cast<std::size_t>(s.child);
    auto p = static_cast<std::size_t>(defs[c].parent);
    RagdollJointLayout& joint = layout.joints[j];
    joint.parent = static_cast<Bone>(p);
    joint.child = s.child;
    joint.type = s.type;
    joint.swingSpan1 = s.swing1;
    joint.swingSpan2 = s.swing2;
    joint.twistSpan = s.twist;
    joint.hingeLow = s.low;
    joint.hingeHigh = s.high;
    // The pivot is where the child's joint actually is in the spawn pose, seen from both bodies.
    Vector3 pivot = spawnPose[c].position;
    Quaternion basis = JointBasis(restDir[c], s.type, s.hingeAxis);
    BodyTransform inParent = Mul(Inverse(bodies[p]), {pivot, Quaternion::Identity()});
    BodyTransform inChild = Mul(Inverse(bodies[c]), {pivot, Quaternion::Identity()});
    inParent.rotation = layout.limbs[p].align.Inverse() * basis;
    inChild.rotation = layout.limbs[c].align.Inverse() * basis;
    joint.frameInParent = inParent;
    joint.frameInChild = inChild;
    layout.ignoredPairs.emplace_back(joint.parent, joint.child);
  }

  // Capsules that overlap in the rest pose would fight each other from the first step.
  BonePose rest = Humanoid::Evaluate(Humanoid::Pose{}, Vector3::Zero(), Quaternion::Identity());
  for (std::size_t a = 0; a < kBoneCount; ++a) {
    for (std::size_t b = a + 1; b < kBoneCount; ++b) {
      bool jointed = static_cast<std::size_t>(defs[b].parent) == a ||
                     static_cast<std::size_t>(defs[a].parent) == b;
      if (jointed) continue;
      auto ba = static_cast<Bone>(a), bb = static_cast<Bone>(b);
      float dist = SegmentDistance(rest[a].position, Humanoid::TailOf(ba, rest[a]),
                                   rest[b].position, Humanoid::TailOf(bb, rest[b]));
      if (dist < defs[a].radius + defs[b].radius + 0.01f) layout.ignoredPairs.emplace_back(ba, bb);
    }
  }
  return layout;
}

}  // namespace Runtime::Physics
