/*
 * Turns the level counter into a visible level object and fills sessionData from it. Enter relies
 * on GetCurrentLevel to write the level number and pass directly into sessionData, then collects
 * the level's path creators and pairs each with a pooled waiter. The timer set at the end of Enter
 * leads to the drawing state, and Exit takes the loading screen down.
 */
#include "game/states/state_preparing.h"

#include <fmt/format.h>

#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tools_util.h"
#include "game/controllers/analytics.h"
#include "game/controllers/game_controller.h"
#include "game/replay/attempt_log.h"
#include "game/states/level_room.h"
#include "game/states/state_drawing.h"
#include "presentation/game_screens.h"

namespace Brovana::States {

namespace Tools = Zentrik::Common::Tools;

void StatePreparing::Enter() {
  BaseGameState::Enter();
  host->DrawingController->gameObject()->SetActive(false);
  host->ScreenLoading->SetActive(true);
  host->TextLevel->text = fmt::format("Level {0}", gameState->CurrentLevel + 1);
  sessionData->CurrentLevel = gameState->CurrentLevel;
  Runtime::Transform* level =
      GetCurrentLevel(gameState->CurrentLevel, sessionData->LevelNumber, sessionData->LevelLoop);
  sessionData->Level = level;
  // Cleared before the early return, so a failed load leaves no creators from a previous level in
  // the session.
  sessionData->PathCreators.clear();
  // Without a level there is nothing to play: the loading screen stays up.
  if (!level) return;
  UseLevelRoom(*level);

  // A watched replay plays an attempt that was already reported. Behind the title the level
  // is not started yet: the player starts it with Play (or never does).
  if (!Replay::AttemptLog::Replaying(host->gameObject()->engine())) {
    // The callback may run later, so it captures its own copy of the three fields instead of
    // reading sessionData then.
    Data::SessionData started;
    started.CurrentLevel = sessionData->CurrentLevel;
    started.LevelNumber = sessionData->LevelNumber;
    started.LevelLoop = sessionData->LevelLoop;
    Presentation::GameScreens::WhenPlaying(
        [started] { Controllers::Analytics::SendLevelStart(started); });
  }

  for (Entities::EntityPathCreator* creator :
       level->GetComponentsInChildren<Entities::EntityPathCreator>(false))
    sessionData->PathCreators.emplace_back(creator);

  // The pool is initialised before the loop below takes one waiter from it per path creator.
  host->PoolWaiters.Init(kPoolSize);
  for (const auto& creator : sessionData->PathCreators) {
    Entities::EntityPuppet* waiter = host->PoolWaiters.Instantiate(true);
    creator->Waiter = waiter;
    creator->PaintWaiter(waiter);
    Tools::SetSame(waiter->transform(), creator->StartPoint.get(), false);
  }

  // Reached only when a level was found, so without one the state never moves on to drawing.
  StartTimer(kPrepareSeconds, [this] { stateMachine->ChangeState(host->StateDrawing); });
}

void StatePreparing::Exit() {
  BaseGameState::Exit();
  host->ScreenLoading->SetActive(false);
}

Runtime::Transform* StatePreparing::GetCurrentLevel(std::int32_t currentLevel,
                                                    std::int32_t& levelNum, std::int32_t& loop) {
  // Both outputs are zeroed first, so every failing return reports number 0 and pass 0.
  levelNum = 0;
  loop = 0;
  if (currentLevel < 0) {
    logger->LogError(fmt::format("No level for the negative level counter {0}", currentLevel));
    return nullptr;
  }
  std::int32_t tutorials = 0;
  std::int32_t r = currentLevel;
  if (Runtime::Transform* tutorialParent = host->ParentTutorialLevels.get()) {
    const std::vector<Runtime::Transform*> tutorialLevels = Tools::GetChildren(tutorialParent);
    tutorials = static_cast<std::int32_t>(tutorialLevels.size());
    if (currentLevel < tutorials) {
      // The ordinary levels' parent is optional here: a tutorial can be shown without it.
      if (host->ParentLevels) host->ParentLevels->gameObject()->SetActive(false);
      tutorialParent->gameObject()->SetActive(true);
      for (std::int32_t i = 0; i < tutorials; ++i)
        tutorialLevels[static_cast<std::size_t>(i)]->gameObject()->SetActive(i == currentLevel);
      levelNum = currentLevel + 1;
      loop = 1;
      return tutorialLevels[static_cast<std::size_t>(currentLevel)];
    }
    tutorialParent->gameObject()->SetActive(false);
    // Counts from the first ordinary level; without a tutorial parent it stays equal to the
    // counter.
    r = currentLevel - tutorials;
  }

  Runtime::Transform* levelsParent = host->ParentLevels.get();
  const std::vector<Runtime::Transform*> levels =
      levelsParent ? Tools::GetChildren(levelsParent) : std::vector<Runtime::Transform*>{};
  // Covers a missing parent as well as a childless one, and keeps n below from being zero in the
  // remainder and division.
  if (levels.empty()) {
    logger->LogError(fmt::format(
        "No ordinary level to play for level counter {0}: ParentLevels {1} after {2} tutorial "
        "levels",
        currentLevel, levelsParent ? "has no children" : "is not set", tutorials));
    return nullptr;
  }
  levelsParent->gameObject()->SetActive(true);
  const auto n = static_cast<std::int32_t>(levels.size());
  // With 3 tutorials, 5 ordinary levels and counter 10, r is 7, so i is 2, the pass is 2 and the
  // reported number is 6.
  const std::int32_t i = r % n;
  for (std::int32_t j = 0; j < n; ++j)
    levels[static_cast<std::size_t>(j)]->gameObject()->SetActive(j == i);
  loop = r / n + 1;
  // The 1-based position of the shown level in tutorials followed by ordinary levels, so the
  // reported number names the level object, whatever the pass.
  levelNum = tutorials + i + 1;
  return levels[static_cast<std::size_t>(i)];
}

}  // namespace Brovana::States
