#pragma once
// Walks a character along a list of points through its navigation agent, one destination at a
// time, and keeps the walking, seated, cargo, wave and serving animation parameters in step.

#include <cstdint>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/math/math.h"

namespace Runtime {
class NavMeshAgent;
class Animator;
}  // namespace Runtime

namespace Brovana {

class PathFollower : public Runtime::Component {
  RUNTIME_TYPE(PathFollower, "Brovana.PathFollower")
 public:
  float RunningSpeed = 0.2f;
  bool IsSitting = false;
  bool HasCargo = false;
  bool Loop = false;
  // Optional authored route: the positions of its direct children.
  Runtime::Ref<Runtime::Transform> Path;

  void Reflect(Runtime::FieldVisitor& v) override;

  // Replaces the route with a copy of `path` and starts following it from its first point.
  void SetPath(const std::vector<Runtime::Vector3>& path, bool resetSpeed);
  // The agent's speed; held at 0 while not following or during the serving gesture.
  void SetSpeed(float speed);
  bool IsWaiting() const { return destPathPoint < 0; }
  void SetAnimationWave();
  // Stops, turns toward `target` over half a second, plays the serving gesture, then lets the
  // character walk on one second later.
  void SetAnimationInteract(Runtime::Vector3 target);
  void GoToNextPoint();

  void Awake() override;
  void Update() override;

  // Read-only views for diagnostics and tests.
  const std::vector<Runtime::Vector3>& Route() const { return path; }
  std::int32_t DestPathPoint() const { return destPathPoint; }
  bool Interacting() const { return interacting; }
  Runtime::NavMeshAgent* AgentComponent() const;

  // Animation parameter hashes, computed once per process.
  static int AnimIdRunning();
  static int AnimIdSitting();
  static int AnimIdHasCargo();
  static int AnimIdForward();
  static int AnimIdWave();
  static int AnimIdWaveSitting();
  static int AnimIdInteract();

 private:
  Runtime::Ref<Runtime::NavMeshAgent> agent;
  Runtime::Ref<Runtime::Animator> animator;
  std::vector<Runtime::Vector3> path;
  std::int32_t destPathPoint = -1;
  Runtime::Vector3 lastPosition{};
  bool interacting = false;
};

}  // namespace Brovana
