#pragma once
// Navigation in the scene: walkable floors and carved obstacles authored as components, the
// system that builds the scene's mesh from them, and the agent component that walks it and moves
// its object.

#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/navigation/navigation.h"

namespace Runtime {

// A walkable rectangle centred on the object's world position (its yaw turns it), Size.x wide
// along x and Size.y deep along z.
class NavMeshFloor : public Component {
  RUNTIME_TYPE(NavMeshFloor, "Runtime.NavMeshFloor")
 public:
  Vector2 Size{10, 10};
  void Reflect(FieldVisitor& v) override { Field(v, "Size", Size); }
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
};

// A box carved out of the floor: Center and Size in the object's space (scaled by it), placed at
// the object's world position and turned by its yaw.
class NavMeshObstacle : public Component {
  RUNTIME_TYPE(NavMeshObstacle, "Runtime.NavMeshObstacle")
 public:
  Vector3 Center{};
  Vector3 Size{1, 1, 1};
  void Reflect(FieldVisitor& v) override {
    Field(v, "Center", Center);
    Field(v, "Size", Size);
  }
  bool WantsUpdates() const override { return false; }
  Navigation::Obstacle WorldBox() const;
};

class NavMeshAgent;

// Owns the scene's navigation mesh and moves the enabled agents every frame.
class NavigationSystem : public ISystem {
 public:
  NavigationSystem();
  // The engine's navigation system, added on first use.
  static NavigationSystem& Of(Engine& engine);
  // The engine's navigation system, or none (never adds one).
  static NavigationSystem* Find(const Engine& engine);

  // Mesh build settings; take effect at the next Rebuild().
  Navigation::NavMeshSettings settings;

  // Builds the mesh from the active floors and obstacles of the loaded scenes. On failure the
  // previous mesh stays and the error is logged; returns whether the build succeeded.
  bool Rebuild(Engine& engine);
  bool Rebuild() { return Rebuild(Engine::Current()); }
  const std::shared_ptr<Navigation::NavMesh>& mesh() const { return mesh_; }
  // Builds once when nothing has been built since the last scene change.
  void EnsureBuilt(Engine& engine);

  // The enabled floors on active objects, in the order they came: kept as they come and go, so
  // that what looks at them every frame needs no search of the scene.
  const std::vector<NavMeshFloor*>& floors() const { return floors_; }

  void Update(float dt) override;
  void OnSceneUnloading() override { dirty_ = true; }
  void OnSceneLoaded() override;

 private:
  friend class NavMeshAgent;
  friend class NavMeshFloor;
  void Add(NavMeshAgent* agent);
  void Remove(NavMeshAgent* agent);

  std::shared_ptr<Navigation::NavMesh> mesh_;
  std::vector<Ref<NavMeshAgent>> agents_;
  std::vector<NavMeshFloor*> floors_;  // each leaves in its OnDisable
  bool dirty_ = true;
};

// One character's navigation agent. Each frame (in the navigation system's update) the agent
// walks its path and writes its position and facing to the object's transform. A disabled agent
// stays where it is; when enabled again it starts from wherever its transform is then.
class NavMeshAgent : public Component {
  RUNTIME_TYPE(NavMeshAgent, "Runtime.NavMeshAgent")
 public:
  float Speed = 3.5f;
  float Acceleration = 8.0f;
  float AngularSpeed = 120.0f;
  bool AutoBraking = true;
  float StoppingDistance = 0.0f;
  float Radius = 0.5f;
  void Reflect(FieldVisitor& v) override;

  // Returns false when the agent is not on a mesh (no floor near it).
  bool SetDestination(Vector3 point);
  Vector3 destination() const { return agent_.Destination(); }
  void ResetPath() { agent_.ResetPath(); }
  bool hasPath() const { return agent_.HasPath(); }
  bool pathPending() const { return agent_.PathPending(); }
  float remainingDistance() const { return agent_.RemainingDistance(); }
  bool isOnNavMesh() const { return agent_.IsOnNavMesh(); }

  float speed() const { return Speed; }
  void SetSpeed(float speed);
  float acceleration() const { return Acceleration; }
  void SetAcceleration(float a);
  float angularSpeed() const { return AngularSpeed; }
  void SetAngularSpeed(float degreesPerSecond);
  bool autoBraking() const { return AutoBraking; }
  void SetAutoBraking(bool on);
  float stoppingDistance() const { return StoppingDistance; }
  void SetStoppingDistance(float d);
  float radius() const { return Radius; }
  void SetRadius(float r);
  Vector3 velocity() const { return isActiveAndEnabled() ? agent_.Velocity() : Vector3{}; }

  // Teleports agent and transform to the mesh point nearest `position`; false (nothing moves)
  // when no mesh point is near.
  bool Warp(Vector3 position);

  const Navigation::NavAgent& agent() const { return agent_; }

  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdates() const override { return false; }

 private:
  friend class NavigationSystem;
  // Puts the agent on the system's mesh (building it when needed) at the transform's place.
  bool Bind();
  void PlaceAtTransform();
  void ApplySettings();
  void Step(float dt);

  Navigation::NavAgent agent_;
  std::uint64_t generation_ = 0;
};

}  // namespace Runtime
