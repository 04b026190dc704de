#pragma once
// The game's product events: a level started, a level finished, an upgrade bought. Every event
// goes with the same name and parameters to the analytics SDK (flushed at once) and to the social
// SDK's app-event log. SDK failures never reach the caller.

#include <map>
#include <memory>
#include <string>

#include "game/data/session_data.h"
#include "platform/services/analytics.h"

namespace Brovana::Controllers {

class Analytics {
 public:
  // Preference key: the level counter of the last level whose start was reported.
  static constexpr const char* kCashStartedLevel = "cash_started_level";
  // Starts the header line of the echo, before "sendEvent : ".
  static constexpr const char* kEchoPrefix = ">> ";

  // Echo each event with its parameters to the debug log before sending it.
  static inline bool LogEvents = true;

  Analytics() = default;

  // Reports "level_start" once per value of the level counter, across scene loads.
  static void SendLevelStart(const Data::SessionData& sessionData);
  // Reports "level_finish" with "result" "win" or "lose", every time.
  static void SendLevelFinish(const Data::SessionData& sessionData, bool result);
  // Reports "level_finish" with "result" "skip": the player skipped the level after losing it
  // (that attempt's "lose" was reported before).
  static void SendLevelSkip(const Data::SessionData& sessionData);
  static void OnEvent(const std::string& eventName, const Runtime::Services::Params& parameters);
  // Without parameters and without the echo.
  static void OnEvent(const std::string& eventName);

  // Replaces the SDKs for the whole process; a null one goes back to the default, which writes
  // analytics.jsonl in the data directory and is made on first use.
  static void SetSdks(std::shared_ptr<Runtime::Services::IAnalyticsSdk> analytics,
                      std::shared_ptr<Runtime::Services::ISocialSdk> social);

 private:
  static std::map<std::string, std::string> ToStringMap(
      const Runtime::Services::Params& parameters);
  static Runtime::Services::Params LevelParams(const Data::SessionData& sessionData);
  // The current SDKs, making the defaults when none are set; throws when that fails.
  static Runtime::Services::IAnalyticsSdk& AnalyticsSdk();
  static Runtime::Services::ISocialSdk& SocialSdk();
  static void ReportFailure(const std::exception& e);
};

}  // namespace Brovana::Controllers
