#pragma once
// Plans the routes that win a level: for each waiter an order of its tables and a path on the
// navigation mesh through every table's ring, checked against a timing model of the moving
// phase so that no two waiters come within reach of each other. A plan that needs it bends a
// leg through a waypoint (a detour) or starts with loops drawn beside the start marker (a wait).
//
// Everything here is plain geometry on the floor plane; the autoplay driver reads the level
// from the scene and turns a plan into drags.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/math/math.h"
#include "platform/navigation/navigation.h"

namespace Brovana::Autoplay {

using Runtime::Vector3;

// One waiter of the level, as the moving phase sees it.
struct WaiterTask {
  std::string name;
  Vector3 start;
  std::vector<Vector3> tables;  // the end points, in the creator's order
  // The designer's route (UseDefaultPath): nothing is drawn, the waiter walks `route`.
  bool fixedRoute = false;
  std::vector<Vector3> route;
};

// The scene's tunables that decide what a drawn line becomes and how the waiters move.
struct PlayTunables {
  float ringRadius = 0.5f;   // the finger reaches a table closer than this
  float drawStep = 0.2f;     // a point is laid when the finger moved farther than this
  float serveRadius = 0.5f;  // a waiter serves a table this close
  float walkSpeed = 5.0f;
  float acceleration = 8.0f;
  float handoverRadius = 0.5f;  // the follower hands over the next point this close
  float startDelay = 1.0f;      // seconds before the waiters may walk
  float serveTime = 1.5f;       // a served table holds its waiter this long (turn + gesture)
};

struct PlannerSettings {
  float clearance = 1.4f;  // distance two waiters' centres must keep, with margin for a wobble
  float frame = 1.0f / 60.0f;
  float maxTime = 120.0f;  // a route not finished by then is a loss
  int maxEvaluations = 6000;
  int maxPlans = 8;
  float loopRadius = 0.6f;
  int maxLoops = 3;
  float fingerStep = 0.05f;  // resampling of a route for the drawing model
};

// One waiter's drawn route.
struct RoutePlan {
  std::vector<Vector3> points;  // the finger's path on the floor, from the start marker; empty:
                                // nothing to draw (a fixed route, or no tables)
  std::vector<int> order;       // table indices in the planned order
  int loops = 0;                // wait loops beside the start marker
  int detours = 0;              // legs bent through a waypoint
  float length = 0;
};

struct Prediction {
  float separation = 1e9f;  // smallest distance between two waiters over the phase
  float duration = 0;       // seconds from the phase's start until every table is served
  bool allServed = false;
  // Where the separation was smallest: the two waiters and the tables they were heading for
  // (-1: none left), and the time.
  int closeA = -1, closeB = -1;
  int tableA = -1, tableB = -1;
  float closeTime = 0;
};

struct Plan {
  std::vector<RoutePlan> routes;  // one per waiter, in the level's creator order
  Prediction prediction;
  bool feasible = false;  // every table served and the clearance kept
  // Loops and detours summed over the waiters: plans with fewer changes come first.
  int Changes() const;
  std::string Describe() const;
};

// Points every `step` along the polyline (its corners kept), first and last included.
std::vector<Vector3> Resample(const std::vector<Vector3>& polyline, float step);
float PolylineLength(const std::vector<Vector3>& polyline);

// What the drawing controller makes of a finger moving through `finger` (dense samples): the
// first sample, every laid point, the point at which the last table was reached and that table's
// position. Empty when the finger never reaches every table.
std::vector<Vector3> DrawnRoute(const std::vector<Vector3>& finger,
                                const std::vector<Vector3>& tables, const PlayTunables& tunables);

// The timing model of the moving phase: every waiter walks its route (handing over points like
// the path follower), stops for `serveTime` at each table it comes near and stands once its
// tables are served.
Prediction PredictMoving(const std::vector<Vector3>& starts,
                         const std::vector<std::vector<Vector3>>& routes,
                         const std::vector<std::vector<Vector3>>& tables,
                         const PlayTunables& tunables, const PlannerSettings& settings);

class Planner {
 public:
  Planner(std::shared_ptr<const Runtime::Navigation::NavMesh> mesh, std::vector<WaiterTask> waiters,
          PlayTunables tunables, PlannerSettings settings = {});

  // Candidate plans, best first: feasible ones by fewest changes, then shortest phase; then, if
  // too few are feasible, the others by widest separation. At most settings.maxPlans; empty
  // when some waiter has no route at all (a table off the mesh).
  std::vector<Plan> Plans();
  // The route the drawing controller would make of a plan's finger path for waiter i.
  std::vector<Vector3> WalkedRoute(std::size_t waiter, const RoutePlan& plan) const;
  Prediction Predict(const std::vector<RoutePlan>& routes) const;
  int Evaluations() const { return evaluations_; }
  // Collision-free plans among the evaluations of the last Plans(), before the cut to maxPlans.
  int FeasibleCount() const { return feasibleCount_; }
  // The plan a first-time player draws: each waiter straight along the floor to its tables in
  // the level's order, no detour, no wait. Empty routes when some table has no path.
  Plan NaivePlan() const;
  // The waiters (by index) that have no path to one of their tables, with that table.
  std::vector<std::pair<int, int>> Unreachable() const;

 private:
  struct Option {
    RoutePlan plan;
    std::vector<Vector3> walked;  // the route as drawn
  };
  std::vector<Option> OptionsFor(std::size_t waiter) const;
  bool Leg(Vector3 a, Vector3 b, std::vector<Vector3>& out) const;
  bool LoopPoints(std::size_t waiter, Vector3 away, std::vector<Vector3>& out) const;

  std::shared_ptr<const Runtime::Navigation::NavMesh> mesh_;
  std::vector<WaiterTask> waiters_;
  PlayTunables tunables_;
  PlannerSettings settings_;
  int evaluations_ = 0;
  int feasibleCount_ = 0;
};

// Redraws a finger path the way a careful player might: it passes each table's ring only
// `depth` inside the edge (closest approach ringRadius - depth) and wobbles sideways by up to
// `wobble`, seeded. The start stays on the start marker. Sides that would leave the mesh are
// avoided when a mesh is given.
std::vector<Vector3> HumanizeRoute(const std::vector<Vector3>& points,
                                   const std::vector<Vector3>& tables, float ringRadius,
                                   float depth, float wobble, std::uint32_t seed,
                                   const Runtime::Navigation::NavMesh* mesh = nullptr);

// Smallest horizontal distance from `p` to the polyline.
float DistanceToPolyline(Vector3 p, const std::vector<Vector3>& polyline);

}  // namespace Brovana::Autoplay
