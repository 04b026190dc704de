/*
 * Builds a walkable mesh from floor and obstacle components and moves agents across it. A scene
 * load rebuilds the mesh; an unload marks it dirty, so that whoever needs it next builds it. Each
 * frame the system steps its agents: a step binds the agent to the shared mesh, advances it, then
 * copies its position and any turn to the transform. Agents compare the mesh pointer and
 * generation with those they last saw.
 */
#include "platform/components/navigation_components.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/core/log.h"

namespace Runtime {

namespace {

float Yaw(const Transform& t) { return t.eulerAngles().y; }

// Keeps the turn about the up axis and drops pitch and roll, so floors, obstacle boxes and agents
// stay level.
Quaternion YawRotation(const Transform& t) { return Quaternion::AngleAxis(Yaw(t), Vector3::Up()); }

}  // namespace

// ---------------------------------------------------------------- floor and obstacles

void NavMeshFloor::OnEnable() {
  NavigationSystem::Of(gameObject()->engine()).floors_.push_back(this);
}

void NavMeshFloor::OnDisable() {
  // The list holds plain pointers, so a floor has to leave it here. Find is used because Of would
  // add a system just to remove from it.
  if (NavigationSystem* nav = NavigationSystem::Find(gameObject()->engine()))
    std::erase(nav->floors_, this);
}

Navigation::Obstacle NavMeshObstacle::WorldBox() const {
  const Transform& t = *transform();
  Vector3 scale = t.lossyScale();
  // The offset keeps the sign of the scale and the half extents drop it: scale x of -2 with
  // Center.x 1 and Size.x 3 gives offset -2 and half width 3.
  Vector3 center{Center.x * scale.x, Center.y * scale.y, Center.z * scale.z};
  Vector3 half{std::fabs(Size.x * scale.x) * 0.5f, std::fabs(Size.y * scale.y) * 0.5f,
               std::fabs(Size.z * scale.z) * 0.5f};
  return Navigation::Obstacle::Box(t.position() + YawRotation(t) * center, half, Yaw(t));
}

// ---------------------------------------------------------------- system

NavigationSystem::NavigationSystem() : mesh_(std::make_shared<Navigation::NavMesh>()) {}

NavigationSystem& NavigationSystem::Of(Engine& engine) {
  if (auto* s = engine.GetSystem<NavigationSystem>()) return *s;
  auto made = std::make_shared<NavigationSystem>();
  NavigationSystem& ref = *made;
  engine.AddSystem(std::move(made));
  return ref;
}

NavigationSystem* NavigationSystem::Find(const Engine& engine) {
  return engine.GetSystem<NavigationSystem>();
}

bool NavigationSystem::Rebuild(Engine& engine) {
  // Cleared before the build, so a failing scene is not built again every frame; the next try
  // needs a scene change or a direct call.
  dirty_ = false;
  Navigation::NavMeshSource source;
  for (NavMeshFloor* floor : engine.FindObjectsOfType<NavMeshFloor>()) {
    const Transform& t = *floor->transform();
    Vector3 c = t.position();
    float hx = std::fabs(floor->Size.x) * 0.5f, hz = std::fabs(floor->Size.y) * 0.5f;
    float yaw = Yaw(t);
    // Measures the distance to the nearest full turn, so 359.9995 degrees counts as unturned. Such
    // a floor stays an axis-aligned rectangle; other yaws become triangles.
    if (std::fabs(std::remainder(yaw, 360.0f)) < 1e-3f) {
      source.rects.push_back({c.x - hx, c.z - hz, c.x + hx, c.z + hz, c.y});
    } else {
      Quaternion q = YawRotation(t);
      Vector3 a = c + q * Vector3(-hx, 0, -hz), b = c + q * Vector3(hx, 0, -hz);
      Vector3 d = c + q * Vector3(hx, 0, hz), e = c + q * Vector3(-hx, 0, hz);
      // The corners run a, b, d, e around the rectangle, and both triangles share the diagonal
      // from a to d.
      source.triangles.push_back({a, b, d});
      source.triangles.push_back({a, d, e});
    }
  }
  for (NavMeshObstacle* obstacle : engine.FindObjectsOfType<NavMeshObstacle>())
    source.obstacles.push_back(obstacle->WorldBox());
  if (source.rects.empty() && source.triangles.empty()) {
    Log::Warning("NavigationSystem: the scene has no active NavMeshFloor; nothing to walk on");
    return false;
  }
  // The same mesh object is built again, so the shared pointers held by agents stay valid.
  Navigation::BuildResult result = mesh_->Build(source, settings);
  if (!result) {
    Log::Error("NavigationSystem: navigation mesh build failed: " + result.error);
    return false;
  }
  return true;
}

void NavigationSystem::EnsureBuilt(Engine& engine) {
  if (dirty_) Rebuild(engine);
}

void NavigationSystem::OnSceneLoaded() {
  if (Engine* engine = Engine::CurrentOrNull()) Rebuild(*engine);
}

void NavigationSystem::Add(NavMeshAgent* agent) {
  // A second entry would make the agent move twice per frame.
  for (const auto& a : agents_)
    if (a.get() == agent) return;
  agents_.emplace_back(agent);
}

// The slot is emptied, not erased: an agent's move may switch other agents off while the
// update walks the list.
void NavigationSystem::Remove(NavMeshAgent* agent) {
  for (auto& a : agents_)
    if (a.get() == agent) a = nullptr;
}

void NavigationSystem::Update(float dt) {
  // Emptied slots are dropped here, before the walk below takes its count.
  std::erase_if(agents_, [](const Ref<NavMeshAgent>& a) { return !a; });
  if (agents_.empty()) return;
  if (Engine* engine = Engine::CurrentOrNull()) EnsureBuilt(*engine);
  // By index over the agents there were at the start: a move may add agents (they move from the
  // next update) or remove them (their slots read as none).
  const std::size_t count = agents_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Fetched by index each time, because an agent added during a move may reallocate the list.
    NavMeshAgent* a = agents_[i].get();
    if (!a || !a->isActiveAndEnabled()) continue;
    try {
      a->Step(dt);
    } catch (const std::exception& e) {
      Log::Exception(e);
    }
  }
}

// ---------------------------------------------------------------- agent

void NavMeshAgent::Reflect(FieldVisitor& v) {
  Field(v, "Speed", Speed);
  Field(v, "Acceleration", Acceleration);
  Field(v, "AngularSpeed", AngularSpeed);
  Field(v, "AutoBraking", AutoBraking);
  Field(v, "StoppingDistance", StoppingDistance);
  Field(v, "Radius", Radius);
}

// Runs on enable only. A direct write to one of these fields therefore waits for the next enable,
// while the setters below act at once.
void NavMeshAgent::ApplySettings() {
  agent_.SetSpeed(Speed);
  agent_.SetAcceleration(Acceleration);
  agent_.SetAngularSpeed(AngularSpeed);
  agent_.SetAutoBraking(AutoBraking);
  agent_.SetStoppingDistance(StoppingDistance);
  agent_.SetRadius(Radius);
}

void NavMeshAgent::SetSpeed(float speed) {
  // The agent comes first here and in the other setters: should it throw, the field keeps its old
  // value.
  agent_.SetSpeed(speed);
  Speed = speed;
}
void NavMeshAgent::SetAcceleration(float a) {
  agent_.SetAcceleration(a);
  Acceleration = a;
}
void NavMeshAgent::SetAngularSpeed(float degreesPerSecond) {
  agent_.SetAngularSpeed(degreesPerSecond);
  AngularSpeed = degreesPerSecond;
}
void NavMeshAgent::SetAutoBraking(bool on) {
  agent_.SetAutoBraking(on);
  AutoBraking = on;
}
void NavMeshAgent::SetStoppingDistance(float d) {
  agent_.SetStoppingDistance(d);
  StoppingDistance = d;
}
void NavMeshAgent::SetRadius(float r) {
  agent_.SetRadius(r);
  Radius = r;
}

void NavMeshAgent::PlaceAtTransform() {
  agent_.SetRotation(YawRotation(*transform()));
  agent_.Warp(transform()->position());
}

bool NavMeshAgent::Bind() {
  NavigationSystem& system = NavigationSystem::Of(gameObject()->engine());
  system.EnsureBuilt(gameObject()->engine());
  const auto& mesh = system.mesh();
  if (!mesh->IsBuilt()) return false;
  if (agent_.GetNavMesh() != mesh || generation_ != mesh->Generation()) {
    // Only a different mesh object places the agent at its transform. A rebuild of the same mesh
    // just updates the stored generation, so the agent is not warped.
    bool fresh = agent_.GetNavMesh() != mesh;
    if (fresh) agent_.SetNavMesh(mesh);
    generation_ = mesh->Generation();
    if (fresh) PlaceAtTransform();
  }
  return agent_.IsOnNavMesh();
}

bool NavMeshAgent::SetDestination(Vector3 point) {
  if (!Bind()) return false;
  return agent_.SetDestination(point);
}

bool NavMeshAgent::Warp(Vector3 position) {
  if (!Bind()) return false;
  if (!agent_.Warp(position)) return false;
  // Takes the agent's resulting position, which may differ from the requested one.
  transform()->SetPosition(agent_.Position());
  return true;
}

void NavMeshAgent::OnEnable() {
  ApplySettings();
  NavigationSystem& system = NavigationSystem::Of(gameObject()->engine());
  system.Add(this);
  agent_.SetEnabled(true);
  // The transform may have been moved while the agent was off: start from there. An agent
  // that was not moved keeps its path.
  if (agent_.GetNavMesh() && (agent_.Position() - transform()->position()).SqrMagnitude() > 1e-6f)
    PlaceAtTransform();
}

void NavMeshAgent::OnDisable() {
  agent_.SetEnabled(false);
  if (auto* system = gameObject()->engine().GetSystem<NavigationSystem>()) system->Remove(this);
}

void NavMeshAgent::Step(float dt) {
  // Without a usable mesh the transform is left untouched this frame.
  if (!Bind()) return;
  // An agent that does not turn leaves the facing alone, so others (a look-at turn while the
  // waiter serves) can rotate it; the agent then carries on from the new facing.
  Quaternion before = agent_.Rotation();
  agent_.Update(dt);
  transform()->SetPosition(agent_.Position());
  if (agent_.Rotation() != before) {
    transform()->SetRotation(agent_.Rotation());
  } else {
    agent_.SetRotation(YawRotation(*transform()));
  }
}

}  // namespace Runtime
