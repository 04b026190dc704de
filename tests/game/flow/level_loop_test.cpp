// The level loop: which level a counter shows, the screens of a won level, and the buttons.
#include "flow_fixture.h"

namespace FlowTest {
namespace {

// Past the tutorials the expected values follow from k = counter - tutorials, where a missing
// parent counts as 0 tutorials: child = k % ordinary, loop = k / ordinary + 1 and levelNumber =
// tutorials + child + 1. With 3 tutorials, 10 ordinary levels and counter 25, k is 22, so child is
// 2, loop is 3 and levelNumber is 6.
struct LevelCase {
  int tutorials;  // < 0: no tutorial parent
  int ordinary;
  int counter;
  bool tutorial;  // the shown level is a tutorial child
  int child;
  int loop;
  int levelNumber;
};

class LevelChoiceTest : public FlowFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelChoiceTest, ShowsTheCountersLevelAloneAndFillsTheSession) {
  const LevelCase c = GetParam();
  desc.tutorials = c.tutorials;
  desc.ordinary = c.ordinary;
  // The data directory is new and holds no save, so play begins from this start record.
  configMain->InitGameState->CurrentLevel = c.counter;
  Load();

  const auto& shownList = c.tutorial ? tutorialLevels : ordinaryLevels;
  const auto& otherList = c.tutorial ? ordinaryLevels : tutorialLevels;
  GameObject* shownParent = c.tutorial ? tutorialParent : levelsParent;
  GameObject* otherParent = c.tutorial ? levelsParent : tutorialParent;
  EXPECT_TRUE(shownParent->activeSelf());
  // The other parent is null when the scene has no tutorial parent. With 0 tutorials it does exist
  // and has to be hidden like any other.
  if (otherParent) {
    EXPECT_FALSE(otherParent->activeSelf());
  }
  for (int i = 0; i < static_cast<int>(shownList.size()); ++i)
    EXPECT_EQ(shownList[static_cast<std::size_t>(i)]->activeSelf(), i == c.child) << "child " << i;
  // The hidden list keeps its children's own flags.
  for (GameObject* level : otherList) EXPECT_TRUE(level->activeSelf());

  const auto& session = Session();
  // The session points at the level's own transform, not at the parent list.
  EXPECT_EQ(session.Level.get(), shownList[static_cast<std::size_t>(c.child)]->transform());
  EXPECT_EQ(session.CurrentLevel, c.counter);
  EXPECT_EQ(session.LevelLoop, c.loop);
  EXPECT_EQ(session.LevelNumber, c.levelNumber);
  // The label counts on without wrapping, unlike the reported number: counter 25 reads "Level 26"
  // while its level_number is 6.
  EXPECT_EQ(textLevel->text, "Level " + std::to_string(c.counter + 1));
  EXPECT_TRUE(screenLoading->activeSelf());
  EXPECT_FALSE(drawing->gameObject()->activeSelf());
}

// Three tutorials and ten ordinary levels, then ordinary levels only. The reported number is
// the shown level's 1-based place in tutorials followed by ordinary levels.
INSTANTIATE_TEST_SUITE_P(
    Counters, LevelChoiceTest,
    ::testing::Values(LevelCase{3, 10, 0, true, 0, 1, 1}, LevelCase{3, 10, 1, true, 1, 1, 2},
                      LevelCase{3, 10, 2, true, 2, 1, 3}, LevelCase{3, 10, 3, false, 0, 1, 4},
                      LevelCase{3, 10, 12, false, 9, 1, 13}, LevelCase{3, 10, 13, false, 0, 2, 4},
                      LevelCase{3, 10, 25, false, 2, 3, 6}, LevelCase{-1, 4, 0, false, 0, 1, 1},
                      LevelCase{-1, 4, 9, false, 1, 3, 2}, LevelCase{0, 4, 5, false, 1, 2, 2}));

using LevelLoopTest = FlowFixture;

TEST_F(LevelLoopTest, NoOrdinaryLevelAfterTheTutorialsStaysOnTheLoadingScreen) {
  desc.tutorials = 2;
  desc.ordinary = 0;
  // Counter 2 is the first one past two tutorials, so an ordinary level is due and the list to
  // choose from is empty.
  configMain->InitGameState->CurrentLevel = 2;
  Load();
  // Preparing normally ends after about 1.5 seconds, so twice that time shows that the game really
  // stays where it is.
  Seconds(3);
  EXPECT_EQ(log->Count(LogChannel::Error,
                       "No ordinary level to play for level counter 2: ParentLevels has no "
                       "children after 2 tutorial levels"),
            1u);
  EXPECT_EQ(CurrentStateName(), "StatePreparing");
  EXPECT_TRUE(screenLoading->activeSelf());
  EXPECT_EQ(Session().Level.get(), nullptr);
  EXPECT_TRUE(analytics->Events().empty());

  // The tutorials themselves still play.
  configMain->InitGameState->CurrentLevel = 1;
  // No level was won, so nothing has been saved and the changed start record is used for this
  // load.
  Load();
  EXPECT_EQ(Session().Level.get(), tutorialLevels[1]->transform());
}

TEST_F(LevelLoopTest, AWonLevelCountsSavesReportsAndContinuesWithTheNextLevel) {
  desc.tutorials = 1;
  desc.ordinary = 2;
  Load();
  EXPECT_EQ(CurrentStateName(), "StatePreparing");
  // Together with the 0.2 seconds below this brackets the preparing time: it is still running
  // after 84 frames and over by frame 96.
  Seconds(1.4);
  EXPECT_EQ(CurrentStateName(), "StatePreparing");
  // Levels without tables: drawing and moving are over in their first frames.
  Seconds(0.2);
  // Drawing has already been passed through by now. The state stays StateMoving after the win;
  // only the screens change.
  EXPECT_EQ(CurrentStateName(), "StateMoving");
  EXPECT_FALSE(screenLoading->activeSelf());
  EXPECT_TRUE(screenComplete->activeSelf());
  EXPECT_FALSE(screenRestart->activeSelf());
  EXPECT_FALSE(move->gameObject()->activeSelf());
  // The saved progress moves on at the moment of the win, while the session still describes the
  // level just played. That is why the report below has level_count 1, from counter 0.
  EXPECT_EQ(Progress().CurrentLevel, 1);
  EXPECT_TRUE(std::filesystem::exists(SavePath()));

  // The report carries the numbers of the level just played.
  auto finish = Reported("level_finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0], (Runtime::Services::Params{{"level_number", 1},
                                                  {"level_name", std::string("level_1")},
                                                  {"level_count", 1},
                                                  {"level_loop", 1},
                                                  {"result", std::string("win")}}));

  ASSERT_TRUE(Controller()->HasHandler("OnClickContinue"));
  // Handlers are called by name, the way a button in a scene refers to them.
  EXPECT_TRUE(Controller()->InvokeHandler("OnClickContinue"));
  EXPECT_TRUE(screenLoading->activeSelf());
  Frames(1);
  // Continuing does not raise the counter again, as the win already did. With one tutorial,
  // counter 1 gives the first ordinary level.
  EXPECT_EQ(Progress().CurrentLevel, 1);
  EXPECT_EQ(Session().Level.get(), ordinaryLevels[0]->transform());
  // One start for counter 0 and one for counter 1.
  EXPECT_EQ(Reported("level_start").size(), 2u);
}

TEST_F(LevelLoopTest, WithoutSavingContinuePreparesTheSameLevelAgain) {
  settings->IsSaveGame = false;
  desc.tutorials = 1;
  desc.ordinary = 2;
  Load();
  Seconds(1.6);
  // The win still raises the counter in memory; only the file is left out.
  EXPECT_EQ(Progress().CurrentLevel, 1);
  EXPECT_FALSE(std::filesystem::exists(SavePath()));
  EXPECT_TRUE(Controller()->InvokeHandler("OnClickRestart"));
  Frames(1);
  // With no save to read back, the counter falls from 1 to the 0 of the start record, and the same
  // tutorial is shown again.
  EXPECT_EQ(Progress().CurrentLevel, 0);
  EXPECT_EQ(Session().Level.get(), tutorialLevels[0]->transform());
  // Same counter: the start is reported once, every finish is.
  EXPECT_EQ(Reported("level_start").size(), 1u);
}

TEST_F(LevelLoopTest, StartMovingDuringPreparingLeavesAtOnceAndTheTimerStillFires) {
  desc.tutorials = -1;
  desc.ordinary = 1;
  Load();
  ASSERT_TRUE(Controller()->HasHandler("OnClickStartMoving"));
  // Only names offered as handlers can be called from a button, and OnFail is not among them.
  EXPECT_FALSE(Controller()->HasHandler("OnFail"));
  Controller()->InvokeHandler("OnClickStartMoving");
  // The state changes within the handler call itself, so no frame has to pass before this check.
  EXPECT_EQ(CurrentStateName(), "StateMoving");
  EXPECT_FALSE(screenLoading->activeSelf());
  // The level has no tables, so the first frame of moving finds nothing left to do and the level
  // is won.
  Frames(1);
  EXPECT_TRUE(screenComplete->activeSelf());
  // Clearing the log makes sure that the state changes found below happened after the win.
  log->Clear();
  Seconds(1.6);
  // The preparing timer changes to drawing, whose check goes on to moving again; the win is
  // not reported twice.
  EXPECT_TRUE(log->Contains(LogChannel::Info, "Change state from StateMoving to StateDrawing"));
  EXPECT_TRUE(log->Contains(LogChannel::Info, "Change state from StateDrawing to StateMoving"));
  EXPECT_EQ(Reported("level_finish").size(), 1u);
  // The second pass through moving must not count the level again either, or the counter would be
  // 2.
  EXPECT_EQ(Progress().CurrentLevel, 1);
}

TEST_F(LevelLoopTest, TheControllerIsFoundOnlyUnderItsOwnClass) {
  movingTemplate->FindEndRadius = 0.75f;
  Load();
  // The error list is compared as a whole below, so lines from loading have to go first.
  log->Clear();
  // The lookup goes by the exact class: asking for the base class gives null and logs an error,
  // although an object of a derived class is registered.
  EXPECT_EQ(ToolBox::Get<Brovana::Controllers::BaseGameController>(), nullptr);
  EXPECT_EQ(log->Messages(LogChannel::Error),
            std::vector<std::string>{"ToolBox : not found Brovana.Controllers.BaseGameController"});
  ASSERT_NE(Controller(), nullptr);
  EXPECT_EQ(Controller()->GetType().fullName, "Brovana.Controllers.GameController");
  // The shared per-scene objects are registered, and the states are clones of the templates.
  EXPECT_NE(ToolBox::Get<Zentrik::Numbers::NumericalFormatter>(), nullptr);
  auto* timers = ToolBox::Get<Zentrik::Helpers::TimerHelper>();
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ(timers->gameObject()->GetName(), "TimerHelper");
  EXPECT_EQ(timers->transform()->parent(), Controller()->transform());
  EXPECT_EQ(ToolBox::Get<Brovana::Data::SessionData>(), Controller()->SessionData.get());
  // A different pointer with the same radius shows that the template was copied with its values,
  // so play does not alter the template.
  EXPECT_NE(Controller()->StateMoving.get(), movingTemplate.get());
  EXPECT_EQ(Controller()->StateMoving->FindEndRadius, 0.75f);
}

TEST_F(LevelLoopTest, WithoutItsConfigurationTheControllerDoesNotStart) {
  // Null pointers make Build leave both entries out of the SceneStarter's tools.
  configMain = nullptr;
  settings = nullptr;
  Load();
  EXPECT_TRUE(log->Contains(LogChannel::Error, "ToolBox : not found Brovana.Configs.ConfigMain"));
  EXPECT_TRUE(log->Contains(LogChannel::Error, "ToolBox : not found Brovana.Configs.GameSettings"));
  const auto exceptions = log->Messages(LogChannel::Exception);
  // Two entries are missing, but the start gives up once, with a single exception.
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_NE(exceptions[0].find("GameController cannot start"), std::string::npos);
  // Some frames have to pass to show that no state is entered later on.
  Frames(3);
  // The search goes through the engine's scene objects: the component still exists there even
  // though its start failed.
  auto* controller = engine.FindObjectOfType<GameController>();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->Machine().CurrentState(), nullptr);
}

TEST(GameFlowTypesTest, EveryComponentStateAndConfigurationTypeIsKnownByName) {
  Brovana::RegisterGameFlowTypes();
  for (const char* name :
       {"Brovana.Controllers.GameController", "Brovana.Controllers.BaseGameController",
        "Brovana.Controllers.MoveController", "Brovana.States.StatePreparing",
        "Brovana.States.StateDrawing", "Brovana.States.StateMoving", "Brovana.Configs.ConfigMain",
        "Brovana.Configs.GameSettings"}) {
    const Runtime::TypeInfo* type = Runtime::TypeRegistry::Find(name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->fullName, name);
    // Being found by name is not enough: without a factory no object of the type could be made
    // from that name.
    EXPECT_TRUE(type->factory) << name;
  }
}

}  // namespace
}  // namespace FlowTest
