// Drawing in the shipped scene with drags through the input queue: an abandoned drag, a
// creator whose route is authored, a route completed while the finger still moves, a quick
// flick off the marker, and a second finger during a drag.

#include "e2e_fixture.h"

namespace GameE2E {
namespace {

using E2EDrawingTest = GameTest;

Vector3 TablePos(EntityPathCreator* c, std::size_t i) {
  return c->EndPoints.at(i)->transform()->position();
}

TEST_F(E2EDrawingTest, AbandonedDragClearsTheLineAndResetsTheTables) {
  StartAt(1);  // one waiter, two tables
  std::vector<EntityPathCreator*> creators = Creators();
  ASSERT_EQ(creators.size(), 1u);
  EntityPathCreator* c = creators.front();
  ASSERT_EQ(c->EndPoints.size(), 2u);
  auto* dc = Controller().DrawingController.get();

  // Through the first table, then released short of the second.
  Vector3 start = c->StartPoint->position(), first = TablePos(c, 0);
  Vector3 beyond = first + (first - start).Normalized() * 0.8f;
  driver->Drag({start, first, beyond});

  EXPECT_TRUE(c->Path.empty());
  EXPECT_FALSE(dc->Input);
  for (const auto& e : c->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_DRAW);
  const Runtime::LineRenderer* line = c->PathRenderer.get();
  ASSERT_NE(line, nullptr);
  for (int i = 0; i < line->positionCount(); ++i) {
    EXPECT_FLOAT_EQ(line->GetPosition(i).z, -500.0f) << i;
    EXPECT_FLOAT_EQ(line->GetPosition(i).y, 0.02f) << i;
  }
  // Still drawing: nothing moves on.
  Seconds(1.0);
  EXPECT_EQ(Controller().Machine().CurrentState(), Controller().StateDrawing.get());
}

TEST_F(E2EDrawingTest, CreatorWithAnAuthoredRouteCannotBeSelected) {
  StartAt(kFixedRouteLevel);
  std::vector<EntityPathCreator*> creators = Creators();
  ASSERT_EQ(creators.size(), 2u);
  EntityPathCreator* fixed = creators[0];
  ASSERT_TRUE(fixed->UseDefaultPath);
  const std::vector<Vector3> authored = fixed->Path;
  ASSERT_GE(authored.size(), 2u);
  for (const auto& e : fixed->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_MOVE);

  auto* dc = Controller().DrawingController.get();
  Vector3 start = fixed->StartPoint->position();
  driver->Drag({start, TablePos(fixed, 0), TablePos(fixed, 1)}, false);
  EXPECT_EQ(dc->CurPathCreator(), -1);
  EXPECT_FALSE(dc->Input);
  EXPECT_EQ(fixed->Path, authored);
  for (const auto& e : fixed->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_MOVE);
  // The other waiter still has to be drawn.
  for (const auto& e : creators[1]->EndPoints)
    EXPECT_EQ(e->EndPointState, EndPointState::WAITING_DRAW);
}

TEST_F(E2EDrawingTest, ReachingTheLastTableWhileMovingCompletesTheRouteAtOnce) {
  StartAt(0);
  EntityPathCreator* c = Creators().front();
  auto* dc = Controller().DrawingController.get();
  Vector3 start = c->StartPoint->position(), table = TablePos(c, 0);
  Vector3 dir = (table - start).Normalized();
  // On through the table and well past it before the finger lifts.
  driver->Drag({start, table, table + dir * 2.0f}, false);

  ASSERT_GE(c->Path.size(), 3u);
  EXPECT_TRUE(c->Path.back() == table) << "the route ends on the table it reached last";
  // Nothing laid beyond the point where the table was reached.
  const Vector3 reached = c->Path[c->Path.size() - 2];
  Vector3 off = reached - table;
  EXPECT_LT(Vector3(off.x, 0, off.z).Magnitude(), 0.5f);
  for (std::size_t i = 0; i + 1 < c->Path.size(); ++i) {
    Vector3 along = c->Path[i] - start;
    EXPECT_LE(Vector3::Dot(along, dir), Vector3::Dot(reached - start, dir) + 1e-3f) << i;
  }
  EXPECT_TRUE(dc->Input) << "the end of a drag that completed while moving is ignored";
  EXPECT_EQ(c->EndPoints.front()->EndPointState, EndPointState::WAITING_MOVE);
  engine->RunFrames(2);
  EXPECT_EQ(Controller().Machine().CurrentState(), Controller().StateMoving.get());
}

// A quick flick: the first move after the press on the marker lands more than the pick radius
// away, so the drag begins there; the press still picks the waiter and the line starts on it.
TEST_F(E2EDrawingTest, QuickFlickOffTheMarkerStillDrawsFromIt) {
  StartAt(1);  // one waiter, two tables
  EntityPathCreator* c = Creators().front();
  auto* dc = Controller().DrawingController.get();
  const Vector3 start = c->StartPoint->position(), first = TablePos(c, 0), second = TablePos(c, 1);
  const Vector3 flick = start + (first - start).Normalized() * (dc->FindPathRadius * 1.5f);
  auto& input = engine->input();
  input.PointerDown(driver->ToScreen(start));
  engine->RunFrames(1);
  for (Vector3 p : {flick, first, (first + second) * 0.5f, second}) {
    input.PointerMove(driver->ToScreen(p));
    engine->RunFrames(1);
  }
  input.PointerUp(driver->ToScreen(second));
  engine->RunFrames(1);

  ASSERT_GE(c->Path.size(), 3u) << "the flick drew nothing";
  const Vector3 off = c->Path.front() - start;
  EXPECT_LT(Vector3(off.x, 0, off.z).Magnitude(), 0.1f) << "the route starts on the marker";
  for (const auto& e : c->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_MOVE);
}

// A second finger (a palm) pressed and dragged on the floor while the first one draws neither
// takes the line over nor ends it.
TEST_F(E2EDrawingTest, ASecondFingerDuringADragLeavesTheLineToTheFirst) {
  StartAt(1);  // one waiter, two tables
  EntityPathCreator* c = Creators().front();
  const Vector3 start = c->StartPoint->position(), first = TablePos(c, 0), second = TablePos(c, 1);
  std::vector<Vector3> along;
  for (int i = 0; i <= 40; ++i) {
    const float t = static_cast<float>(i) / 20.0f;
    along.push_back(t <= 1 ? Vector3::Lerp(start, first, t) : Vector3::Lerp(first, second, t - 1));
  }
  auto& input = engine->input();
  const Vector3 palm = (start + second) * 0.5f + Vector3(0, 0, -1.0f);
  input.PointerDown(driver->ToScreen(along[0]), 0);
  engine->RunFrames(1);
  for (std::size_t i = 1; i < along.size(); ++i) {
    input.PointerMove(driver->ToScreen(along[i]), 0);
    if (i == 10) input.PointerDown(driver->ToScreen(palm), 1);
    if (i > 10 && i < 20) input.PointerMove(driver->ToScreen(palm + Vector3(0.2f * i, 0, 0)), 1);
    if (i == 20) input.PointerUp(driver->ToScreen(palm), 1);
    engine->RunFrames(1);
  }
  input.PointerUp(driver->ToScreen(along.back()), 0);
  engine->RunFrames(1);

  ASSERT_GE(c->Path.size(), 3u) << "the second finger took the line away";
  for (const auto& e : c->EndPoints) EXPECT_EQ(e->EndPointState, EndPointState::WAITING_MOVE);
}

// A fast drag: three far-apart moves, the last one finishing the route near the table. The
// line on screen must end on that table, where the waiter's route ends.
TEST_F(E2EDrawingTest, FastDragsLineEndsOnTheTableItsRouteEndsOn) {
  StartAt(0);
  EntityPathCreator* c = Creators().front();
  auto* dc = Controller().DrawingController.get();
  const Vector3 start = c->StartPoint->position(), table = TablePos(c, 0);
  const Vector3 dir = (table - start).Normalized();
  const float length = Vector3::Distance(start, table);
  ASSERT_GT(length, 2.0f * dc->FindEndRadius + dc->DrawStep);
  auto& input = engine->input();
  input.PointerDown(driver->ToScreen(start));
  engine->RunFrames(1);
  const Vector3 nearTable = table - dir * (dc->FindEndRadius * 0.5f);
  for (Vector3 p : {start + dir * 0.1f, start + dir * (length * 0.5f), nearTable}) {
    input.PointerMove(driver->ToScreen(p));
    engine->RunFrames(1);
  }
  input.PointerUp(driver->ToScreen(nearTable));
  engine->RunFrames(1);

  ASSERT_GE(c->Path.size(), 3u) << "the drag drew no route";
  EXPECT_TRUE(c->Path.back() == table);
  const Runtime::LineRenderer* line = c->PathRenderer.get();
  ASSERT_NE(line, nullptr);
  ASSERT_GE(static_cast<std::size_t>(line->positionCount()), c->Path.size());
  const Vector3 shown = line->GetPosition(line->positionCount() - 1);
  EXPECT_NEAR(shown.x, table.x, 1e-3f);
  EXPECT_NEAR(shown.z, table.z, 1e-3f);
  EXPECT_FLOAT_EQ(shown.y, dc->kLineHeightStep) << "the line keeps its own height";
}

}  // namespace
}  // namespace GameE2E
