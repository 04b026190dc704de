#pragma once
// Whether the player's progress and preferences reached the disk, for the window's notice and
// for autoplay's exit status. A failed save is logged once on the error channel as
// "Progress could not be saved: <reason>"; the game plays on and tries again at the next save
// moment. Main thread only; the status lives as long as the process (scene reloads keep it).

#include <string>

namespace Brovana::Data::SaveStatus {

// The line shown in the window and logged: "Progress could not be saved: <reason>".
std::string ProgressNotice(const std::string& reason);

void ProgressFailed(const std::string& reason);
void ProgressSaved();
// Preferences are saved by the runtime, which counts its own failures; this reads them too.

// The text the window shows: empty while the latest saves went through.
std::string Notice();
// Saves of progress or preferences that failed since start-up (or the last Reset).
int FailureCount();
// The reason of the first failure, for autoplay's summary.
std::string FirstFailure();

void Reset();

}  // namespace Brovana::Data::SaveStatus
