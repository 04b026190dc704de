#pragma once
// The fail screen's second chances and the drawing phase's part in them: Retry (the level again
// with every route as it was drawn), Hint (one waiter's planned route as a ghost line, after a
// few losses), Skip (on to the next level, after more) and Watch (the fall again, slowly).
// GameController's handlers call in here; the drawing state restores what a Retry keeps.

#include <vector>

#include "platform/math/math.h"

namespace Brovana::Controllers {

class GameController;
struct LevelRecord;

// Sets which of the fail screen's extra buttons show, after the loss was counted.
void ShowFailScreenButtons(GameController& controller);

// The hinted waiter: the creator whose remembered route lies farthest from the plan's, and the
// finger path the plan draws for it. False when there is nothing to plan or to compare.
bool ChooseHint(GameController& controller, LevelRecord& record);

// At the start of the drawing phase: restores the remembered routes when the load is a Retry and
// draws the level's hint. Returns whether routes were restored (the walk then waits for the
// player's go or a redraw).
bool PrepareDrawing(GameController& controller);

// The level's end, lost or won. In a watched replay it brings the fail screen back and nothing
// else (no loss is counted, nothing reported or saved) and returns true; otherwise it notes a
// loss for Watch and returns false.
bool EndWatchedReplay(GameController& controller, bool lost);

// Mean horizontal distance from the samples of one polyline to the other, both ways.
float RouteDifference(const std::vector<Runtime::Vector3>& a,
                      const std::vector<Runtime::Vector3>& b);

}  // namespace Brovana::Controllers
