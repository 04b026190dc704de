/*
 * Holds one process-wide status that save code writes and the notice and failure summary read. A
 * failure stores its reason and, if given, a copy of the record; a success clears both but keeps
 * the failure count and first reason. Preference errors are fetched from the runtime when asked
 * for. Notice puts a failed progress save first, then a failed preferences save, then damage.
 */
#include "game/data/save_status.h"

#include <optional>

#include "platform/core/log.h"
#include "platform/core/prefs.h"

namespace Brovana::Data::SaveStatus {

namespace {
struct State {
  std::string progressReason;  // of the latest save, empty when it went through
  int failures = 0;
  std::string first;
  int prefsFailuresSeen = 0;
  std::shared_ptr<DataGameState> unsaved;
  std::string damagedSave;  // the line about a damaged save, empty when there was none
  std::string keptAs;       // and where that file went
  std::optional<std::chrono::steady_clock::time_point> damageShown;
};

State& S() {
  static State s;
  return s;
}

// One line for the window, short enough for its notice strip.
std::string DamageNotice() {
  const State& s = S();
  const std::string prefs = Runtime::Preferences::LoadProblem();
  if (prefs.empty()) return s.damagedSave.empty() ? std::string() : s.damagedSave + s.keptAs;
  // The prefix is 13 characters long, so "set aside as a.damaged" is shown as "kept as a.damaged".
  const bool prefsKept = prefs.rfind("set aside as ", 0) == 0;
  if (s.damagedSave.empty())
    return "Preferences were damaged: defaults used (" +
           (prefsKept ? "kept as " + prefs.substr(13) : std::string("not set aside")) + ")";
  return "Saved progress and preferences were damaged: starting over with defaults (" +
         std::string(prefsKept && s.keptAs.find("kept as") != std::string::npos
                         ? "kept as .damaged files"
                         : "not all could be set aside") +
         ")";
}
}  // namespace

std::string ProgressNotice(const std::string& reason) {
  return "Progress could not be saved: " + reason;
}

void ProgressFailed(const std::string& reason, const DataGameState* unsaved) {
  State& s = S();
  // Copied, so later play does not alter it; a failure without a record keeps the earlier copy.
  if (unsaved) s.unsaved = std::make_shared<DataGameState>(*unsaved);
  ++s.failures;
  if (s.first.empty()) s.first = ProgressNotice(reason);
  // An empty progressReason means the save went through, so a failure without a reason needs some
  // text here or Notice would pass over it.
  s.progressReason = reason.empty() ? "unknown error" : reason;
  Runtime::Log::Error(ProgressNotice(s.progressReason));
}

void ProgressSaved() {
  S().progressReason.clear();
  S().unsaved.reset();
}

std::shared_ptr<DataGameState> UnsavedProgress() {
  return S().unsaved ? std::make_shared<DataGameState>(*S().unsaved) : nullptr;
}

void ProgressDamaged(const std::string& keptAs) {
  S().damagedSave = "Saved progress was damaged: starting over";
  S().keptAs = keptAs.empty() ? " (the file could not be set aside)" : " (kept as " + keptAs + ")";
  S().damageShown.reset();
}

std::string Notice(std::chrono::steady_clock::time_point now) {
  State& s = S();
  if (!s.progressReason.empty()) return ProgressNotice(s.progressReason);
  const std::string prefs = Runtime::Preferences::LastSaveError();
  if (!prefs.empty()) return "Preferences could not be saved: " + prefs;
  const std::string damage = DamageNotice();
  if (damage.empty()) return {};
  // The time runs from when this line first gets its turn, not from when the damage was found:
  // first shown at second 5, it is gone from second 17.
  if (!s.damageShown) s.damageShown = now;
  return now - *s.damageShown < kDamagedNoticeTime ? damage : std::string();
}

int FailureCount() {
  // One progress failure and 5 from preferences, 3 of them before the Reset, give 3.
  return S().failures + Runtime::Preferences::SaveFailureCount() - S().prefsFailuresSeen;
}

std::string FirstFailure() {
  if (!S().first.empty()) return S().first;
  const std::string prefs = Runtime::Preferences::LastSaveError();
  return prefs.empty() ? std::string() : "Preferences could not be saved: " + prefs;
}

void Reset() {
  S() = State{};
  // Must follow the assignment above, which would zero this baseline again.
  S().prefsFailuresSeen = Runtime::Preferences::SaveFailureCount();
}

}  // namespace Brovana::Data::SaveStatus
