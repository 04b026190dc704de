#include <gtest/gtest.h>

#include <cmath>

#include "entity_scene.h"

namespace EntityTest {
namespace {

using Brovana::Controllers::DrawingController;

class DrawingTest : public EntityScene {
 protected:
  static Runtime::PointerEventData At(Vector2 screen) {
    Runtime::PointerEventData e;
    e.position = screen;
    return e;
  }
  void Begin(Vector3 world) { ctrl->OnBeginDrag(At(Screen(world))); }
  void Drag(Vector3 world) { ctrl->OnDrag(At(Screen(world))); }
  void End(Vector3 world) { ctrl->OnEndDrag(At(Screen(world))); }

  // Through the event system: press, then moves (the first one begins the drag), then release.
  void RealDrag(Vector3 press, const std::vector<Vector3>& moves, Vector3 release) {
    engine.input().PointerDown(Screen(press));
    engine.Step();
    for (Vector3 m : moves) {
      engine.input().PointerMove(Screen(m));
      engine.Step();
    }
    engine.input().PointerUp(Screen(release));
    engine.Step();
  }

  static std::vector<EndPointState> States(const EntityPathCreator* c) {
    std::vector<EndPointState> out;
    for (const auto& e : c->EndPoints) out.push_back(e->EndPointState);
    return out;
  }
  static void ExpectNear(Vector3 actual, Vector3 expected, const char* what, size_t i) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what << " " << i;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what << " " << i;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what << " " << i;
  }
  static void ExpectRoute(const std::vector<Vector3>& actual,
                          const std::vector<Vector3>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ExpectNear(actual[i], expected[i], "point", i);
  }

  // The line holds the route's points, the last table lifted to the line's height, and
  // repeats that table in every slot after them.
  static void ExpectLineShowsRoute(const EntityPathCreator& creator) {
    const Runtime::LineRenderer& line = *creator.PathRenderer;
    const std::vector<Vector3>& route = creator.Path;
    ASSERT_GE(route.size(), 2u);
    const Vector3 table = route.back();
    const Vector3 lifted{table.x, route[route.size() - 2].y, table.z};
    for (int i = 0; i < line.positionCount(); ++i) {
      const size_t slot = size_t(i);
      const Vector3 expected = slot + 1 < route.size() ? route[slot] : lifted;
      if (Vector3::Distance(line.GetPosition(i), expected) < 1e-3f) continue;
      ExpectNear(line.GetPosition(i), expected, "first wrong slot", slot);
      return;
    }
  }

  DrawingController* ctrl = nullptr;
};

TEST_F(DrawingTest, FirstCreatorInListOrderWithinRadiusWinsAndDefaultPathIsNeverSelected) {
  extraBuild = [](GameObject* root) {
    if (!root->GetComponent<EntityPathCreator>()->UseDefaultPath) return;
    auto* bezier = root->AddComponent<Runtime::BezierPathComponent>();
    bezier->Anchors = {{0, 0, 0}, {0, 0, 3}};
  };
  EntityPathCreator* fixed =
      MakeCreator({.start = {0, 0, 0}, .tables = {{0, 0, 3}}, .useDefaultPath = true});
  extraBuild = [](GameObject*) {};
  EntityPathCreator* farther = MakeCreator({.start = {0.8f, 0, 0}, .tables = {{4, 0, 0}}});
  MakeCreator({.start = {0.1f, 0, 0}, .tables = {{-4, 0, 0}}});
  ctrl = MakeController();

  Begin({0, 0, 0});
  EXPECT_EQ(ctrl->CurPathCreator(), 1);
  EXPECT_EQ(ctrl->PathCreator(), farther);
  EXPECT_TRUE(ctrl->Input);
  EXPECT_EQ(States(farther), std::vector{EndPointState::WAITING_DRAW});
  EXPECT_EQ(States(fixed), std::vector{EndPointState::NONE});
  EXPECT_FALSE(fixed->Path.empty());  // the authored route stays

  // Only the default-path marker is in reach: nothing is selected and nothing changes.
  ctrl->Input = false;
  ctrl->FindPathRadius = 0.05f;
  Begin({0, 0, 0});
  EXPECT_EQ(ctrl->CurPathCreator(), -1);
  EXPECT_FALSE(ctrl->Input);
}

// The radii are compared with the very distances the controller computes, so the boundaries are
// exact: FindPathRadius is inclusive, FindEndRadius and DrawStep exclusive.
TEST_F(DrawingTest, RadiusAndStepBoundaries) {
  EntityPathCreator* creator = MakeCreator({.start = {0, 0, 0}, .tables = {{3, 0, 0}, {-3, 0, 3}}});
  ctrl = MakeController();
  const Vector2 s0 = Screen({0.7f, 0, 0.2f});
  const Vector3 p0 = ctrl->GetWorldPosition(s0);  // nothing selected: at the floor
  EXPECT_FLOAT_EQ(p0.y, 0.0f);
  const float toStart = Vector3::Distance(creator->StartPoint->position(), p0);

  ctrl->FindPathRadius = std::nextafter(toStart, 0.0f);
  ctrl->OnBeginDrag(At(s0));
  EXPECT_EQ(ctrl->CurPathCreator(), -1);
  ctrl->FindPathRadius = toStart;
  ctrl->OnBeginDrag(At(s0));
  ASSERT_EQ(ctrl->CurPathCreator(), 0);

  // A move of exactly DrawStep lays nothing; a hair shorter step lays the point.
  const Vector2 s1 = Screen({1.1f, 0, 0.2f});
  Vector3 p1 = ctrl->GetWorldPosition(s1);
  EXPECT_FLOAT_EQ(p1.y, 0.02f);
  const float step = Vector3::Distance(Vector3{p0.x, 0.0f, p0.z}, p1);
  ctrl->DrawStep = step;
  ctrl->OnDrag(At(s1));
  EXPECT_EQ(ctrl->Positions().size(), 1u);
  ctrl->DrawStep = std::nextafter(step, 0.0f);
  ctrl->OnDrag(At(s1));
  ASSERT_EQ(ctrl->Positions().size(), 2u);

  // A point exactly FindEndRadius from the table does not reach it.
  const Vector2 s2 = Screen({2.6f, 0, 0.1f});
  const float toTable =
      Vector3::Distance(creator->EndPoints[0]->transform()->position(), ctrl->GetWorldPosition(s2));
  ctrl->FindEndRadius = toTable;
  ctrl->OnDrag(At(s2));
  EXPECT_EQ(creator->EndPoints[0]->EndPointState, EndPointState::WAITING_DRAW);
  ctrl->FindEndRadius = std::nextafter(toTable, 1.0f);
  ctrl->OnDrag(At(s2));
  EXPECT_EQ(creator->EndPoints[0]->EndPointState, EndPointState::WAITING_MOVE);
  EXPECT_EQ(creator->EndPoints[1]->EndPointState, EndPointState::WAITING_DRAW);
  EXPECT_EQ(ctrl->CurPathCreator(), 0);
}

TEST_F(DrawingTest, RayThatMissesTheFloorProjectsToTheOrigin) {
  MakeCreator({.start = {0, 0, 0}, .tables = {{3, 0, 0}}});
  camera->transform()->SetEulerAngles({0, 0, 0});  // looking at the horizon
  ctrl = MakeController();
  EXPECT_TRUE(ctrl->GetWorldPosition({640, 100}) == Vector3(0, 0, 0));  // above the horizon
  const Vector3 below = ctrl->GetWorldPosition({640, 700});
  EXPECT_GT(below.z, 1.0f);
}

// Through the event system: the route completes at the last table while the finger still moves;
// later moves and the release change nothing and Input stays true.
TEST_F(DrawingTest, ReachingLastTableWhileMovingCompletesAtOnce) {
  EntityPathCreator* creator =
      MakeCreator({.start = {-3, 0, 0}, .tables = {{-1, 0, 0}, {1, 0, 0}}});
  ctrl = MakeController();
  std::vector<Vector3> moves;
  for (float x = -2.7f; x < 1.9f; x += 0.5f) moves.push_back({x, 0, 0});
  RealDrag({-3, 0, 0}, moves, moves.back());

  EXPECT_TRUE(ctrl->Input);
  EXPECT_EQ(ctrl->CurPathCreator(), -1);
  EXPECT_EQ(States(creator),
            (std::vector{EndPointState::WAITING_MOVE, EndPointState::WAITING_MOVE}));
  // First point at the floor (no earlier selection), laid points at the first line's height,
  // the point that reached the table, then the table itself.
  ExpectRoute(creator->Path, {{-2.7f, 0, 0},
                              {-2.2f, 0.02f, 0},
                              {-1.7f, 0.02f, 0},
                              {-1.2f, 0.02f, 0},
                              {-0.7f, 0.02f, 0},
                              {-0.2f, 0.02f, 0},
                              {0.3f, 0.02f, 0},
                              {0.8f, 0.02f, 0},
                              {1, 0, 0}});
  ExpectLineShowsRoute(*creator);
}

// However far apart the pointer's moves are, the line ends on the table the route ends on, as
// it does for a slow drag over the same path; finishing at the release is no different.
TEST_F(DrawingTest, LineEndsWhereTheRouteEndsForSlowAndFastDrags) {
  struct Case {
    const char* name;
    std::vector<float> moves;  // x of each pointer move along z = 0
    float release;
  };
  std::vector<float> slow;
  for (int i = 0; i <= 14; ++i) slow.push_back(-2.7f + 0.25f * float(i));  // ends at 0.8
  const Case cases[] = {
      {"slow", slow, 0.8f},
      {"fast", {-2.7f, -1.0f, 0.7f, 1.6f}, 1.6f},
      {"fast, finished at release", {-2.7f, -1.0f}, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->PathCreators.clear();
    EntityPathCreator* creator = MakeCreator({.start = {-3, 0, 0}, .tables = {{1, 0, 0}}});
    ctrl = MakeController();
    std::vector<Vector3> moves;
    for (float x : c.moves) moves.push_back({x, 0, 0});
    RealDrag({-3, 0, 0}, moves, {c.release, 0, 0});

    ASSERT_EQ(States(creator), std::vector{EndPointState::WAITING_MOVE});
    ASSERT_GE(creator->Path.size(), 3u);
    ExpectNear(creator->Path.back(), {1, 0, 0}, "route end", 0);
    ExpectNear(creator->PathRenderer->GetPosition(99), {1, 0.02f, 0}, "line end", 0);
    ExpectLineShowsRoute(*creator);
    ctrl->gameObject()->SetActive(false);
  }
}

TEST_F(DrawingTest, ReleaseExactlyAtLastTableRepeatsTheReleasePoint) {
  EntityPathCreator* creator =
      MakeCreator({.start = {-3, 0, 0}, .tables = {{-1, 0, 0}, {1, 0, 0}}});
  ctrl = MakeController();
  RealDrag({-3, 0, 0}, {{-2.7f, 0, 0}, {-1.2f, 0, 0}, {0.2f, 0, 0}}, {0.9f, 0, 0});

  EXPECT_FALSE(ctrl->Input);
  ExpectRoute(creator->Path, {{-2.7f, 0, 0},
                              {-1.2f, 0.02f, 0},
                              {0.2f, 0.02f, 0},
                              {0.9f, 0.02f, 0},
                              {0.9f, 0.02f, 0},
                              {1, 0, 0}});
  ExpectLineShowsRoute(*creator);
}

// A new drag on a creator with a route discards it; abandoning the drag clears the line at that
// creator's own height and sends its tables back to waiting for a line.
TEST_F(DrawingTest, NewDragDiscardsRouteAndAbandonedDragClearsTheLine) {
  MakeCreator({.start = {-3, 0, 3}, .tables = {{3, 0, 3}}});
  EntityPathCreator* second =
      MakeCreator({.start = {-3, 0, 0}, .tables = {{-1, 0, 0}, {1, 0, 0}}, .slots = 20});
  ctrl = MakeController();
  RealDrag({-3, 0, 0}, {{-2.7f, 0, 0}, {-1.2f, 0, 0}, {0.2f, 0, 0}, {0.9f, 0, 0}}, {0.9f, 0, 0});
  ASSERT_EQ(second->Path.size(), 5u);  // completed while moving at 0.9
  EXPECT_FLOAT_EQ(second->Path[1].y, 0.04f);

  RealDrag({-3, 0, 0}, {{-2.8f, 0, 0}, {-1.1f, 0, 0}}, {-0.5f, 0, 0});
  EXPECT_TRUE(second->Path.empty());
  EXPECT_FALSE(ctrl->Input);
  EXPECT_EQ(ctrl->CurPathCreator(), 1);  // stays selected until the next drag begins
  EXPECT_TRUE(ctrl->Positions().empty());
  EXPECT_EQ(States(second),
            (std::vector{EndPointState::WAITING_DRAW, EndPointState::WAITING_DRAW}));
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(second->PathRenderer->GetPosition(i) == Vector3(0, 0.04f, -500)) << i;

  // The next drag's first point is projected at the still-selected creator's height.
  Begin({-3, 0, 0});
  EXPECT_EQ(ctrl->CurPathCreator(), 1);
  EXPECT_FLOAT_EQ(ctrl->Positions().front().y, 0.04f);
}

// 150 laid points on a line of 100 slots: the line shows the first 100, the route keeps all.
TEST_F(DrawingTest, RouteKeepsPointsBeyondTheLineSlots) {
  EntityPathCreator* creator = MakeCreator({.start = {0, 0, 0}, .tables = {{0, 0, -6}}});
  ctrl = MakeController();
  ctrl->FindPathRadius = 100;  // the drag may begin anywhere
  std::vector<Vector2> screens;
  for (int i = 0; i < 150; ++i)
    screens.push_back({40.0f + 20.0f * float(i % 60), 60.0f + 40.0f * float(i / 60)});
  ctrl->OnBeginDrag(At(screens[0]));
  for (size_t i = 1; i < screens.size(); ++i) ctrl->OnDrag(At(screens[i]));
  ASSERT_EQ(ctrl->Positions().size(), 150u);
  const std::vector<Vector3> laid = ctrl->Positions();
  Drag({0, 0, -6});

  ASSERT_EQ(creator->Path.size(), 152u);
  for (size_t i = 0; i < 150; ++i) EXPECT_TRUE(creator->Path[i] == laid[i]) << i;
  EXPECT_TRUE(creator->Path.back() == Vector3(0, 0, -6));
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE(creator->PathRenderer->GetPosition(i) == laid[size_t(i)]) << i;
}

TEST_F(DrawingTest, CreatorWithoutTablesCompletesAtTheFirstCheck) {
  EntityPathCreator* creator = MakeCreator({.start = {0, 0, 0}, .tables = {}});
  ctrl = MakeController();
  Begin({0.2f, 0, 0});
  Drag({0.25f, 0, 0});
  EXPECT_EQ(ctrl->CurPathCreator(), -1);
  ASSERT_EQ(creator->Path.size(), 2u);  // the first point and the checked point, no table
  EXPECT_TRUE(ctrl->Input);
}

// Woken before the game controller registered the path creators (same build, earlier in the
// hierarchy): the list is picked up when the first drag begins.
TEST_F(DrawingTest, PathCreatorsRegisteredAfterCreationAreFoundAtTheFirstDrag) {
  ASSERT_TRUE(Zentrik::Common::ToolBox::Remove<Brovana::Entities::ActivePathCreators>());
  ctrl = MakeController();
  Zentrik::Common::ToolBox::Add(session);
  MakeCreator({.start = {0, 0, 0}, .tables = {{3, 0, 0}}});
  Begin({0.1f, 0, 0});
  EXPECT_EQ(ctrl->CurPathCreator(), 0);
  EXPECT_TRUE(ctrl->Input);
}

}  // namespace
}  // namespace EntityTest
