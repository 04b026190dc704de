#include "game/data/save_status.h"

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
};
State& S() {
  static State s;
  return s;
}
}  // namespace

std::string ProgressNotice(const std::string& reason) {
  return "Progress could not be saved: " + reason;
}

void ProgressFailed(const std::string& reason, const DataGameState* unsaved) {
  State& s = S();
  if (unsaved) s.unsaved = std::make_shared<DataGameState>(*unsaved);
  ++s.failures;
  if (s.first.empty()) s.first = ProgressNotice(reason);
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

std::string Notice() {
  const State& s = S();
  if (!s.progressReason.empty()) return ProgressNotice(s.progressReason);
  const std::string prefs = Runtime::Preferences::LastSaveError();
  if (!prefs.empty()) return "Preferences could not be saved: " + prefs;
  return {};
}

int FailureCount() {
  return S().failures + Runtime::Preferences::SaveFailureCount() - S().prefsFailuresSeen;
}

std::string FirstFailure() {
  if (!S().first.empty()) return S().first;
  const std::string prefs = Runtime::Preferences::LastSaveError();
  return prefs.empty() ? std::string() : "Preferences could not be saved: " + prefs;
}

void Reset() {
  S() = State{};
  S().prefsFailuresSeen = Runtime::Preferences::SaveFailureCount();
}

}  // namespace Brovana::Data::SaveStatus
