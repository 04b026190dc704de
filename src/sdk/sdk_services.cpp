/*
 * Keeps the process-wide SDK adapters, the session-started flag and the analytics override behind
 * static accessors. Getters create a default adapter on first use, while setters replace it. The
 * pump system drives whichever social adapter is current.
 */
#include "sdk/sdk_services.h"

#include "platform/core/prefs.h"
#include "platform/io/files.h"

namespace Zentrik::Helpers {

namespace {

using Runtime::Services::IAnalyticsSession;
using Runtime::Services::ISocialSdk;

struct Adapters {
  std::shared_ptr<ISocialSdk> social;
  std::shared_ptr<IAnalyticsSession> session;
  bool sessionStarted = false;  // by the current session adapter
};

// A function-local static is built at the first call, so there is no dependence on the order in
// which globals are initialised.
Adapters& Current() {
  static Adapters adapters;
  return adapters;
}

bool& OffForProcess() {
  static bool off = false;
  return off;
}

}  // namespace

void SdkServices::SetSocialSdk(std::shared_ptr<ISocialSdk> sdk) {
  Current().social = std::move(sdk);
}

ISocialSdk& SdkServices::SocialSdk() {
  auto& sdk = Current().social;
  if (!sdk)
    sdk = std::make_shared<Runtime::Services::JsonlSocialSdk>(Runtime::IO::EnsureDataDirectory());
  // The reference does not keep the adapter alive; a caller that may see it replaced should hold
  // the shared pointer from SocialSdkIfAny.
  return *sdk;
}

std::shared_ptr<ISocialSdk> SdkServices::SocialSdkIfAny() { return Current().social; }

void SdkServices::SetAnalyticsSession(std::shared_ptr<IAnalyticsSession> session) {
  Current().session = std::move(session);
  Current().sessionStarted = false;
}

bool SdkServices::StartAnalyticsSession(const Runtime::Services::AnalyticsSessionConfig& config) {
  if (Current().sessionStarted) return false;
  AnalyticsSession().Start(config);
  // Set only after Start returns, so a start that throws can be tried again by the next scene.
  Current().sessionStarted = true;
  return true;
}

IAnalyticsSession& SdkServices::AnalyticsSession() {
  auto& session = Current().session;
  if (!session)
    session = std::make_shared<Runtime::Services::JsonlAnalyticsSession>(
        Runtime::IO::EnsureDataDirectory());
  return *session;
}

bool SdkServices::IsAnalyticsOn() {
  // On only at 1, as the pause menu reads it: a hand-edited 2 shows "Analytics: Off" there and
  // must not report.
  return !OffForProcess() && Runtime::Preferences::GetInt(kAnalyticsOnKey, 1) == 1;
}

void SdkServices::SetAnalyticsOffForProcess(bool off) { OffForProcess() = off; }

void SdkPumpSystem::Update(float /*dt*/) {
  // Held for the whole pump: a completion callback may replace the adapter.
  if (auto sdk = SdkServices::SocialSdkIfAny()) sdk->Pump();
}

// FacebookStart calls this on each Awake; without the lookup, every scene load would add another
// pump and the SDK would be pumped several times a frame.
void SdkPumpSystem::EnsureIn(Runtime::Engine& engine) {
  if (!engine.GetSystem<SdkPumpSystem>()) engine.AddSystem(std::make_shared<SdkPumpSystem>());
}

}  // namespace Zentrik::Helpers
