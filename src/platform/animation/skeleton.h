#pragma once
// The humanoid skeleton shared by the pose generator (animation) and the ragdoll (physics).
// Character space: root at the feet, y up, +z forward, +x to the character's right.
// Each bone is a segment from its joint (`head`) to its `tail`; it rotates about its joint,
// relative to its parent bone.

#include <array>
#include <cstddef>

#include "platform/math/math.h"
#include "platform/math/rotation_lanes.h"

namespace Runtime::Humanoid {

enum class Bone : int {
  Pelvis = 0,
  Spine,
  Head,
  UpperArmL,
  LowerArmL,
  UpperArmR,
  LowerArmR,
  UpperLegL,
  LowerLegL,
  UpperLegR,
  LowerLegR,
};
constexpr std::size_t kBoneCount = 11;

struct BoneDef {
  const char* name;
  int parent;  // -1 for the pelvis
  Vector3 head;
  Vector3 tail;
  float radius;
};

// Rest pose: standing, arms hanging, about 1.75 m tall.
inline const std::array<BoneDef, kBoneCount>& Bones() {
  static const std::array<BoneDef, kBoneCount> bones = {{
      {"Pelvis", -1, {0, 0.92f, 0}, {0, 1.06f, 0}, 0.13f},
      {"Spine", 0, {0, 1.06f, 0}, {0, 1.44f, 0}, 0.14f},
      {"Head", 1, {0, 1.50f, 0}, {0, 1.74f, 0}, 0.10f},
      {"UpperArmL", 1, {-0.22f, 1.40f, 0}, {-0.24f, 1.12f, 0}, 0.05f},
      {"LowerArmL", 3, {-0.24f, 1.12f, 0}, {-0.25f, 0.86f, 0}, 0.045f},
      {"UpperArmR", 1, {0.22f, 1.40f, 0}, {0.24f, 1.12f, 0}, 0.05f},
      {"LowerArmR", 5, {0.24f, 1.12f, 0}, {0.25f, 0.86f, 0}, 0.045f},
      {"UpperLegL", 0, {-0.10f, 0.90f, 0}, {-0.10f, 0.49f, 0}, 0.07f},
      {"LowerLegL", 7, {-0.10f, 0.49f, 0}, {-0.10f, 0.07f, 0}, 0.06f},
      {"UpperLegR", 0, {0.10f, 0.90f, 0}, {0.10f, 0.49f, 0}, 0.07f},
      {"LowerLegR", 9, {0.10f, 0.49f, 0}, {0.10f, 0.07f, 0}, 0.06f},
  }};
  return bones;
}

inline const BoneDef& Def(Bone b) { return Bones()[static_cast<std::size_t>(b)]; }

// A pose: each bone's rotation about its joint relative to its parent (identity = rest pose),
// plus an offset of the whole body from the root (for bobbing, sitting).
struct Pose {
  std::array<Quaternion, kBoneCount> local{};
  Vector3 rootOffset{};
};

// World placement of one bone: the joint position and the bone's world rotation relative to
// its rest orientation. The bone's segment is head -> head + rotation * (tail - head) (rest).
struct BoneTransform {
  Vector3 position;
  Quaternion rotation;
};

// Each bone's joint relative to its parent's joint, in the rest pose (the pelvis: its joint).
inline const std::array<Vector3, kBoneCount>& JointOffsets() {
  static const std::array<Vector3, kBoneCount> offsets = [] {
    std::array<Vector3, kBoneCount> o{};
    const auto& bones = Bones();
    for (std::size_t i = 0; i < kBoneCount; ++i)
      o[i] = bones[i].parent < 0
                 ? bones[i].head
                 : bones[i].head - bones[static_cast<std::size_t>(bones[i].parent)].head;
    return o;
  }();
  return offsets;
}

// Bones in character space, then placed by the character's root position and rotation. The
// rotations are worked in lanes (Lanes), to the same bits as the scalar operators.
inline std::array<BoneTransform, kBoneCount> Evaluate(const Pose& pose, Vector3 rootPosition,
                                                      Quaternion rootRotation) {
  std::array<BoneTransform, kBoneCount> out{};
  const auto& bones = Bones();
  const auto& offsets = JointOffsets();
  const Lanes::Q root = Lanes::Load(rootRotation);
  const Lanes::V rootAt = Lanes::Load(rootPosition);
  // Bones are ordered so that every parent precedes its children.
  std::array<Lanes::V, kBoneCount> at;
  std::array<Lanes::Q, kBoneCount> turn;
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const int parent = bones[i].parent;
    const Lanes::Q local = Lanes::Load(pose.local[i]);
    if (parent < 0) {
      at[i] = Lanes::Add(Lanes::Load(offsets[i]), Lanes::Load(pose.rootOffset));
      turn[i] = local;
    } else {
      const auto p = static_cast<std::size_t>(parent);
      at[i] = Lanes::Add(at[p], Lanes::Rotate(turn[p], Lanes::Load(offsets[i])));
      turn[i] = Lanes::Mul(turn[p], local);
    }
    out[i].position = Lanes::Store(Lanes::Add(rootAt, Lanes::Rotate(root, at[i])));
    out[i].rotation = Lanes::Store(Lanes::Mul(root, turn[i]));
  }
  return out;
}

// The bone's segment end in world space for a placement from Evaluate().
inline Vector3 TailOf(Bone b, const BoneTransform& t) {
  const BoneDef& d = Def(b);
  return t.position + t.rotation * (d.tail - d.head);
}

}  // namespace Runtime::Humanoid
