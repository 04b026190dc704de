// The three game states with path creators, tables and pooled waiters of the real entity
// classes. Waiters stand where a test puts them: there is no navigation mesh to walk on.
#include "flow_fixture.h"

namespace FlowTest {
namespace {

using Brovana::Entities::EntityPuppet;
using Runtime::Vector3;
using Runtime::Physics::RagdollState;

class StatesTest : public FlowFixture {
 protected:
  void SetUp() override {
    FlowFixture::SetUp();
    desc.tutorials = -1;
    desc.ordinary = 1;
    configMain->InitGameState->CurrentLevel = 1;
    desc.fillPool = [](Runtime::Engine& e, Runtime::Transform* pool) {
      AddWaiterTemplate(e, pool);
    };
    desc.fillLevel = [this](Runtime::Engine& e, GameObject* level, int) {
      for (const auto& layout : creators) {
        EntityPathCreator* creator = AddCreator(e, level->transform(), 0, layout.useDefaultPath);
        creator->StartPoint->SetPosition(layout.start);
        for (Vector3 at : layout.tables) {
          // Tables in the creator's list order.
          auto* tables = creator->EndPointsParent.get();
          GameObject* table = e.CreateGameObject("Table", tables);
          table->transform()->SetPosition(at);
          auto* endPoint = table->AddComponent<EntityEndPoint>();
          GameObject* seat = e.CreateGameObject("Seat", table->transform());
          endPoint->Table = table->transform();
          GameObject* guest = e.CreateGameObject("Guest", seat->transform());
          guest->transform()->SetPosition(at + Vector3{0, 0, 1});
          guest->AddComponent<Brovana::PathFollower>();
        }
        // Without a mesh the follower hands on one point a frame: a long route keeps it
        // following for the whole test.
        for (int i = 0; i < 1000; ++i)
          creator->Path.push_back(layout.start + Vector3{0, 0, 0.01f * static_cast<float>(i)});
        if (!layout.active) creator->gameObject()->SetActive(false);
      }
    };
  }

  struct Layout {
    Vector3 start;
    std::vector<Vector3> tables;
    bool useDefaultPath = false;
    bool active = true;
  };
  std::vector<Layout> creators;

  EntityPathCreator& Creator(std::size_t i) const { return *Session().PathCreators.at(i); }
  EntityPuppet& Waiter(std::size_t i) const { return *Creator(i).Waiter; }
  EndPointState TableState(std::size_t creator, std::size_t table) const {
    return Creator(creator).EndPoints.at(table)->EndPointState;
  }
  // Every table waits for its waiter, as after a finished drawing.
  void DrawAll() {
    for (const auto& creator : Session().PathCreators)
      for (const auto& table : creator->EndPoints)
        table->SetEndPointState(EndPointState::WAITING_MOVE);
  }
  void PutWaiter(std::size_t i, Vector3 at) { Waiter(i).transform()->SetPosition(at); }
  float Speed(std::size_t i) const { return Waiter(i).Agent->speed(); }
  // Loads, waits out the preparing state, draws every route and enters the moving state.
  void StartMoving() {
    Load();
    Seconds(1.6);
    ASSERT_EQ(CurrentStateName(), "StateDrawing");
    DrawAll();
    Frames(1);
    ASSERT_EQ(CurrentStateName(), "StateMoving");
    Frames(1);  // the first moving frame
  }
  std::size_t Finishes(const std::string& result) const {
    std::size_t n = 0;
    for (const auto& params : Reported("level_finish"))
      if (params.back().second == Runtime::Services::ParamValue(result)) ++n;
    return n;
  }
};

TEST_F(StatesTest, PreparingPutsAPooledWaiterOnEveryActiveStartMarker) {
  creators = {{{1, 0, 2}, {}}, {{-3, 0, 1}, {}, false, false}, {{4, 0, -1}, {}}};
  Load();
  ASSERT_EQ(Session().PathCreators.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EntityPathCreator& creator = Creator(i);
    ASSERT_TRUE(creator.Waiter);
    EXPECT_TRUE(creator.Waiter->gameObject()->activeInHierarchy());
    EXPECT_EQ(creator.Waiter->transform()->position(), creator.StartPoint->position());
  }
  EXPECT_NE(Creator(0).Waiter.get(), Creator(1).Waiter.get());
  EXPECT_EQ(Creator(1).StartPoint->position(), (Vector3{4, 0, -1}));
}

TEST_F(StatesTest, DrawingFinishesInTheFirstFrameInWhichEveryTableWaitsForMovement) {
  creators = {{{0, 0, 0}, {{2, 0, 0}, {3, 0, 0}}},
              {{5, 0, 0}, {{6, 0, 0}}},
              {{8, 0, 0}, {}},
              {{9, 0, 0}, {{9, 0, 3}}, true}};
  Load();
  Seconds(1.6);
  ASSERT_EQ(CurrentStateName(), "StateDrawing");
  EXPECT_TRUE(drawing->gameObject()->activeSelf());
  EXPECT_FALSE(screenLoading->activeSelf());
  EXPECT_EQ(TableState(0, 0), EndPointState::WAITING_DRAW);
  EXPECT_EQ(TableState(1, 0), EndPointState::WAITING_DRAW);
  EXPECT_EQ(TableState(3, 0), EndPointState::WAITING_MOVE);  // authored route

  auto* state = Controller()->StateDrawing.get();
  Creator(0).EndPoints[0]->SetEndPointState(EndPointState::WAITING_MOVE);
  Creator(0).EndPoints[1]->SetEndPointState(EndPointState::WAITING_MOVE);
  // One creator done is not enough while another still waits to be drawn.
  EXPECT_FALSE(state->IsDrawingFinished());
  Frames(3);
  EXPECT_EQ(CurrentStateName(), "StateDrawing");
  Creator(1).EndPoints[0]->SetEndPointState(EndPointState::COMPLETE);
  EXPECT_FALSE(state->IsDrawingFinished());
  Creator(1).EndPoints[0]->SetEndPointState(EndPointState::WAITING_MOVE);
  EXPECT_TRUE(state->IsDrawingFinished());
  Frames(1);
  EXPECT_EQ(CurrentStateName(), "StateMoving");
  EXPECT_FALSE(drawing->gameObject()->activeSelf());
}

TEST_F(StatesTest, TheDrawingHintShowsOnTheFirstLevelOnlyAndHidesWhileDrawing) {
  creators = {{{0, 0, 0}, {{2, 0, 0}}}};
  for (int counter : {0, 1}) {
    configMain->InitGameState->CurrentLevel = counter;
    Load();
    EXPECT_FALSE(screenTutorial->activeSelf());
    Seconds(1.6);
    ASSERT_EQ(CurrentStateName(), "StateDrawing");
    EXPECT_EQ(screenTutorial->activeSelf(), counter == 0);
    drawing->Input = true;
    Frames(1);
    EXPECT_FALSE(screenTutorial->activeSelf());
    drawing->Input = false;
    Frames(1);
    EXPECT_EQ(screenTutorial->activeSelf(), counter == 0);
    // Leaving the state hides it for good.
    Controller()->InvokeHandler("OnClickStartMoving");
    Frames(1);
    EXPECT_FALSE(screenTutorial->activeSelf());
  }
}

TEST_F(StatesTest, WaitersGetTheirRoutesAndWalkOnlyAfterTheDelayUntilTheirTablesAreServed) {
  creators = {{{0, 0, 0}, {{4, 0, 0}}}, {{0, 0, 5}, {{4, 0, 5}}}};
  StartMoving();
  auto* moving = Controller()->StateMoving.get();
  EXPECT_EQ(moving->EndPointsCount(), 2);
  EXPECT_EQ(Waiter(0).PathFollower->Route(), Creator(0).Path);
  Seconds(0.9);
  EXPECT_FALSE(moving->IsMoveInput());
  EXPECT_EQ(Speed(0), 0.0f);
  Seconds(0.2);
  EXPECT_TRUE(moving->IsMoveInput());
  EXPECT_EQ(Speed(0), 5.0f);
  EXPECT_EQ(Speed(1), 5.0f);

  PutWaiter(0, {4, 0, 0});
  Frames(1);
  EXPECT_EQ(TableState(0, 0), EndPointState::COMPLETE);
  EXPECT_TRUE(Waiter(0).PathFollower->Interacting());
  Frames(1);
  EXPECT_EQ(Speed(0), 0.0f);  // stands once its own tables are served
  EXPECT_FALSE(moving->IsComplete());
  EXPECT_FALSE(screenComplete->activeSelf());

  PutWaiter(1, {4, 0, 5});
  Frames(1);
  EXPECT_TRUE(moving->IsComplete());
  EXPECT_TRUE(screenComplete->activeSelf());
  EXPECT_EQ(Finishes("win"), 1u);
  Seconds(2);
  EXPECT_EQ(Reported("level_finish").size(), 1u);
}

TEST_F(StatesTest, ATableIsServedAtExactlyTheRadiusAndOnlyByItsOwnWaiter) {
  // Tables of the first creator at exactly 0.5 and just beyond; the second waiter stands on
  // the far table, which is not its colour.
  creators = {{{0, 0, 0}, {{0.5f, 0, 0}, {-0.5001f, 0, 0}}}, {{-0.5001f, 0, 0}, {{0, 0, 8}}}};
  StartMoving();
  EXPECT_EQ(TableState(0, 0), EndPointState::COMPLETE);
  EXPECT_EQ(TableState(0, 1), EndPointState::WAITING_MOVE);
  EXPECT_EQ(TableState(1, 0), EndPointState::WAITING_MOVE);

  // Two tables within reach in one frame are both served in it.
  creators = {{{0, 0, 0}, {{0.3f, 0, 0}, {0, 0, -0.3f}, {9, 0, 9}}}};
  StartMoving();
  EXPECT_EQ(TableState(0, 0), EndPointState::COMPLETE);
  EXPECT_EQ(TableState(0, 1), EndPointState::COMPLETE);
  EXPECT_EQ(TableState(0, 2), EndPointState::WAITING_MOVE);
}

TEST_F(StatesTest, AFallIsReportedOneSecondLaterAndBlocksALaterSuccess) {
  creators = {{{0, 0, 0}, {{0.2f, 0, 0}}}, {{0, 0, 5}, {{4, 0, 5}}}};
  StartMoving();
  auto* moving = Controller()->StateMoving.get();
  EXPECT_EQ(TableState(0, 0), EndPointState::COMPLETE);
  Waiter(1).Ragdoll->SetState(RagdollState::Dead);
  Frames(1);
  EXPECT_TRUE(moving->IsFailed());

  // Every table served a frame later: the fall was seen first, so no success.
  Waiter(1).Ragdoll->SetState(RagdollState::Alive);
  PutWaiter(1, {4, 0, 5});
  Frames(1);
  EXPECT_EQ(TableState(1, 0), EndPointState::COMPLETE);
  EXPECT_FALSE(moving->IsComplete());
  EXPECT_FALSE(screenRestart->activeSelf());
  Seconds(0.8);
  EXPECT_FALSE(screenRestart->activeSelf());
  Seconds(0.3);
  EXPECT_TRUE(screenRestart->activeSelf());
  EXPECT_FALSE(screenComplete->activeSelf());
  EXPECT_EQ(Finishes("lose"), 1u);
  EXPECT_EQ(Finishes("win"), 0u);
  EXPECT_EQ(Progress().CurrentLevel, 1);
  EXPECT_FALSE(std::filesystem::exists(SavePath()));
}

TEST_F(StatesTest, AFallenWaitersTablesAreNotCountedWhileItLies) {
  creators = {{{0, 0, 0}, {{0.2f, 0, 0}}}};
  Load();
  Seconds(1.6);
  DrawAll();
  Waiter(0).Ragdoll->SetState(RagdollState::Dead);
  Frames(1);
  ASSERT_EQ(CurrentStateName(), "StateMoving");
  Frames(1);
  // The table is within reach, but a lying waiter serves nothing.
  EXPECT_EQ(TableState(0, 0), EndPointState::WAITING_MOVE);
  EXPECT_TRUE(Controller()->StateMoving->IsFailed());
  Seconds(1.2);
  EXPECT_EQ(Finishes("lose"), 1u);
  EXPECT_EQ(Finishes("win"), 0u);
}

TEST_F(StatesTest, APendingFailureReportDiesWithItsScene) {
  creators = {{{0, 0, 0}, {{4, 0, 0}}}};
  StartMoving();
  Waiter(0).Ragdoll->SetState(RagdollState::Dead);
  Frames(1);
  ASSERT_TRUE(Controller()->StateMoving->IsFailed());
  Seconds(0.5);
  Controller()->InvokeHandler("OnClickRestart");
  Frames(1);  // the scene is loaded again at the end of this frame
  ASSERT_EQ(CurrentStateName(), "StatePreparing");
  Seconds(1.0);
  EXPECT_TRUE(Reported("level_finish").empty());
  EXPECT_FALSE(screenRestart->activeSelf());
  EXPECT_EQ(engine.PendingTaskCount(), 0u);
}

TEST_F(StatesTest, TheHoldToMovePromptHidesWhilePressed) {
  Load();
  EXPECT_TRUE(move->CanShowText);
  EXPECT_TRUE(panelHoldToMove->activeSelf());
  move->OnPointerDown({});
  EXPECT_TRUE(move->Input);
  Frames(1);
  EXPECT_FALSE(panelHoldToMove->activeSelf());
  move->OnPointerUp({});
  Frames(1);
  EXPECT_FALSE(move->Input);
  EXPECT_TRUE(panelHoldToMove->activeSelf());
  move->CanShowText = false;
  Frames(1);
  EXPECT_FALSE(panelHoldToMove->activeSelf());
  move->OnPointerDown({});
  move->SetEnabled(false);
  EXPECT_FALSE(move->Input);
}

}  // namespace
}  // namespace FlowTest
