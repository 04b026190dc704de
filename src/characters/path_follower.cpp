/*
 * Feeds a route to the navigation agent one point at a time and mirrors the movement in animator
 * parameters. SetPath stores the route and sends the first point; Update then calls GoToNextPoint
 * on arrival or when the agent is stuck. While following, destPathPoint names the point after the
 * one last sent, and -1 means waiting. SetSpeed consults that index and the interacting flag, so
 * both hold the character back through the speed.
 */
#include "characters/path_follower.h"

#include "framework/common/tools_timers.h"
#include "framework/common/tools_util.h"
#include "platform/components/animator.h"
#include "platform/components/navigation_components.h"
#include "platform/tween/tween.h"

namespace Brovana {

namespace Tools = Zentrik::Common::Tools;

namespace {
constexpr float kTurnSeconds = 0.5f;
constexpr float kInteractSeconds = 1.0f;

int Hash(const char* name) { return Runtime::Animator::StringToHash(name); }
}  // namespace

int PathFollower::AnimIdRunning() {
  static const int id = Hash("isWalking");
  return id;
}
int PathFollower::AnimIdSitting() {
  static const int id = Hash("isSitting");
  return id;
}
int PathFollower::AnimIdHasCargo() {
  static const int id = Hash("hasCargo");
  return id;
}
int PathFollower::AnimIdForward() {
  static const int id = Hash("forward");
  return id;
}
int PathFollower::AnimIdWave() {
  static const int id = Hash("wave");
  return id;
}
int PathFollower::AnimIdWaveSitting() {
  static const int id = Hash("waveSitting");
  return id;
}
int PathFollower::AnimIdInteract() {
  static const int id = Hash("interact");
  return id;
}

void PathFollower::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "RunningSpeed", RunningSpeed);
  Runtime::Field(v, "IsSitting", IsSitting);
  Runtime::Field(v, "HasCargo", HasCargo);
  Runtime::Field(v, "Loop", Loop);
  Runtime::Field(v, "Path", Path);
}

Runtime::NavMeshAgent* PathFollower::AgentComponent() const { return agent.get(); }

void PathFollower::Awake() {
  agent = GetComponentInChildren<Runtime::NavMeshAgent>();
  animator = GetComponentInChildren<Runtime::Animator>();
  if (auto* anim = animator.get()) {
    anim->SetBool(AnimIdHasCargo(), HasCargo);
    anim->SetBool(AnimIdSitting(), IsSitting);
  }
  if (Runtime::Transform* authored = Path.get()) {
    // The authored points, then back to where the character started.
    std::vector<Runtime::Vector3> route;
    for (Runtime::Transform* point : Tools::GetChildren(authored))
      route.push_back(point->position());
    route.push_back(transform()->position());
    // False keeps the agent's own speed; a reset would leave it at 0 until someone calls SetSpeed.
    SetPath(route, false);
  }
}

void PathFollower::SetPath(const std::vector<Runtime::Vector3>& route, bool resetSpeed) {
  path.assign(route.begin(), route.end());
  if (auto* a = agent.get()) {
    a->SetAutoBraking(false);
    if (resetSpeed) a->SetSpeed(0.0f);
  }
  destPathPoint = 0;
  GoToNextPoint();
}

void PathFollower::GoToNextPoint() {
  if (path.empty() || destPathPoint < 0) return;
  if (auto* a = agent.get()) a->SetDestination(path[static_cast<std::size_t>(destPathPoint)]);
  ++destPathPoint;
  // With three points the index goes 1, 2, -1, or 1, 2, 0 with Loop. Without Loop the follower
  // thus counts as waiting once the last point is sent, not when it is reached.
  if (destPathPoint >= static_cast<std::int32_t>(path.size())) destPathPoint = Loop ? 0 : -1;
}

void PathFollower::SetSpeed(float speed) {
  // The condition is tested only at the call, so the speed must be set again after a new route or
  // the end of a gesture.
  if (auto* a = agent.get()) a->SetSpeed(destPathPoint < 0 || interacting ? 0.0f : speed);
}

void PathFollower::SetAnimationWave() {
  if (auto* anim = animator.get()) anim->SetTrigger(IsSitting ? AnimIdWaveSitting() : AnimIdWave());
}

void PathFollower::SetAnimationInteract(Runtime::Vector3 target) {
  // Does not touch the agent by itself: the next SetSpeed call reads the flag and sets the speed
  // to 0.
  interacting = true;
  Tools::NextFrame(this, [this, target] {
    Runtime::NavMeshAgent* a = agent.get();
    Runtime::Transform* turning = a ? a->transform() : transform();
    // The turn may end after this component is destroyed, so the callback goes through a Ref and
    // tests it.
    Runtime::Ref<PathFollower> self(this);
    Runtime::Tweening::LookAt(turning, target, kTurnSeconds)->OnComplete([self] {
      PathFollower* follower = self.get();
      if (!follower) return;
      if (auto* anim = follower->animator.get()) anim->SetTrigger(AnimIdInteract());
      // The flag clears about 1.5 seconds after the turn begins: 0.5 for the turn and 1.0 from the
      // trigger.
      Tools::StartTimer(follower, kInteractSeconds, [follower] { follower->interacting = false; });
    });
  });
}

void PathFollower::Update() {
  bool walking = false;
  Runtime::NavMeshAgent* a = agent.get();
  if (a && a->enabled()) {
    // While a path is pending the remaining distance does not yet describe the new destination, so
    // arrival is not tested.
    if (!a->pathPending() && a->remainingDistance() < a->radius()) GoToNextPoint();
    walking = destPathPoint >= 0 && a->speed() > 0.0f;
  }
  if (auto* anim = animator.get()) {
    anim->SetBool(AnimIdRunning(), walking);
    // At the default RunningSpeed of 0.2, a velocity of 5 gives 1.0, the same value as standing
    // still.
    anim->SetFloat(AnimIdForward(), walking ? a->velocity().Magnitude() * RunningSpeed : 1.0f);
  }
  // The agent may sit on a child object, so its own transform shows whether it moved.
  const Runtime::Vector3 pos = a ? a->transform()->position() : transform()->position();
  // An agent that has not moved since the last frame while walking is stuck: skip its point. A
  // frame in which no game time passed (the pause menu) proves nothing.
  if (walking && pos == lastPosition && Runtime::Time().deltaTime > 0) GoToNextPoint();
  lastPosition = pos;
}

}  // namespace Brovana
