#pragma once
// Navigation service: a walkable mesh built per level from floor geometry and carved obstacles,
// path queries on it, and a single-character agent that walks those paths.
//
// Units are metres, seconds and degrees; y is up and the floor is normally the plane y = 0.
// Everything here runs on the frame loop's thread: a NavMesh and all agents that use it share one
// query object, so none of this may be called from two threads at once.
//
// Agents do not know about each other. Two agents may stand on the same spot; keeping characters
// apart (or letting them collide) is the physics layer's business.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math/math.h"

namespace Runtime::Navigation {

// ---------------------------------------------------------------------------------------------
// Build input

// A walkable floor triangle. Either winding is accepted: the triangle is turned so that its normal
// faces up before the slope test, so only its steepness decides whether it is walkable.
struct FloorTriangle {
  Vector3 a, b, c;
};

// An axis-aligned walkable rectangle in the horizontal plane at height y.
struct FloorRect {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  float y = 0;
};

// An oriented box carved out of the floor (tables, walls, furniture). The floor under the box and
// within the agent radius around it becomes unwalkable wherever the box reaches into the space an
// agent standing on that floor occupies (from the floor up to the agent height).
struct Obstacle {
  Vector3 center;
  Vector3 halfExtents;  // each >= 0
  Quaternion rotation = Quaternion::Identity();

  // A box turned by `yawDegrees` about the vertical axis.
  static Obstacle Box(Vector3 center, Vector3 halfExtents, float yawDegrees = 0) {
    return {center, halfExtents, Quaternion::AngleAxis(yawDegrees, Vector3::Up())};
  }
};

struct NavMeshSource {
  std::vector<FloorTriangle> triangles;
  std::vector<FloorRect> rects;
  std::vector<Obstacle> obstacles;
};

struct NavMeshSettings {
  float agentRadius = 0.3f;     // clearance kept from walls, floor edges and obstacles
  float agentHeight = 1.8f;     // headroom an obstacle must leave to be walked under
  float agentMaxClimb = 0.3f;   // largest step between floor pieces that still connects them
  float agentMaxSlope = 45.0f;  // steepest walkable floor, degrees, in (0, 90)
  float cellSize = 0.1f;        // horizontal voxel size; smaller is finer and slower to build
  float cellHeight = 0.05f;     // vertical voxel size
};

struct BuildResult {
  bool ok = false;
  std::string error;  // empty when ok
  explicit operator bool() const { return ok; }
};

// ---------------------------------------------------------------------------------------------
// Query results

struct NavPath {
  // Straight-path corners from the (snapped) start to the (snapped) end, both included. Empty when
  // no path exists (no mesh, or the start is not near the mesh).
  std::vector<Vector3> corners;
  // False when the end could not be reached and the path stops at the reachable point closest to
  // it.
  bool complete = false;
};

struct NavRaycastHit {
  bool startOnMesh = false;  // false: nothing was traced
  bool hit = false;          // the ray met the mesh boundary before its end
  Vector3 point;             // where the ray stopped (its end when nothing was hit)
  Vector3 normal;            // boundary normal at the hit, zero when nothing was hit
  float distance = 0;        // horizontal distance from start to point
};

// ---------------------------------------------------------------------------------------------

class NavAgent;

// Default half extents of the box searched around a point for the nearest mesh point.
inline constexpr Vector3 kDefaultSearchExtents{1.0f, 2.0f, 1.0f};

class NavMesh {
 public:
  NavMesh();
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Voxelises the floor, carves the obstacles, keeps `agentRadius` from every boundary and builds
  // the polygon mesh. On failure the previous mesh (if any) stays in place and the error says what
  // was wrong with the input. Each successful build bumps Generation().
  BuildResult Build(const NavMeshSource& source, const NavMeshSettings& settings = {});

  bool IsBuilt() const;
  const NavMeshSettings& Settings() const;
  // Counts successful builds; agents compare it to notice a rebuilt mesh.
  std::uint64_t Generation() const;
  int PolygonCount() const;
  // The mesh surface as triangles, for debug drawing.
  std::vector<FloorTriangle> DebugTriangles() const;

  // Nearest point on the mesh within the box `point` +- `halfExtents`.
  std::optional<Vector3> FindNearest(Vector3 point,
                                     Vector3 halfExtents = kDefaultSearchExtents) const;
  // Path from `start` (snapped within the default extents) to the mesh point nearest `end`
  // (searched anywhere on the mesh). When `end` is on another island the path stops at the
  // reachable point closest to it and `complete` is false.
  NavPath FindPath(Vector3 start, Vector3 end) const;
  // True when `point` lies over a mesh polygon within `maxVerticalDistance` of its surface.
  bool IsOnMesh(Vector3 point, float maxVerticalDistance = 0.2f) const;
  // Traces a straight line along the mesh surface from `start` towards `end` (xz), stopping at the
  // first boundary (wall, obstacle margin, floor edge).
  NavRaycastHit Raycast(Vector3 start, Vector3 end) const;

  struct Impl;

 private:
  friend class NavAgent;
  std::unique_ptr<Impl> impl_;
};

// One character's navigation. Paths are computed synchronously in SetDestination, so PathPending()
// is always false. Each Update moves the agent along its straight path: the speed rises towards
// Speed() at Acceleration(), corners are followed exactly (no corner cutting, so the agent never
// leaves the carved mesh), and the position is kept on the mesh surface.
class NavAgent {
 public:
  NavAgent();
  // Places the agent at the mesh point nearest `position` (see Warp).
  explicit NavAgent(std::shared_ptr<const NavMesh> mesh, Vector3 position = {});
  ~NavAgent();
  // A moved-from agent is a fresh agent without a mesh.
  NavAgent(NavAgent&&);
  NavAgent& operator=(NavAgent&&);
  NavAgent(const NavAgent&) = delete;
  NavAgent& operator=(const NavAgent&) = delete;

  // Moves the agent onto another mesh at the point nearest its current position; drops the path.
  void SetNavMesh(std::shared_ptr<const NavMesh> mesh);
  const std::shared_ptr<const NavMesh>& GetNavMesh() const;

  // A disabled agent does not move: Update leaves position and path alone and velocity reads
  // zero. Its path and destination survive; when enabled again it starts from rest.
  bool IsEnabled() const;
  void SetEnabled(bool enabled);

  // Plans a path to the mesh point nearest `point`; when that point cannot be reached the agent
  // heads for the reachable point closest to it. Replaces any current path and keeps the current
  // speed (a new destination handed over while walking does not stop the agent). Returns false and
  // clears the path when the agent is not on a mesh.
  bool SetDestination(Vector3 point);
  // Where the current (or last) path ends: the requested point as adjusted onto the mesh.
  Vector3 Destination() const;
  void ResetPath();
  // True while the agent has a destination it has not reached yet.
  bool HasPath() const;
  // Always false: paths are computed at once.
  bool PathPending() const { return false; }
  // Distance along the remaining path corners to the destination; 0 when there is no path or the
  // agent has arrived (reached the destination, or come within StoppingDistance of it).
  float RemainingDistance() const;
  // The corners still ahead, ending at the destination (empty without a path).
  const std::vector<Vector3>& Corners() const;
  // False when the agent stands off every mesh (no mesh, or a failed placement).
  bool IsOnNavMesh() const;

  // Top speed, m/s (>= 0). 0 holds the agent still while it keeps its path; lowering the speed
  // caps the current speed at once.
  float Speed() const;
  void SetSpeed(float speed);
  // m/s^2 (>= 0), both for speeding up and for auto-braking. 0 means the agent never gets going.
  float Acceleration() const;
  void SetAcceleration(float acceleration);
  // Degrees per second (>= 0) at which the facing turns towards the direction of movement.
  float AngularSpeed() const;
  void SetAngularSpeed(float degreesPerSecond);
  // On: slow down so as to stop at the destination. Off: keep speed up to the destination and
  // stop there.
  bool AutoBraking() const;
  void SetAutoBraking(bool autoBraking);
  // The agent stops (arrives) once this close to its destination along the path (>= 0).
  float StoppingDistance() const;
  void SetStoppingDistance(float distance);
  // The character's radius (>= 0), for callers' arrival tests. Mesh clearance is fixed when the
  // mesh is built (NavMeshSettings::agentRadius), not by this value.
  float Radius() const;
  void SetRadius(float radius);

  Vector3 Velocity() const;
  Vector3 Position() const;
  Quaternion Rotation() const;
  void SetRotation(Quaternion rotation);

  // Teleports to the mesh point nearest `position` (within kDefaultSearchExtents), dropping the
  // path and stopping the agent. Returns false, leaving the agent where it was, when no mesh point
  // is that near.
  bool Warp(Vector3 position);

  // Advances the agent by `dt` seconds (>= 0).
  void Update(float dt);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace Runtime::Navigation
