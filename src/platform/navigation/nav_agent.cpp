// NavAgent: one character walking a Detour path corridor, without crowd separation.
#include <recastnavigation/DetourPathCorridor.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/navigation/nav_mesh_impl.h"

namespace Runtime::Navigation {
namespace {

// Enough for any room-sized path; the remaining distance counts only these many corners.
constexpr int kMaxCorners = 64;

// The setters call this before they write anything, so a rejected value leaves the agent
// unchanged. The isfinite test has to be there because NaN < 0 is false.
void CheckNonNegative(const char* what, float v) {
  if (!std::isfinite(v) || v < 0)
    throw std::invalid_argument(std::string("NavAgent::") + what +
                                ": value must be finite and >= 0, got " + std::to_string(v));
}

}  // namespace

// The corridor holds the polygons from the agent to its target, and corners and remaining are
// derived from it, so they go stale as soon as the agent moves. Polygon refs mean nothing outside
// their own mesh generation, which is why Update, SetDestination and Warp run Sync before they
// touch the corridor.
struct NavAgent::State {
  std::shared_ptr<const NavMesh> mesh;
  std::uint64_t generation = 0;  // mesh generation the corridor's refs belong to
  dtPathCorridor corridor;
  bool onMesh = false;
  bool enabled = true;
  bool hasPath = false;

  Vector3 position;
  Vector3 destination;
  Vector3 velocity;
  Quaternion rotation = Quaternion::Identity();
  float speed = 3.5f;
  float acceleration = 8.0f;
  float angularSpeed = 120.0f;
  float stoppingDistance = 0.0f;
  float radius = 0.3f;
  bool autoBraking = true;

  float currentSpeed = 0;  // scalar speed along the path
  std::vector<Vector3> corners;
  float remaining = 0;
  NavMesh::Impl::Plan plan;  // reused: waiters plan again at every point of their routes

  // Sized to the same limit PlanPath searches with, so a planned path fits.
  State() { corridor.init(kMaxPathPolys); }

  // Null both when no mesh is set and when the mesh is not built yet; callers treat the two alike.
  const NavMesh::Impl* Mesh() const {
    return mesh && mesh->impl_->Built() ? mesh->impl_.get() : nullptr;
  }

  // Drops the route but keeps the agent's place: the corridor shrinks to its first polygon, so a
  // later Plan still finds its start ref there. Speed and velocity are left to Stop.
  void ClearPath() {
    hasPath = false;
    corners.clear();
    remaining = 0;
    if (onMesh) {
      float p[3];
      ToArray(position, p);
      corridor.reset(corridor.getFirstPoly(), p);
    }
  }

  void Stop() {
    ClearPath();
    currentSpeed = 0;
    velocity = Vector3::Zero();
  }

  // Puts the agent on the mesh point nearest `p`; `anywhere` widens the search to the whole mesh.
  bool Place(Vector3 p, bool anywhere) {
    const NavMesh::Impl* m = Mesh();
    if (!m) return false;
    float pa[3], ext[3], nearest[3];
    ToArray(p, pa);
    ToArray(kDefaultSearchExtents, ext);
    dtPolyRef ref = 0;
    bool found =
        anywhere ? m->NearestAnywhere(pa, ref, nearest) : m->Nearest(pa, ext, ref, nearest);
    // A miss leaves position, corridor and onMesh as they were, which is what lets Warp refuse
    // without moving the agent.
    if (!found) return false;
    corridor.reset(ref, nearest);
    position = ToVector(nearest);
    onMesh = true;
    return true;
  }

  // A rebuilt mesh invalidates every polygon ref: re-place the agent and plan again.
  void Sync() {
    if (!mesh || generation == mesh->Generation()) return;
    // Recorded before the re-placement, so a failed one is not repeated until the mesh is rebuilt
    // again.
    generation = mesh->Generation();
    bool had = hasPath;
    Vector3 dest = destination;
    hasPath = false;
    corners.clear();
    remaining = 0;
    onMesh = Place(position, true);
    if (had && onMesh) Plan(dest);
  }

  // Routes from the current position to the mesh point nearest `point`. A failure also discards
  // any earlier route, so hasPath afterwards tells how this call went.
  bool Plan(Vector3 point) {
    const NavMesh::Impl* m = Mesh();
    if (!m || !onMesh) {
      ClearPath();
      return false;
    }
    float startPos[3], end[3];
    ToArray(position, startPos);
    ToArray(point, end);
    if (!m->PlanPath(corridor.getFirstPoly(), startPos, end, plan)) {
      ClearPath();
      return false;
    }
    // The path starts in the polygon the corridor is already in, so the corridor's own position
    // stays valid.
    corridor.setCorridor(plan.target, plan.polys.data(), static_cast<int>(plan.count));
    // This is the point the route really ends at, which differs from the request when that lies
    // off the mesh or cannot be reached.
    destination = ToVector(plan.target);
    hasPath = true;
    RefreshCorners();
    return true;
  }

  // Sums the legs from the agent through the corners: from (0,0,0) via (3,0,0) to (3,0,4),
  // remaining is 3 + 4 = 7.
  void RefreshCorners() {
    corners.clear();
    remaining = 0;
    const NavMesh::Impl* m = Mesh();
    if (!hasPath || !m) return;
    float verts[kMaxCorners * 3];
    unsigned char flags[kMaxCorners];
    dtPolyRef polys[kMaxCorners];
    // Detour prunes corners the agent practically stands on, so the list may come back empty close
    // to the target; Step takes that as arrival.
    int n = corridor.findCorners(verts, flags, polys, kMaxCorners, m->query.get(), &m->filter);
    Vector3 from = position;
    for (int i = 0; i < n; ++i) {
      Vector3 c = ToVector(&verts[i * 3]);
      remaining += Vector3::Distance(from, c);
      corners.push_back(c);
      from = c;
    }
  }

  // Needs a built mesh, which Update has checked before Step runs. The position is read back
  // because the corridor keeps the move on the mesh surface.
  void MoveTo(Vector3 target) {
    const NavMesh::Impl* m = Mesh();
    float t[3];
    ToArray(target, t);
    // On failure the corridor keeps its old position; the caller sees no progress.
    corridor.movePosition(t, m->query.get(), &m->filter);
    position = ToVector(corridor.getPos());
  }

  void Step(float dt) {
    if (!hasPath) {
      currentSpeed = 0;
      velocity = Vector3::Zero();
      return;
    }
    // Within stopping distance (or at the end): arrived.
    float allowed = remaining - stoppingDistance;
    if (corners.empty() || allowed <= 1e-4f) {
      Stop();
      return;
    }
    currentSpeed = std::min(currentSpeed + acceleration * dt, speed);
    // Braking curve v = sqrt(2 a d) stops exactly at the stopping point at deceleration a.
    if (autoBraking) currentSpeed = std::min(currentSpeed, std::sqrt(2 * acceleration * allowed));
    // Zero dt or a zero speed limit pauses the agent but keeps its route.
    if (currentSpeed <= 0 || dt <= 0) {
      velocity = Vector3::Zero();
      return;
    }
    float want = currentSpeed * dt;
    // Decided before the walk uses up travel. Braking alone would approach the end ever more
    // slowly; this test finishes it. At acceleration 8 and dt 0.02, want is 0.08 * sqrt(allowed),
    // which reaches allowed once 0.0064 is left.
    bool arrives = want >= allowed;
    float travel = std::min(want, allowed);
    Vector3 dir;
    // Walk the corners exactly, so that a step past a corner turns there instead of cutting it.
    for (size_t i = 0; i < corners.size() && travel > 0; ++i) {
      Vector3 to = corners[i] - position;
      float len = to.Magnitude();
      if (len < 1e-6f) continue;
      dir = to / len;
      // With 0.07 to travel and a corner 0.05 away, the agent goes to the corner and spends the
      // other 0.02 on the next leg. The last corner takes the else branch, where min stops an
      // overshoot.
      if (travel >= len && i + 1 < corners.size()) {
        MoveTo(corners[i]);
        travel -= len;
      } else {
        MoveTo(position + dir * std::min(travel, len));
        travel = 0;
      }
    }
    // Clears the route even when the stopping distance leaves the agent short of the target.
    if (arrives) {
      Stop();
      return;
    }
    velocity = dir * currentSpeed;
    // The next Step measures its braking distance from these values.
    RefreshCorners();
  }

  // Uses the horizontal heading, so slopes do not tilt the agent, and a standing agent keeps its
  // facing. At 120 degrees per second and dt 0.02 it turns at most 2.4 degrees.
  void Turn(float dt) {
    Vector3 flat{velocity.x, 0, velocity.z};
    if (flat.SqrMagnitude() < 1e-8f) return;
    Quaternion target = Quaternion::LookRotation(flat.Normalized(), Vector3::Up());
    rotation = Quaternion::RotateTowards(rotation, target, angularSpeed * dt);
  }
};

NavAgent::NavAgent() : s_(std::make_unique<State>()) {}

NavAgent::NavAgent(std::shared_ptr<const NavMesh> mesh, Vector3 position) : NavAgent() {
  // Must precede SetNavMesh, which places the agent from this position.
  s_->position = position;
  SetNavMesh(std::move(mesh));
}

NavAgent::~NavAgent() = default;
// The source gets a fresh State because the accessors dereference s_ without a check.
NavAgent::NavAgent(NavAgent&& o) : s_(std::exchange(o.s_, std::make_unique<State>())) {}
NavAgent& NavAgent::operator=(NavAgent&& o) {
  if (this != &o) s_ = std::exchange(o.s_, std::make_unique<State>());
  return *this;
}

// An unbuilt mesh is accepted: placement fails now, and its first Build raises the generation, so
// the next Sync places the agent.
void NavAgent::SetNavMesh(std::shared_ptr<const NavMesh> mesh) {
  State& s = *s_;
  s.mesh = std::move(mesh);
  s.generation = s.mesh ? s.mesh->Generation() : 0;
  s.hasPath = false;
  s.corners.clear();
  s.remaining = 0;
  s.currentSpeed = 0;
  s.velocity = Vector3::Zero();
  s.onMesh = s.Place(s.position, false);
}

const std::shared_ptr<const NavMesh>& NavAgent::GetNavMesh() const { return s_->mesh; }

bool NavAgent::IsEnabled() const { return s_->enabled; }
// The route survives disabling, so the agent resumes it from rest. Repeating the current value
// returns early and does not cost it its speed.
void NavAgent::SetEnabled(bool enabled) {
  if (s_->enabled == enabled) return;
  s_->enabled = enabled;
  s_->currentSpeed = 0;
  s_->velocity = Vector3::Zero();
}

bool NavAgent::SetDestination(Vector3 point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
    throw std::invalid_argument("NavAgent::SetDestination: point has a non-finite coordinate");
  s_->Sync();
  return s_->Plan(point);
}

Vector3 NavAgent::Destination() const { return s_->destination; }
void NavAgent::ResetPath() { s_->ClearPath(); }
bool NavAgent::HasPath() const { return s_->hasPath; }
float NavAgent::RemainingDistance() const { return s_->remaining; }
const std::vector<Vector3>& NavAgent::Corners() const { return s_->corners; }
bool NavAgent::IsOnNavMesh() const { return s_->onMesh && s_->Mesh() != nullptr; }

float NavAgent::Speed() const { return s_->speed; }
void NavAgent::SetSpeed(float speed) {
  CheckNonNegative("SetSpeed", speed);
  s_->speed = speed;
  if (s_->currentSpeed > speed) {
    // Scaled along with the speed so the two agree before the next Update: capping 3.5 to 1.75
    // halves the velocity.
    s_->velocity = s_->currentSpeed > 0 ? s_->velocity * (speed / s_->currentSpeed) : Vector3{};
    s_->currentSpeed = speed;
  }
}
float NavAgent::Acceleration() const { return s_->acceleration; }
void NavAgent::SetAcceleration(float acceleration) {
  CheckNonNegative("SetAcceleration", acceleration);
  s_->acceleration = acceleration;
}
float NavAgent::AngularSpeed() const { return s_->angularSpeed; }
void NavAgent::SetAngularSpeed(float degreesPerSecond) {
  CheckNonNegative("SetAngularSpeed", degreesPerSecond);
  s_->angularSpeed = degreesPerSecond;
}
bool NavAgent::AutoBraking() const { return s_->autoBraking; }
void NavAgent::SetAutoBraking(bool autoBraking) { s_->autoBraking = autoBraking; }
float NavAgent::StoppingDistance() const { return s_->stoppingDistance; }
void NavAgent::SetStoppingDistance(float distance) {
  CheckNonNegative("SetStoppingDistance", distance);
  s_->stoppingDistance = distance;
}
float NavAgent::Radius() const { return s_->radius; }
void NavAgent::SetRadius(float radius) {
  CheckNonNegative("SetRadius", radius);
  s_->radius = radius;
}

Vector3 NavAgent::Velocity() const { return s_->velocity; }
Vector3 NavAgent::Position() const { return s_->position; }
Quaternion NavAgent::Rotation() const { return s_->rotation; }
void NavAgent::SetRotation(Quaternion rotation) { s_->rotation = rotation.Normalized(); }

bool NavAgent::Warp(Vector3 position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
    throw std::invalid_argument("NavAgent::Warp: position has a non-finite coordinate");
  State& s = *s_;
  s.Sync();
  if (!s.Place(position, false)) return false;
  // Runs after Place so that ClearPath resets the corridor at the new position.
  s.Stop();
  return true;
}

void NavAgent::Update(float dt) {
  if (!std::isfinite(dt) || dt < 0)
    throw std::invalid_argument("NavAgent::Update: dt must be finite and >= 0, got " +
                                std::to_string(dt));
  State& s = *s_;
  // Sync is skipped too, so a rebuild is picked up by the first Update after enabling.
  if (!s.enabled) {
    s.velocity = Vector3::Zero();
    return;
  }
  s.Sync();
  if (!s.onMesh || !s.Mesh()) {
    s.velocity = Vector3::Zero();
    return;
  }
  s.Step(dt);
  // Follows Step because it faces the velocity Step has just set.
  s.Turn(dt);
}

}  // namespace Runtime::Navigation
