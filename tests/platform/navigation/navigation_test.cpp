/*
 * Builds navigation meshes from small hand-made floors and walks agents over them frame by frame.
 * The Room fixture holds one mesh through a shared pointer, and the agents keep using it, so a
 * rebuild in the middle of a test changes the ground under a walking agent. Mesh queries are
 * checked first, then steering, stopping and rerouting, with expected positions derived from the
 * obstacle sizes and the 0.3 m agent radius. Further tests cover refused input, repeatability to
 * the bit, and agents without a mesh.
 */
#include "platform/navigation/navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Runtime::Navigation {
namespace {

// One frame at 60 updates per second; the frame counts below convert to seconds through it.
constexpr float kDt = 1.0f / 60.0f;

// Moves the point into the box's own frame with the inverse rotation and compares each axis with
// the half extent. The comparison is strict, so a point exactly on a face counts as outside.
bool Inside(const Obstacle& o, Vector3 p) {
  Vector3 l = o.rotation.Inverse() * (p - o.center);
  return std::fabs(l.x) < o.halfExtents.x && std::fabs(l.y) < o.halfExtents.y &&
         std::fabs(l.z) < o.halfExtents.z;
}

// A 10 x 16 m room with a table-sized box in the middle, between the start and the goal.
struct Room : ::testing::Test {
  // Center plus and minus half extents: x from 3.5 to 6.5, y from 0 to 1, z from 7 to 9. The
  // straight line from start to goal at x = 5 runs through it.
  Obstacle table = Obstacle::Box({5, 0.5f, 8}, {1.5f, 0.5f, 1.0f});
  Vector3 start{5, 0, 3};
  Vector3 goal{5, 0, 13};
  // Tests rebuild this same object in place instead of replacing the pointer, so existing agents
  // see the new mesh.
  std::shared_ptr<NavMesh> mesh = std::make_shared<NavMesh>();

  NavMeshSource Source() const {
    NavMeshSource src;
    // The order is minX, minZ, maxX, maxZ.
    src.rects.push_back({0, 0, 10, 16});
    src.obstacles.push_back(table);
    return src;
  }
  void SetUp() override {
    BuildResult r = mesh->Build(Source());
    ASSERT_TRUE(r.ok) << r.error;
  }
  NavAgent Agent(Vector3 at) {
    NavAgent a(mesh, at);
    EXPECT_TRUE(a.IsOnNavMesh());
    return a;
  }
  // Runs until the agent has no path (or the frame budget ends); returns the frames used.
  int Run(NavAgent& a, int maxFrames = 2000) {
    // Checks each frame against the fixture's table only; tests that add obstacles check those
    // themselves.
    for (int f = 0; f < maxFrames; ++f) {
      if (!a.HasPath()) return f;
      a.Update(kDt);
      EXPECT_FALSE(Inside(table, a.Position())) << "frame " << f << " at " << a.Position();
    }
    return maxFrames;
  }
};

TEST_F(Room, MeshCoversFloorButNotObstacleOrItsMargin) {
  EXPECT_TRUE(mesh->IsBuilt());
  EXPECT_GT(mesh->PolygonCount(), 0);
  EXPECT_FALSE(mesh->DebugTriangles().empty());
  EXPECT_TRUE(mesh->IsOnMesh({1, 0, 1}));
  EXPECT_TRUE(mesh->IsOnMesh({9, 0, 15}));
  EXPECT_FALSE(mesh->IsOnMesh({5, 0, 8}));     // under the table
  EXPECT_FALSE(mesh->IsOnMesh({3.4f, 0, 8}));  // 0.1 m from its side, inside the agent radius
  EXPECT_TRUE(mesh->IsOnMesh({3.0f, 0, 8}));   // 0.5 m from its side
  EXPECT_FALSE(mesh->IsOnMesh({0.1f, 0, 8}));  // inside the radius from the room's edge
  EXPECT_FALSE(mesh->IsOnMesh({-1, 0, 8}));    // outside the room
  EXPECT_FALSE(mesh->IsOnMesh({1, 1.0f, 1}));  // well above the floor

  // The second argument is how far to search on each axis. The nearest edge is at z = 6.7, 1.3 m
  // away, so a reach of 3 finds it and the reach of 0.2 below does not.
  std::optional<Vector3> n = mesh->FindNearest({5, 0, 8}, {3, 2, 3});
  ASSERT_TRUE(n.has_value());
  EXPECT_FALSE(Inside(table, *n));
  EXPECT_FALSE(mesh->FindNearest({5, 0, 8}, {0.2f, 1, 0.2f}).has_value());
}

TEST_F(Room, RotatedAndTiltedObstaclesAreCarved) {
  NavMeshSource src = Source();
  Obstacle yawed = Obstacle::Box({2, 0.5f, 13}, {1.0f, 0.5f, 0.2f}, 45);
  Obstacle tilted{{8, 0.3f, 3}, {0.8f, 0.8f, 0.2f}, Quaternion::Euler(30, 20, 0)};
  src.obstacles.push_back(yawed);
  src.obstacles.push_back(tilted);
  ASSERT_TRUE(mesh->Build(src).ok);
  // Along the yawed box's long axis: blocked; across it at the same distance: free.
  EXPECT_FALSE(mesh->IsOnMesh({2 + 0.6f, 0, 13 - 0.6f}));
  // The offset is 1.13 m long, beyond the 0.2 m half width plus the 0.3 m radius.
  EXPECT_TRUE(mesh->IsOnMesh({2 + 0.8f, 0, 13 + 0.8f}));
  EXPECT_FALSE(mesh->IsOnMesh({8, 0, 3}));
  EXPECT_TRUE(mesh->IsOnMesh({8, 0, 5}));
}

TEST_F(Room, ObstacleAboveHeadroomOrBelowFloorBlocksNothing) {
  NavMeshSource src;
  src.rects.push_back({0, 0, 10, 16});
  // Spans y from 2.2 to 2.8, so an agent passes beneath it.
  src.obstacles.push_back(Obstacle::Box({5, 2.5f, 8}, {1, 0.3f, 1}));   // a lamp above the head
  src.obstacles.push_back(Obstacle::Box({2, -1.0f, 8}, {1, 0.5f, 1}));  // under the floor
  // Spans y from 1 to 2. It does not touch the floor but takes away the headroom.
  src.obstacles.push_back(Obstacle::Box({8, 1.5f, 8}, {1, 0.5f, 1}));   // head height: blocks
  ASSERT_TRUE(mesh->Build(src).ok);
  EXPECT_TRUE(mesh->IsOnMesh({5, 0, 8}));
  EXPECT_TRUE(mesh->IsOnMesh({2, 0, 8}));
  EXPECT_FALSE(mesh->IsOnMesh({8, 0, 8}));
}

// Each case names a part of the message it expects, so that input refused for the wrong reason
// also fails. One mesh goes through the whole table and has to keep its first build.
TEST(NavMeshBuild, BadInputGivesClearErrorAndKeepsPreviousMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    NavMeshSource src;
    NavMeshSettings settings;
    const char* expect;
  };
  NavMeshSource room;
  room.rects.push_back({0, 0, 10, 16});
  // Works on a copy of the valid room, so each case differs from working input by its one change.
  auto with = [&](auto change) {
    NavMeshSource s = room;
    change(s);
    return s;
  };
  auto settings = [](auto change) {
    NavMeshSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no floor", {}, {}, "no walkable floor"},
      {"obstacles only",
       with([](NavMeshSource& s) {
         // Obstacles only take floor away; their tops do not count as ground.
         s.rects.clear();
         s.obstacles.push_back(Obstacle::Box({1, 0, 1}, {1, 1, 1}));
       }),
       {},
       "no walkable floor"},
      {"empty rect",
       with([](NavMeshSource& s) { s.rects[0].maxX = 0; }),
       {},
       "rectangle 0 is empty"},
      {"nan triangle",
       with([&](NavMeshSource& s) {
         s.triangles.push_back({{0, 0, 0}, {nan, 0, 1}, {1, 0, 0}});
       }),
       {},
       "triangle 0 has a non-finite"},
      {"negative half extent",
       with([](NavMeshSource& s) {
         s.obstacles.push_back(Obstacle::Box({1, 0, 1}, {-1, 1, 1}));
       }),
       {},
       "negative half extent"},
      {"zero quaternion",
       with([](NavMeshSource& s) {
         // A quaternion of zero length cannot be normalized and describes no orientation.
         s.obstacles.push_back({{1, 0, 1}, {1, 1, 1}, {0, 0, 0, 0}});
       }),
       {},
       "zero rotation"},
      {"zero cell size", room, settings([](NavMeshSettings& s) { s.cellSize = 0; }), "cellSize"},
      {"negative radius", room, settings([](NavMeshSettings& s) { s.agentRadius = -1; }),
       "agentRadius"},
      {"vertical slope", room, settings([](NavMeshSettings& s) { s.agentMaxSlope = 90; }),
       "agentMaxSlope"},
      {"huge floor", with([](NavMeshSource& s) { s.rects[0].maxX = 1e6f; }), {}, "cells"},
      {"floor smaller than agent",
       with([](NavMeshSource& s) {
         // The input itself is valid, but a margin of 0.3 m from each side uses up 0.6 m, more
         // than the 0.4 m floor has.
         s.rects[0] = {0, 0, 0.4f, 0.4f};
       }),
       {},
       "no walkable area"},
      {"fully blocked",
       with([](NavMeshSource& s) {
         // Covers x from -1 to 11 and z from -1 to 17, the entire room.
         s.obstacles.push_back(Obstacle::Box({5, 0, 8}, {6, 1, 9}));
       }),
       {},
       "no walkable area"},
      {"wall only",
       with([](NavMeshSource& s) {
         // The triangle lies in the plane z = 0 and is vertical. It counts as floor input, so the
         // failure appears later, as no walkable area.
         s.rects.clear();
         s.triangles.push_back({{0, 0, 0}, {0, 3, 0}, {3, 0, 0}});
       }),
       {},
       "no walkable area"},
  };
  NavMesh mesh;
  ASSERT_TRUE(mesh.Build(room).ok);
  const std::uint64_t gen = mesh.Generation();
  for (const Case& c : cases) {
    BuildResult r = mesh.Build(c.src, c.settings);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.name << ": " << r.error;
    EXPECT_TRUE(mesh.IsOnMesh({5, 0, 8})) << c.name << ": previous mesh lost";
  }
  // The generation number must not move on a failed build, since the mesh it describes is
  // unchanged.
  EXPECT_EQ(mesh.Generation(), gen);

  // Queries on a mesh that was never built return empty results and do not throw.
  NavMesh never;
  EXPECT_FALSE(never.IsBuilt());
  EXPECT_FALSE(never.FindNearest({0, 0, 0}).has_value());
  EXPECT_TRUE(never.FindPath({0, 0, 0}, {1, 0, 1}).corners.empty());
  EXPECT_FALSE(never.Raycast({0, 0, 0}, {1, 0, 1}).startOnMesh);
}

TEST(NavMeshBuild, TriangleFloorOfEitherWindingIsWalkable) {
  NavMeshSource src;
  // Two triangles forming 0..6 x 0..6, one wound each way.
  src.triangles.push_back({{0, 0, 0}, {0, 0, 6}, {6, 0, 6}});
  src.triangles.push_back({{0, 0, 0}, {6, 0, 0}, {6, 0, 6}});
  NavMesh mesh;
  BuildResult r = mesh.Build(src);
  ASSERT_TRUE(r.ok) << r.error;
  // This point has x greater than z and lies in the second triangle; the next one lies in the
  // first. Dropping either winding would lose one of them.
  EXPECT_TRUE(mesh.IsOnMesh({4.5f, 0, 1.5f}));
  EXPECT_TRUE(mesh.IsOnMesh({1.5f, 0, 4.5f}));
}

TEST_F(Room, PathGoesAroundObstacleAndRaycastStopsAtIt) {
  NavPath p = mesh->FindPath(start, goal);
  // Passing the table needs at least one corner between the two ends.
  ASSERT_GE(p.corners.size(), 3u);
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.corners.front(), start);
  EXPECT_EQ(p.corners.back(), goal);
  for (size_t i = 0; i + 1 < p.corners.size(); ++i)
    for (int k = 0; k <= 50; ++k)
      EXPECT_FALSE(Inside(table, Vector3::Lerp(p.corners[i], p.corners[i + 1], k / 50.0f)));

  NavRaycastHit blocked = mesh->Raycast(start, goal);
  EXPECT_TRUE(blocked.startOnMesh);
  EXPECT_TRUE(blocked.hit);
  // The ray runs along +z and stops one agent radius before the table's near side: 7 - 0.3 = 6.7,
  // which is 3.7 m from z = 3. The tolerance allows for the mesh's cell size.
  EXPECT_NEAR(blocked.point.z, 7 - 0.3f, 0.15f);
  EXPECT_NEAR(blocked.distance, 3.7f, 0.15f);
  // The normal points back towards where the ray came from.
  EXPECT_LT(blocked.normal.z, -0.9f);

  NavRaycastHit clear = mesh->Raycast({1, 0, 1}, {1, 0, 12});
  EXPECT_TRUE(clear.startOnMesh);
  EXPECT_FALSE(clear.hit);
  EXPECT_EQ(clear.point, Vector3(1, 0, 12));
}

TEST_F(Room, AgentWalksAroundObstacleAtSteadySpeed) {
  NavAgent a = Agent(start);
  a.SetSpeed(2.0f);
  a.SetAcceleration(8.0f);
  ASSERT_TRUE(a.SetDestination(goal));
  // The path is computed inside SetDestination, so it is ready before the first Update.
  EXPECT_FALSE(a.PathPending());
  EXPECT_TRUE(a.HasPath());
  EXPECT_EQ(a.Destination(), goal);
  EXPECT_GT(a.RemainingDistance(), 10.0f);  // longer than the straight 10 m
  EXPECT_EQ(a.Corners().back(), goal);

  float last = a.RemainingDistance();
  bool sawFullSpeed = false, sawFacing = false;
  // Speed squared over twice the acceleration: 4 / 16 = 0.25 m needed to stop.
  const float brakingDistance = 2.0f * 2.0f / (2 * 8.0f);
  for (int f = 0; f < 2000 && a.HasPath(); ++f) {
    a.Update(kDt);
    Vector3 p = a.Position();
    ASSERT_FALSE(Inside(table, p)) << "frame " << f << " at " << p;
    EXPECT_NEAR(p.y, 0, 0.06f);
    float rem = a.RemainingDistance();
    // The distance left may not grow along a fixed path; the small slack absorbs rounding.
    EXPECT_LE(rem, last + 1e-3f) << "frame " << f;
    last = rem;
    // Reaching 2 m/s at 8 m/s² takes 0.25 s, or 15 frames, so from frame 21 on the speed-up is
    // over.
    if (f > 20 && rem > brakingDistance + 0.1f) {
      // Past the speed-up, away from the end: the set speed exactly.
      EXPECT_NEAR(a.Velocity().Magnitude(), 2.0f, 1e-4f) << "frame " << f;
      sawFullSpeed = true;
      Vector3 facing = a.Rotation() * Vector3::Forward();
      // A dot product of 0.999 is within about 2.6 degrees. It needs to hold only once, because
      // the facing lags behind the velocity at corners.
      if (Vector3::Dot(facing, a.Velocity().Normalized()) > 0.999f) sawFacing = true;
    }
  }
  EXPECT_TRUE(sawFullSpeed);
  EXPECT_TRUE(sawFacing);
  EXPECT_FALSE(a.HasPath());
  EXPECT_EQ(a.RemainingDistance(), 0.0f);
  EXPECT_EQ(a.Velocity(), Vector3::Zero());
  EXPECT_LT(Vector3::Distance(a.Position(), goal), 0.02f);
}

TEST_F(Room, AgentTurnsAtAngularSpeed) {
  NavAgent a = Agent({2, 0, 2});
  a.SetAngularSpeed(90);
  ASSERT_TRUE(a.SetDestination({8, 0, 2}));  // +x: 90 degrees from the initial +z facing
  // Half a second at 90 degrees per second turns 45 degrees, and the second update completes the
  // 90.
  a.Update(0.5f);
  EXPECT_NEAR(Quaternion::Angle(a.Rotation(), Quaternion::Identity()), 45, 0.5f);
  a.Update(0.5f);
  EXPECT_NEAR((a.Rotation() * Vector3::Forward()).x, 1, 1e-3f);
}

TEST_F(Room, AutoBrakingSlowsForTheEndOnlyWhenOn) {
  for (bool braking : {true, false}) {
    NavAgent a = Agent({2, 0, 2});
    a.SetSpeed(3);
    a.SetAcceleration(6);
    a.SetAutoBraking(braking);
    ASSERT_TRUE(a.SetDestination({2, 0, 12}));
    // Starts far above reachable speeds, so the first late sample replaces it.
    float minLateSpeed = 1e9f;
    int frames = 0;
    while (a.HasPath() && frames < 1000) {
      a.Update(kDt);
      ++frames;
      // Speed-up takes 3 / 6 = 0.5 s, or 30 frames, so sampling after 60 avoids it. The path check
      // leaves out the arrival frame, where the velocity is already zero.
      if (a.HasPath() && frames > 60)
        minLateSpeed = std::min(minLateSpeed, a.Velocity().Magnitude());
    }
    EXPECT_FALSE(a.HasPath());
    if (braking) {
      EXPECT_LT(minLateSpeed, 0.5f);
      EXPECT_LT(Vector3::Distance(a.Position(), {2, 0, 12}), 0.01f);
    } else {
      EXPECT_NEAR(minLateSpeed, 3.0f, 1e-4f);  // full speed up to the last moving frame
      // Without braking the last step is cut to land on the destination exactly, hence the exact
      // comparison.
      EXPECT_EQ(a.Position(), Vector3(2, 0, 12));
    }
    EXPECT_EQ(a.Velocity(), Vector3::Zero());
  }
}

TEST_F(Room, StoppingDistanceEndsThePathEarly) {
  NavAgent a = Agent({2, 0, 2});
  a.SetStoppingDistance(1.0f);
  ASSERT_TRUE(a.SetDestination({2, 0, 12}));
  Run(a);
  EXPECT_FALSE(a.HasPath());
  // Reads zero although the agent stands 1 m short, because the path has ended.
  EXPECT_EQ(a.RemainingDistance(), 0.0f);
  EXPECT_NEAR(Vector3::Distance(a.Position(), {2, 0, 12}), 1.0f, 0.01f);
}

TEST_F(Room, DisabledAgentKeepsItsPlaceAndPath) {
  NavAgent a = Agent(start);
  ASSERT_TRUE(a.SetDestination(goal));
  for (int i = 0; i < 30; ++i) a.Update(kDt);
  Vector3 held = a.Position();
  float rem = a.RemainingDistance();
  a.SetEnabled(false);
  EXPECT_FALSE(a.IsEnabled());
  // A full second of updates while disabled must change neither the position nor the path.
  for (int i = 0; i < 60; ++i) a.Update(kDt);
  EXPECT_EQ(a.Position(), held);
  EXPECT_EQ(a.Velocity(), Vector3::Zero());
  EXPECT_TRUE(a.HasPath());
  EXPECT_EQ(a.RemainingDistance(), rem);
  a.SetEnabled(true);
  // Walking resumes on the kept path, without a new SetDestination.
  Run(a);
  EXPECT_LT(Vector3::Distance(a.Position(), goal), 0.02f);
}

TEST_F(Room, SpeedZeroStandsStillButKeepsThePath) {
  NavAgent a = Agent(start);
  ASSERT_TRUE(a.SetDestination(goal));
  for (int i = 0; i < 30; ++i) a.Update(kDt);
  ASSERT_GT(a.Velocity().Magnitude(), 0);
  a.SetSpeed(0);
  // Setting the speed to zero clears the velocity at once, not on the next Update.
  EXPECT_EQ(a.Velocity(), Vector3::Zero());
  Vector3 held = a.Position();
  float rem = a.RemainingDistance();
  for (int i = 0; i < 60; ++i) a.Update(kDt);
  EXPECT_EQ(a.Position(), held);
  EXPECT_EQ(a.Velocity(), Vector3::Zero());
  EXPECT_TRUE(a.HasPath());
  EXPECT_EQ(a.RemainingDistance(), rem);
  a.SetSpeed(3.5f);
  Run(a);
  EXPECT_LT(Vector3::Distance(a.Position(), goal), 0.02f);
}

TEST_F(Room, UnreachableDestinationsGoToNearestReachablePoint) {
  NavMeshSource src = Source();
  // The 2 m gap between x = 10 and x = 12 has no floor, so the two parts are not connected.
  src.rects.push_back({12, 0, 14, 16});  // an island the agent cannot reach
  ASSERT_TRUE(mesh->Build(src).ok);

  struct Case {
    const char* name;
    Vector3 target;
    Vector3 expect;  // where the agent should end up, within 0.25 m
  };
  // The expected points are mesh edges, inset by the 0.3 m radius: 7 - 0.3 = 6.7 before the table,
  // 0.3 and 15.7 in the room's corner, and 10 - 0.3 = 9.7 facing the island.
  const Case cases[] = {
      {"inside the obstacle", {5, 0, 7.5f}, {5, 0, 6.7f}},
      {"outside the room", {-5, 0, 20}, {0.3f, 0, 15.7f}},
      {"above the floor", {2, 5, 2}, {2, 0, 2}},
      {"on an island", {13, 0, 4}, {9.7f, 0, 4}},
  };
  for (const Case& c : cases) {
    NavAgent a = Agent(start);
    ASSERT_TRUE(a.SetDestination(c.target)) << c.name;
    // Destination reports the point actually headed for, not the one requested.
    EXPECT_TRUE(mesh->IsOnMesh(a.Destination())) << c.name;
    EXPECT_LT(Vector3::Distance(a.Destination(), c.expect), 0.25f) << c.name << a.Destination();
    Run(a);
    EXPECT_FALSE(a.HasPath()) << c.name;
    EXPECT_LT(Vector3::Distance(a.Position(), a.Destination()), 0.02f) << c.name;
  }
  // A path to the island still comes back but is marked incomplete; one within the island is
  // complete.
  EXPECT_FALSE(mesh->FindPath(start, {13, 0, 4}).complete);
  EXPECT_TRUE(mesh->FindPath({13, 0, 2}, {13, 0, 14}).complete);
}

TEST_F(Room, NewDestinationRepathsWithoutStopping) {
  NavAgent a = Agent(start);
  a.SetAutoBraking(false);
  a.SetSpeed(2);
  ASSERT_TRUE(a.SetDestination({1, 0, 3}));
  // One second at 2 m/s covers at most 2 of the 4 m, so the agent is still walking when it is
  // redirected.
  for (int i = 0; i < 60; ++i) a.Update(kDt);
  ASSERT_NEAR(a.Velocity().Magnitude(), 2, 1e-4f);
  ASSERT_TRUE(a.SetDestination(goal));
  EXPECT_EQ(a.Destination(), goal);
  a.Update(kDt);
  // The new route leads off in another direction, yet the speed carries over without a fresh
  // speed-up.
  EXPECT_NEAR(a.Velocity().Magnitude(), 2, 1e-4f);
  Run(a);
  EXPECT_LT(Vector3::Distance(a.Position(), goal), 0.02f);
}

// The way a route follower drives the agent: hand over the next point once the remaining
// distance is below the radius, with auto-braking off, so the walk never pauses.
TEST_F(Room, RouteFollowedByRemainingDistanceNeverPauses) {
  // Four points around the table, 1.5 m or more from its sides, so each leg is straight and clear.
  const Vector3 route[] = {{2, 0, 5}, {2, 0, 11}, {8, 0, 11}, {8, 0, 5}};
  NavAgent a = Agent(start);
  a.SetAutoBraking(false);
  a.SetSpeed(2.5f);
  a.SetAcceleration(50);
  size_t next = 0;
  // The first target is set before the loop. Without a path the remaining distance is 0, which the
  // loop would take as arrival.
  ASSERT_TRUE(a.SetDestination(route[next++]));
  int frames = 0;
  for (; frames < 3000; ++frames) {
    // The next point is handed over within the radius, before the current path can end and zero
    // the velocity.
    if (!a.PathPending() && a.RemainingDistance() < a.Radius()) {
      if (next == std::size(route)) break;
      ASSERT_TRUE(a.SetDestination(route[next++]));
    }
    a.Update(kDt);
    ASSERT_FALSE(Inside(table, a.Position()));
    // At 50 m/s² the agent reaches 2.5 m/s in 0.05 s, or 3 frames, so after ten frames a dip would
    // mean a pause.
    if (frames > 10) {
      EXPECT_NEAR(a.Velocity().Magnitude(), 2.5f, 1e-4f) << "frame " << frames;
    }
  }
  EXPECT_EQ(next, std::size(route));
  EXPECT_LT(Vector3::Distance(a.Position(), route[3]), 0.3f);
}

TEST_F(Room, TwoIdenticalRunsGiveIdenticalPositions) {
  // Builds its own mesh and agent on each call, so a result that depended on leftover state or
  // memory addresses could show up as a difference.
  auto run = [&] {
    auto m = std::make_shared<NavMesh>();
    NavMeshSource src = Source();
    src.obstacles.push_back(Obstacle::Box({7, 0.5f, 11}, {0.5f, 0.5f, 0.5f}, 30));
    EXPECT_TRUE(m->Build(src).ok);
    NavAgent a(m, {1, 0, 1});
    a.SetDestination({9, 0, 15});
    std::vector<Vector3> trace;
    for (int i = 0; i < 400; ++i) {
      // Reroutes in the middle of the walk, so that replanning from a moving state is compared
      // too.
      if (i == 200) a.SetDestination({1, 0, 14});
      a.Update(kDt);
      trace.push_back(a.Position());
    }
    return trace;
  };
  std::vector<Vector3> a = run(), b = run();
  ASSERT_EQ(a.size(), b.size());
  // Compares bytes, so even a difference in the last bit or in the sign of a zero fails.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)), 0);
}

TEST_F(Room, RebuiltMeshIsPickedUpByAgents) {
  NavAgent a = Agent({2, 0, 2});
  ASSERT_TRUE(a.SetDestination({2, 0, 14}));
  a.Update(kDt);
  NavMeshSource src = Source();
  // Spans x from 0.5 to 3.5 and meets the table's side. The 0.5 m left at the room's edge is too
  // narrow for a 0.3 m radius, so the agent must abandon its straight path and go around the far
  // side of the table.
  Obstacle wall = Obstacle::Box({2, 0.5f, 8}, {1.5f, 0.5f, 0.2f});
  src.obstacles.push_back(wall);
  ASSERT_TRUE(mesh->Build(src).ok);
  for (int f = 0; f < 2000 && a.HasPath(); ++f) {
    a.Update(kDt);
    ASSERT_FALSE(Inside(wall, a.Position())) << "frame " << f;
  }
  EXPECT_LT(Vector3::Distance(a.Position(), {2, 0, 14}), 0.02f);
}

// The mesh point nearest a destination is remembered per point; a rebuilt mesh must answer
// afresh for the same point, and asking again on the same mesh gives the same bits.
TEST_F(Room, DestinationIsSnappedToTheMeshAsBuiltNow) {
  const Vector3 inTable{5, 0, 7.5f};
  NavAgent a = Agent(start);
  ASSERT_TRUE(a.SetDestination(inTable));
  const Vector3 first = a.Destination();
  EXPECT_LT(Vector3::Distance(first, {5, 0, 6.7f}), 0.25f) << first;
  // Going elsewhere in between makes the next call ask for the same point anew.
  ASSERT_TRUE(a.SetDestination(goal));
  ASSERT_TRUE(a.SetDestination(inTable));
  const Vector3 again = a.Destination();
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);

  // Without the table the requested point is itself floor, so a remembered answer from the old
  // mesh would be about 0.8 m off.
  NavMeshSource open;
  open.rects.push_back({0, 0, 10, 16});
  ASSERT_TRUE(mesh->Build(open).ok);
  ASSERT_TRUE(a.SetDestination(inTable));
  EXPECT_LT(Vector3::Distance(a.Destination(), inTable), 0.05f) << a.Destination();

  // Building the first layout again must bring back the edge point, not the answer from the open
  // room.
  ASSERT_TRUE(mesh->Build(Source()).ok);
  ASSERT_TRUE(a.SetDestination(inTable));
  EXPECT_LT(Vector3::Distance(a.Destination(), {5, 0, 6.7f}), 0.25f) << a.Destination();
}

TEST_F(Room, AgentPlacementAndBadArguments) {
  NavAgent a = Agent({5, 0, 7.5f});  // inside the obstacle: placed on the nearest mesh point
  EXPECT_FALSE(Inside(table, a.Position()));
  // A refused Warp returns false and leaves the agent on the mesh where it was.
  EXPECT_FALSE(a.Warp({50, 0, 50}));  // too far from the mesh: stays
  EXPECT_TRUE(a.IsOnNavMesh());
  ASSERT_TRUE(a.Warp({1, 0, 1}));
  EXPECT_EQ(a.Position(), Vector3(1, 0, 1));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(a.SetSpeed(-1), std::invalid_argument);
  EXPECT_THROW(a.SetAcceleration(nan), std::invalid_argument);
  EXPECT_THROW(a.SetStoppingDistance(-0.1f), std::invalid_argument);
  // Time cannot run backwards, so a negative step is refused like the other bad numbers.
  EXPECT_THROW(a.Update(-kDt), std::invalid_argument);
  EXPECT_THROW(a.SetDestination({nan, 0, 0}), std::invalid_argument);

  // Without a mesh the agent refuses destinations, and Update leaves it at the origin.
  NavAgent lost;  // no mesh at all
  EXPECT_FALSE(lost.IsOnNavMesh());
  EXPECT_FALSE(lost.SetDestination({1, 0, 1}));
  lost.Update(kDt);
  EXPECT_EQ(lost.Position(), Vector3::Zero());
  EXPECT_EQ(lost.RemainingDistance(), 0.0f);

  NavAgent moved = std::move(a);
  EXPECT_EQ(moved.Position(), Vector3(1, 0, 1));
  EXPECT_FALSE(a.IsOnNavMesh());  // NOLINT: a moved-from agent is a fresh one
}

}  // namespace
}  // namespace Runtime::Navigation
