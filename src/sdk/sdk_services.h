#pragma once
// The outside SDKs that the start-up components talk to: the social SDK and the analytics
// session SDK, one adapter of each for the whole process. Both default to the local stand-ins
// that append to analytics.jsonl in the data directory (made on first use); tests and platform
// layers replace them.
//
// The social SDK finishes its work (initialisations) when pumped, so the runtime needs
// SdkPumpSystem in its frame; FacebookStart adds it when the engine has none.

#include <memory>

#include "platform/core/engine.h"
#include "platform/services/analytics.h"

namespace Zentrik::Helpers {

class SdkServices {
 public:
  // Null goes back to the default.
  static void SetSocialSdk(std::shared_ptr<Runtime::Services::ISocialSdk> sdk);
  // The current adapter, making the default when none is set; throws when that fails.
  static Runtime::Services::ISocialSdk& SocialSdk();
  // The current adapter without making one.
  static std::shared_ptr<Runtime::Services::ISocialSdk> SocialSdkIfAny();

  static void SetAnalyticsSession(std::shared_ptr<Runtime::Services::IAnalyticsSession> session);
  static Runtime::Services::IAnalyticsSession& AnalyticsSession();
  // Starts the session once for the process (each scene load asks again): false when it had
  // started already. A new session adapter starts afresh.
  static bool StartAnalyticsSession(const Runtime::Services::AnalyticsSessionConfig& config);

  // The player's analytics switch (preference, 1 = on, default 1).
  static constexpr const char* kAnalyticsOnKey = "isAnalyticsOn";
  // Whether anything may be reported: the switch is on and the process was not started with
  // analytics off. Read at every report, so the switch takes effect at once.
  static bool IsAnalyticsOn();
  // For the whole process, whatever the switch says (the command line's --no-analytics); the
  // stored switch is left as it is.
  static void SetAnalyticsOffForProcess(bool off);
};

// Pumps the current social SDK once per frame, whatever the time scale.
class SdkPumpSystem final : public Runtime::ISystem {
 public:
  void Update(float dt) override;
  // Adds one to `engine` unless it has one already.
  static void EnsureIn(Runtime::Engine& engine);
};

}  // namespace Zentrik::Helpers
