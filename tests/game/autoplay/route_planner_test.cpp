// The route planner's models against the rules they mirror (what a drag becomes, how the
// waiters move), and its plans on small rooms built here.

#include <gtest/gtest.h>

#include <memory>

#include "game/autoplay/route_planner.h"

namespace {

using namespace Brovana::Autoplay;
using Runtime::Vector3;
namespace Nav = Runtime::Navigation;

float Flat(Vector3 a, Vector3 b) { return Vector3(a.x - b.x, 0, a.z - b.z).Magnitude(); }

std::shared_ptr<Nav::NavMesh> Room(std::vector<Nav::Obstacle> obstacles = {}) {
  auto mesh = std::make_shared<Nav::NavMesh>();
  Nav::NavMeshSource src;
  src.rects.push_back({-6, -4, 6, 4, 0});
  src.obstacles = std::move(obstacles);
  Nav::NavMeshSettings settings;
  settings.agentRadius = 0.4f;
  EXPECT_TRUE(mesh->Build(src, settings).ok);
  return mesh;
}

PlayTunables Tunables() {
  PlayTunables t;
  t.serveRadius = 0.8f;
  t.handoverRadius = 0.2f;
  t.acceleration = 12.0f;
  return t;
}

TEST(DrawnRoute, LaysPointsLikeTheDrawingControllerAndEndsOnTheLastTable) {
  const Vector3 table{2.0f, 0, 0.3f};
  std::vector<Vector3> finger = Resample({{0, 0, 0}, {3, 0, 0}}, 0.05f);
  PlayTunables t = Tunables();
  std::vector<Vector3> route = DrawnRoute(finger, {table}, t);
  ASSERT_GE(route.size(), 4u);
  EXPECT_TRUE(route.front() == Vector3(0, 0, 0));
  EXPECT_TRUE(route.back() == table);
  const Vector3 reached = route[route.size() - 2];
  EXPECT_LT(Flat(reached, table), t.ringRadius);
  // The finger sample before the reach point was still outside the ring.
  EXPECT_GE(Flat(reached - Vector3(0.05f, 0, 0), table), t.ringRadius);
  for (std::size_t i = 1; i + 2 < route.size(); ++i)
    EXPECT_GT(Flat(route[i], route[i - 1]), t.drawStep) << i;

  EXPECT_TRUE(DrawnRoute(finger, {{2.0f, 0, 2.0f}}, t).empty()) << "a table never reached";
  std::vector<Vector3> none = DrawnRoute(finger, {}, t);
  ASSERT_EQ(none.size(), 2u) << "without tables the first move completes the route";
  EXPECT_TRUE(none[1] == finger[1]);
}

TEST(PredictMoving, ServesPausesStopsAndMeasuresTheSeparation) {
  PlayTunables t = Tunables();
  PlannerSettings s;
  // One waiter, a table half way along a 6 m line and one at its end.
  std::vector<Vector3> route = Resample({{0, 0, 0}, {6, 0, 0}}, 0.2f);
  Prediction alone = PredictMoving({{0, 0, 0}}, {route}, {{{3, 0, 0}, {6, 0, 0}}}, t, s);
  EXPECT_TRUE(alone.allServed);
  // 6 m at 5 m/s is 1.2 s, plus the delay and one serving pause (the last table ends it).
  EXPECT_GT(alone.duration, t.startDelay + 1.2f + t.serveTime - 0.2f);
  EXPECT_LT(alone.duration, t.startDelay + 1.2f + t.serveTime + 0.6f);

  // Two waiters walking at each other along one line meet.
  std::vector<Vector3> back(route.rbegin(), route.rend());
  Prediction headOn =
      PredictMoving({{0, 0, 0}, {6, 0, 0}}, {route, back}, {{{6, 0, 0}}, {{0, 0, 0}}}, t, s);
  EXPECT_LT(headOn.separation, 0.3f);

  // A table out of reach is never served.
  Prediction missed = PredictMoving({{0, 0, 0}}, {route}, {{{3, 0, 2}}}, t, s);
  EXPECT_FALSE(missed.allServed);
}

TEST(Planner, CrossingRoutesGetAWaitOrADetour) {
  auto mesh = Room();
  std::vector<WaiterTask> tasks(2);
  tasks[0].start = {-4.5f, 0, -3};
  tasks[0].tables = {{3.6f, 0, 0.4f}};
  tasks[1].start = {4.5f, 0, -3};
  tasks[1].tables = {{-3.6f, 0, 0.4f}};
  Planner planner(mesh, tasks, Tunables());
  std::vector<Plan> plans = planner.Plans();
  ASSERT_FALSE(plans.empty());
  const Plan& best = plans.front();
  EXPECT_TRUE(best.feasible);
  EXPECT_GE(best.Changes(), 1) << best.Describe();
  EXPECT_GE(planner.Predict(best.routes).separation, PlannerSettings{}.clearance);

  // The straight lines alone would meet.
  std::vector<RoutePlan> straight(2);
  for (int i = 0; i < 2; ++i) straight[i].points = {tasks[i].start, tasks[i].tables[0]};
  EXPECT_LT(planner.Predict(straight).separation, 0.5f);
}

TEST(Planner, RoutesGoAroundObstaclesAndThroughEveryTable) {
  // A wall across the room with a gap on the left.
  auto mesh = Room({Nav::Obstacle::Box({1.0f, 0.5f, 0}, {4.0f, 0.5f, 0.3f})});
  WaiterTask task;
  task.start = {2.0f, 0, -3.0f};
  task.tables = {{3.0f, 0, 2.5f}, {-1.0f, 0, 2.5f}};
  Planner planner(mesh, {task}, Tunables());
  std::vector<Plan> plans = planner.Plans();
  ASSERT_FALSE(plans.empty());
  const RoutePlan& r = plans.front().routes.front();
  EXPECT_EQ(r.detours, 0);
  EXPECT_EQ(r.loops, 0);
  for (const Vector3& p : Resample(r.points, 0.1f)) EXPECT_TRUE(mesh->IsOnMesh(p, 0.3f));
  for (const Vector3& table : task.tables) EXPECT_LT(DistanceToPolyline(table, r.points), 0.01f);
  EXPECT_TRUE(plans.front().prediction.allServed);
}

TEST(Planner, TableOffTheMeshGivesNoPlan) {
  auto mesh = Room();
  WaiterTask task;
  task.start = {0, 0, 0};
  task.tables = {{20.0f, 0, 0}};
  EXPECT_TRUE(Planner(mesh, {task}, Tunables()).Plans().empty());
}

TEST(HumanizeRoute, PassesEachRingJustInsideAndKeepsTheStart) {
  const Vector3 a{4.0f, 0, 0}, b{4.0f, 0, 3.0f};
  std::vector<Vector3> route = {{0, 0, 0}, a, b};  // turns at a, ends at b
  std::vector<Vector3> h = HumanizeRoute(route, {a, b}, 0.5f, 0.1f, 0.04f, 7u);
  EXPECT_LT(Flat(h.front(), route.front()), 1e-4f);
  EXPECT_NEAR(DistanceToPolyline(a, h), 0.4f, 0.02f);
  EXPECT_NEAR(DistanceToPolyline(b, h), 0.4f, 0.02f);
  // Away from the tables the line stays within the wobble of where it was.
  EXPECT_LT(DistanceToPolyline({2.0f, 0, 0}, h), 0.05f);
  // Another seed wobbles differently.
  std::vector<Vector3> other = HumanizeRoute(route, {a, b}, 0.5f, 0.1f, 0.04f, 8u);
  EXPECT_GT(Flat(other[20], h[20]), 1e-4f);
}

}  // namespace
