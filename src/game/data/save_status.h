#pragma once
// Whether the player's progress and preferences reached the disk, for the window's notice and
// for autoplay's exit status. A failed save is logged once on the error channel as
// "Progress could not be saved: <reason>"; the game plays on and tries again at the next save
// moment. Main thread only; the status lives as long as the process (scene reloads keep it).

#include <chrono>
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

// A progress save that was there but could not be played on; `keptAs` names where it was put
// aside (the file's new name), or is empty when it could not be moved.
void ProgressDamaged(const std::string& keptAs);

// How long the window tells of a damaged save or preferences file, from the first time it does.
inline constexpr std::chrono::seconds kDamagedNoticeTime{12};

// The text the window shows: a failed save while the latest one failed, else for a while after
// start-up a damaged save or preferences file that the game started without; else empty.
std::string Notice(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Saves of progress or preferences that failed since start-up (or the last Reset).
int FailureCount();
// The reason of the first failure, for autoplay's summary.
std::string FirstFailure();

void Reset();

}  // namespace Brovana::Data::SaveStatus
