/*
 * Builds path creators in a small level and checks what their tables, start marker, line and route
 * hold once the creator has woken. Painting takes its colours from the settings table by colour
 * type, and each table's state decides which of its three state objects is shown. The route tests
 * hang a curve under the creator before it wakes, since that is when the default path is sampled.
 * The wave tests add seats the same way, then step engine frames and feed forced random values to
 * make waiting times and the choice of guest predictable.
 */
#include <gtest/gtest.h>

#include "characters/path_follower.h"
#include "entity_scene.h"
#include "platform/core/random.h"

namespace EntityTest {
namespace {

using Runtime::Animation::Gesture;

class PathCreatorTest : public EntityScene {
 protected:
  // Dereferences the lookup without a check, so ask only for BLUE or RED, the two colours the
  // fixture puts in the table.
  const Brovana::Configs::ConfigColor& Color(ColorType t) const {
    return *settings->GetPathColor(t);
  }
  static bool Shown(const Runtime::Ref<GameObject>& fx) { return fx->activeSelf(); }
};

TEST_F(PathCreatorTest, PaintsMarkerTablesAndLineInItsOwnColour) {
  EntityPathCreator* blue = MakeCreator({.tables = {{1, 0, 0}, {2, 0, 0}}});
  EntityPathCreator* red = MakeCreator({.tables = {{3, 0, 0}}, .color = ColorType::RED});
  const auto& b = Color(ColorType::BLUE);

  EXPECT_EQ(blue->StartPointRenderer->Material, b.MaterialColor);
  ASSERT_EQ(blue->EndPoints.size(), 2u);
  EntityEndPoint* t0 = blue->EndPoints[0].get();
  EntityEndPoint* t1 = blue->EndPoints[1].get();
  // Tables share the colour's material with the start marker...
  EXPECT_EQ(t0->TableRenderer->material(), blue->StartPointRenderer->material());
  // Compares pointers, not colours: the tables must hold the very material that the colour's asset
  // hands out.
  EXPECT_EQ(t1->TableRenderer->material(), b.MaterialColor->Material());
  // ...while every tinted quad and particle renderer has a copy of its own.
  std::vector<Runtime::Render::Material*> tinted;
  for (EntityEndPoint* t : {t0, t1}) {
    tinted.push_back(t->EmptyQuadRenderer->material().get());
    tinted.push_back(t->FillQuadRenderer->material().get());
    tinted.push_back(t->FXLoopDrawWaiting->renderer().material.get());
    tinted.push_back(t->FXOneShootMoveWaiting->renderer().material.get());
  }
  // Two tables with four renderers each give 8 materials, and each is compared with those before
  // it, 28 pairs in all. If two shared one material, tinting one would recolour the other.
  for (size_t i = 0; i < tinted.size(); ++i) {
    EXPECT_TRUE(tinted[i]->GetColor() == b.FXColor) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(tinted[i], tinted[j]) << i << " " << j;
  }
  EXPECT_TRUE(blue->PathRenderer->colorGradient().Evaluate(0.5f) == b.PathColor.Evaluate(0.5f));

  const auto& r = Color(ColorType::RED);
  EXPECT_EQ(red->EndPoints[0]->TableRenderer->Material, r.MaterialColor);
  EXPECT_TRUE(red->EndPoints[0]->FillQuadRenderer->material()->GetColor() == r.FXColor);
  EXPECT_TRUE(red->PathRenderer->colorGradient().Evaluate(0) == r.PathColor.Evaluate(0));

  for (EntityEndPoint* t : {t0, t1, red->EndPoints[0].get()}) {
    EXPECT_EQ(t->EndPointState, EndPointState::NONE);
    EXPECT_FALSE(Shown(t->FXWaitingForDraw) || Shown(t->FXWaitingForMove) || Shown(t->FXComplete));
  }
}

// GRAY is not in the fixture's table. Only the painting is skipped: the table is still collected
// and still starts in NONE. The error is expected once per creator, not once for each thing left
// unpainted.
TEST_F(PathCreatorTest, ColourMissingFromSettingsIsLoggedAndLeavesCreatorUnpainted) {
  EntityPathCreator* gray = MakeCreator({.tables = {{1, 0, 0}}, .color = ColorType::GRAY});
  EXPECT_EQ(log->Count(Runtime::LogChannel::Error, "no path colour 3"), 1u);
  EXPECT_EQ(gray->StartPointRenderer->Material, nullptr);
  EXPECT_EQ(gray->EndPoints.size(), 1u);
  EXPECT_EQ(gray->EndPoints[0]->EndPointState, EndPointState::NONE);
}

TEST_F(PathCreatorTest, StateQueriesAndPathLength) {
  EntityPathCreator* empty = MakeCreator({.tables = {}});
  // With no tables both queries hold, because no table contradicts them. A true answer therefore
  // does not prove that a table exists.
  EXPECT_TRUE(empty->AllEndPointsAreWaitingMove());
  EXPECT_TRUE(empty->AllEndPointsAreComplete());

  EntityPathCreator* c = MakeCreator({.tables = {{1, 0, 0}, {2, 0, 0}}});
  c->EndPoints[0]->SetEndPointState(EndPointState::WAITING_MOVE);
  EXPECT_FALSE(c->AllEndPointsAreWaitingMove());
  c->EndPoints[1]->SetEndPointState(EndPointState::WAITING_MOVE);
  EXPECT_TRUE(c->AllEndPointsAreWaitingMove());
  EXPECT_FALSE(c->AllEndPointsAreComplete());

  c->Path = {{0, 0, 0}};
  // A single point has length 0, and the comparison is strict, so 0 is not more than 0.
  EXPECT_FALSE(c->IsPathMoreThen(0));
  c->Path = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};  // 3 + 4
  EXPECT_TRUE(c->IsPathMoreThen(0));
  // 6.5 lies between the straight distance from first to last point, 5, and the summed length, 7,
  // so only adding up the segments passes.
  EXPECT_TRUE(c->IsPathMoreThen(6.5f));
  EXPECT_FALSE(c->IsPathMoreThen(7));
}

TEST_F(PathCreatorTest, EachStateShowsExactlyItsOwnObject) {
  EntityEndPoint* t = MakeCreator({.tables = {{1, 0, 0}}})->EndPoints[0].get();
  const struct {
    EndPointState state;
    bool draw, move, complete;
  } cases[] = {{EndPointState::WAITING_DRAW, true, false, false},
               {EndPointState::WAITING_MOVE, false, true, false},
               {EndPointState::COMPLETE, false, false, true},
               {EndPointState::COMPLETE, false, false, true},
               {EndPointState::NONE, false, false, false}};
  // One table walks through the cases in order, so each step also checks that the previous object
  // was switched off. COMPLETE comes twice to show that setting the same state again changes
  // nothing, and NONE then hides the lot.
  for (const auto& c : cases) {
    t->SetEndPointState(c.state);
    EXPECT_EQ(t->EndPointState, c.state);
    EXPECT_EQ(Shown(t->FXWaitingForDraw), c.draw) << int(c.state);
    EXPECT_EQ(Shown(t->FXWaitingForMove), c.move) << int(c.state);
    EXPECT_EQ(Shown(t->FXComplete), c.complete) << int(c.state);
  }
}

// The route keeps the first sample and every sample more than 0.2 from the last kept one (on
// the floor plane), always the last sample; every line slot holds a sample at height 0.02.
TEST_F(PathCreatorTest, DefaultPathSamplesTheAuthoredCurve) {
  struct Case {
    std::vector<Vector3> anchors;
    int slots;
    size_t routePoints;
  } cases[] = {
      {{{0, 0, 0}, {4, 1, 0}}, 10, 10},         // samples 0.4 apart: all but the repeated first
      {{{0, 0, 0}, {0.15f, 0, 0.05f}}, 10, 2},  // all within 0.2: the start and the last sample
      {{{0, 0, 0}, {4, 0, 0}}, 1, 2},           // one slot: its sample is also the last
  };
  for (const Case& c : cases) {
    Runtime::BezierPathComponent* bezier = nullptr;
    // MakeCreator runs this before it ends the build, so the curve is in place when the creator
    // wakes. It refers to locals of this pass, so each pass must set a new one before making its
    // creator.
    extraBuild = [&](GameObject* root) {
      bezier = engine.CreateGameObject("Curve", root->transform())
                   ->AddComponent<Runtime::BezierPathComponent>();
      bezier->Anchors = c.anchors;
    };
    EntityPathCreator* creator =
        MakeCreator({.tables = {{1, 0, 0}}, .slots = c.slots, .useDefaultPath = true}, false);
    ASSERT_EQ(creator->Path.size(), c.routePoints) << c.slots;
    const Vector3 first = bezier->GetPointAtTime(0);
    EXPECT_TRUE(creator->Path.front() == Vector3(first.x, 0.02f, first.z));
    // Sample i sits at time i / slots, so the last one stops short of the curve's end: with 10
    // slots it is at 0.9, and with one slot at 0, the start itself.
    const Vector3 last = bezier->GetPointAtTime(float(c.slots - 1) * (1.0f / float(c.slots)));
    EXPECT_TRUE(creator->Path.back() == Vector3(last.x, 0.02f, last.z));
    // Stops before the last point, which is kept however close it lies to the one before. For the
    // two-point routes the body does not run.
    for (size_t i = 1; i + 1 < creator->Path.size(); ++i) {
      const Vector3 d = creator->Path[i] - creator->Path[i - 1];
      EXPECT_GT(Vector3(d.x, 0, d.z).Magnitude(), 0.2f) << i;
    }
    for (int i = 0; i < c.slots; ++i) {
      const Vector3 q = bezier->GetPointAtTime(float(i) * (1.0f / float(c.slots)));
      EXPECT_TRUE(creator->PathRenderer->GetPosition(i) == Vector3(q.x, 0.02f, q.z)) << i;
    }
  }
}

TEST(EntityTypes, KnownToDataFilesByDottedName) {
  Brovana::RegisterEntityTypes();
  for (const char* name : {"Brovana.Entities.EntityPathCreator", "Brovana.Entities.EntityEndPoint",
                           "Brovana.Controllers.DrawingController", "Brovana.PathFollower",
                           "Brovana.Entities.EntityPuppet", "ZentrikCore.Components.RigidbodyAgent",
                           "Brovana.EnableRandomChild"}) {
    const Runtime::TypeInfo* info = Runtime::TypeRegistry::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->fullName, name);
    EXPECT_TRUE(info->factory) << name;
  }
}

class WaveTest : public PathCreatorTest {
 protected:
  void TearDown() override {
    // Forced values outlive the engine's frames, so unused ones are dropped here before they can
    // steer another test's draws.
    Runtime::Random::ClearForced();
    PathCreatorTest::TearDown();
  }
  // A seat with a seated guest, or an empty seat.
  Brovana::PathFollower* AddSeat(EntityEndPoint* table, bool active, bool withGuest) {
    GameObject* seat = engine.CreateGameObject("Seat", table->Table.get());
    seat->SetActive(active);
    if (!withGuest) return nullptr;
    GameObject* guest = engine.CreateGameObject("Guest", seat->transform());
    guest->AddComponent<Runtime::Animator>();
    auto* f = guest->AddComponent<Brovana::PathFollower>();
    f->IsSitting = true;
    return f;
  }
  static Gesture GestureOf(Brovana::PathFollower* f) {
    return f->GetComponent<Runtime::Animator>()->humanoid().ActiveGesture();
  }
  // Seconds of frames (the wave timers count real time, 1/60 s a frame here).
  void Run(float seconds) { engine.RunFrames(int(seconds * 60.0f + 0.5f)); }
};

// Seats are collected before the first frame: active seats with a guest only. The first wave
// comes after 5-10 s, the next 3-10 s later, and a served table waves no more.
TEST_F(WaveTest, GuestsOfActiveSeatsWaveUntilTheTableIsServed) {
  EntityEndPoint* table = nullptr;
  Brovana::PathFollower *a = nullptr, *b = nullptr;
  extraBuild = [&](GameObject* root) {
    // The tables are already built when this runs, so the end point can be found and given seats.
    table = root->GetComponentInChildren<EntityEndPoint>();
    a = AddSeat(table, true, true);
    AddSeat(table, false, true);
    AddSeat(table, true, false);
    b = AddSeat(table, true, true);
  };
  MakeCreator({.tables = {{1, 0, 0}}});
  ASSERT_TRUE(table->Citizens.empty());  // collected before the first frame, not at creation

  Runtime::Random::PushForcedValue(0.0f);  // first wave after 5 s
  engine.Step();
  ASSERT_EQ(table->Citizens.size(), 2u);
  EXPECT_EQ(table->Citizens[0].get(), a);
  EXPECT_EQ(table->Citizens[1].get(), b);

  // Values are used in the order they are pushed: the choice of guest is drawn first, then the
  // delay to the next wave. Swapped, the first guest would wave instead.
  Runtime::Random::PushForcedValue(0.99f);  // the second guest waves...
  Runtime::Random::PushForcedValue(0.0f);   // ...and the next wave is 3 s later
  // 288 frames after the first step make about 4.82 s, just short of the 5 s wait. The next 24
  // frames bring it to about 5.22 s.
  Run(4.8f);
  EXPECT_EQ(GestureOf(b), Gesture::None);
  Run(0.4f);
  EXPECT_EQ(GestureOf(b), Gesture::WaveSitting);
  EXPECT_EQ(GestureOf(a), Gesture::None);

  table->SetEndPointState(EndPointState::COMPLETE);
  // Counted after the table is served, while the wave routine is still waiting. The routine ends
  // when its wait runs out, at about 8 s, and the 3.5 s run reaches past that.
  const auto routines = engine.RoutineCount();
  Run(3.5f);
  EXPECT_EQ(GestureOf(a), Gesture::None);
  EXPECT_EQ(engine.RoutineCount(), routines - 1);  // the chain ended
}

TEST_F(WaveTest, TableWithOnlyInactiveSeatsNeverWaves) {
  EntityEndPoint* table = nullptr;
  Brovana::PathFollower* hidden = nullptr;
  extraBuild = [&](GameObject* root) {
    table = root->GetComponentInChildren<EntityEndPoint>();
    hidden = AddSeat(table, false, true);
  };
  MakeCreator({.tables = {{1, 0, 0}}});
  // 11 s is longer than the longest first wait of 10 s, so no forced value is needed.
  Run(11);
  EXPECT_TRUE(table->Citizens.empty());
  // Activates the seat, the guest's parent. Seats are not collected again, so a guest revealed
  // later stays out of the waving.
  hidden->transform()->parent()->gameObject()->SetActive(true);
  Run(11);
  EXPECT_EQ(GestureOf(hidden), Gesture::None);
}

}  // namespace
}  // namespace EntityTest
