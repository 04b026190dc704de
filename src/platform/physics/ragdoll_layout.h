#pragma once
// Geometry of the humanoid ragdoll: one capsule per bone of the shared skeleton and the joints
// between them. Pure data, no Bullet: the Ragdoll builds its bodies from it, and anyone who needs
// the very same bodies (benchmarks comparing against bare Bullet) can build them too.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/animation/skeleton.h"
#include "platform/physics/physics_world.h"

namespace Runtime::Physics {

using BonePose = std::array<Humanoid::BoneTransform, Humanoid::kBoneCount>;

struct RagdollLimbLayout {
  float radius = 0;
  float length = 0;  // joint-to-tail distance; the capsule is this long plus its two caps
  float mass = 0;
  // The capsule's axis is its local +y; `align` turns it onto the bone's rest direction, and
  // `centerOffset` is the capsule centre relative to the joint, in the bone's rest frame.
  Quaternion align;
  Vector3 centerOffset;
};

enum class JointType {
  ConeTwist,  // twist about the child bone, swing within a cone
  Hinge,      // one axis (elbows, knees), bending one way only
};

struct RagdollJointLayout {
  Humanoid::Bone parent{};
  Humanoid::Bone child{};
  JointType type = JointType::ConeTwist;
  // Joint frames in each body's local space. Their origins meet at the child's joint in the
  // spawn pose; their axes coincide when the child is in its rest orientation relative to the
  // parent, so limits are measured from the rest pose. ConeTwist: twist axis = frame x.
  // Hinge: axis = frame z, positive angles bend the limb the natural way.
  BodyTransform frameInParent;
  BodyTransform frameInChild;
  float swingSpan1 = 0, swingSpan2 = 0, twistSpan = 0;  // radians (ConeTwist)
  float hingeLow = 0, hingeHigh = 0;                    // radians (Hinge)
};

struct RagdollLayout {
  std::array<RagdollLimbLayout, Humanoid::kBoneCount> limbs{};
  std::array<RagdollJointLayout, Humanoid::kBoneCount - 1> joints{};
  // Pairs that must not collide even when self-collision is on: jointed neighbours and limbs
  // whose capsules already overlap in the rest pose (the spine's lower cap and the thighs).
  std::vector<std::pair<Humanoid::Bone, Humanoid::Bone>> ignoredPairs;
};

// Throws std::invalid_argument when totalMass is not positive or a bone of the pose is degenerate.
RagdollLayout ComputeRagdollLayout(const BonePose& spawnPose, float totalMass);

// Inline: every driven ragdoll places its eleven targets with it every step.
inline BodyTransform LimbFromBone(const RagdollLimbLayout& limb,
                                  const Humanoid::BoneTransform& bone) {
  return {bone.position + bone.rotation * limb.centerOffset, bone.rotation * limb.align};
}
Humanoid::BoneTransform BoneFromLimb(const RagdollLimbLayout& limb, const BodyTransform& body);

}  // namespace Runtime::Physics
