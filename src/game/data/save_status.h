#pragma once
// Whether the player's progress and preferences reached the disk, for the window's notice and
// for autoplay's exit status. A failed save is logged once on the error channel as
// "Progress could not be saved: <reason>"; the game plays on and tries again at the next save
// moment. Main thread only; the status lives as long as the process (scene reloads keep it).

#include <memory>
#include <string>

#include "game/data/data_game_state.h"

namespace Brovana::Data::SaveStatus {

// The line shown in the window and logged: "Progress could not be saved: <reason>".
std::string ProgressNotice(const std::string& reason);

// `unsaved` is what could not be written: the next scene plays on from it instead of the
// older record on disk, so a win is not played again.
void ProgressFailed(const std::string& reason, const DataGameState* unsaved = nullptr);
void ProgressSaved();
// A copy of the record whose save failed last, or nullptr after a good save.
std::shared_ptr<DataGameState> UnsavedProgress();
// Preferences are saved by the runtime, which counts its own failures; the functions below
// include them.

// The text the window shows: empty while the latest saves went through.
std::string Notice();
// Saves of progress or preferences that failed since start-up (or the last Reset).
int FailureCount();
// The reason of the first failure, for autoplay's summary.
std::string FirstFailure();

void Reset();

}  // namespace Brovana::Data::SaveStatus
