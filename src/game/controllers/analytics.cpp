/*
 * Builds the parameters of the level events and delivers events to two SDKs. The level methods go
 * through LevelParams and the OnEvent overload with parameters, which stops when analytics is off,
 * echoes the event if LogEvents is set, then reports and flushes it before handing it to the
 * social SDK. The analytics SDK is held in a function-local static here, the social one by
 * SdkServices. Exceptions thrown while sending end in ReportFailure.
 */
#include "game/controllers/analytics.h"

#include <fmt/format.h>
#include <cstdio>

#include "framework/common/zentrik_logger.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/io/files.h"
#include "sdk/sdk_services.h"

namespace Brovana::Controllers {

namespace {

using Runtime::Services::IAnalyticsSdk;
using Runtime::Services::ISocialSdk;
using Runtime::Services::Params;

// The social SDK is the process's one adapter, shared with its start-up component.
std::shared_ptr<IAnalyticsSdk>& CurrentAnalytics() {
  // Built on first use and returned by reference, so SetSdks and AnalyticsSdk can both replace the
  // pointer in place.
  static std::shared_ptr<IAnalyticsSdk> sdk;
  return sdk;
}

Zentrik::Common::ZentrikLogger& Logger() {
  static Zentrik::Common::ZentrikLogger logger("Analytics", true);
  return logger;
}

}  // namespace

void Analytics::SetSdks(std::shared_ptr<IAnalyticsSdk> analytics,
                        std::shared_ptr<ISocialSdk> social) {
  CurrentAnalytics() = std::move(analytics);
  Zentrik::Helpers::SdkServices::SetSocialSdk(std::move(social));
}

IAnalyticsSdk& Analytics::AnalyticsSdk() {
  auto& sdk = CurrentAnalytics();
  // Empty before the first event and after SetSdks with a null pointer. If building the default
  // throws, the pointer stays empty and the next event tries again.
  if (!sdk)
    sdk = std::make_shared<Runtime::Services::JsonlAnalytics>(Runtime::IO::EnsureDataDirectory());
  return *sdk;
}

ISocialSdk& Analytics::SocialSdk() { return Zentrik::Helpers::SdkServices::SocialSdk(); }

// CurrentLevel counts from zero, unlike the reported count: with LevelNumber 2 and CurrentLevel 4
// this gives level_number 2, level_name "level_2" and level_count 5.
Params Analytics::LevelParams(const Data::SessionData& sessionData) {
  return {{"level_number", sessionData.LevelNumber},
          {"level_name", fmt::format("level_{0}", sessionData.LevelNumber)},
          {"level_count", sessionData.CurrentLevel + 1},
          {"level_loop", sessionData.LevelLoop}};
}

void Analytics::SendLevelStart(const Data::SessionData& sessionData) {
  // Just the last counter is remembered, so starting 3, 4 and then 3 again reports three starts.
  // The -1 stands for nothing stored yet.
  if (Runtime::Preferences::GetInt(kCashStartedLevel, -1) == sessionData.CurrentLevel) return;
  // Saved before the event goes out, so a start whose sending fails is not repeated on the next
  // load.
  Runtime::Preferences::SetInt(kCashStartedLevel, sessionData.CurrentLevel);
  Runtime::Preferences::Save();
  OnEvent("level_start", LevelParams(sessionData));
}

void Analytics::SendLevelFinish(const Data::SessionData& sessionData, bool result) {
  Params params = LevelParams(sessionData);
  params.emplace_back("result", std::string(result ? "win" : "lose"));
  OnEvent("level_finish", params);
}

void Analytics::SendLevelSkip(const Data::SessionData& sessionData) {
  Params params = LevelParams(sessionData);
  params.emplace_back("result", std::string("skip"));
  OnEvent("level_finish", params);
}

void Analytics::OnEvent(const std::string& eventName, const Params& parameters) {
  if (!Zentrik::Helpers::SdkServices::IsAnalyticsOn()) return;
  if (LogEvents) {
    std::string echo = fmt::format("{}sendEvent : {}\n", kEchoPrefix, eventName);
    for (const auto& [key, value] : parameters)
      echo += fmt::format("  {} : {}\n", key, Runtime::Services::ParamText(value));
    Logger().LogDebug(echo);
  }
  // One try block covers both SDKs: a throw from the first ends the delivery of this event.
  try {
    AnalyticsSdk().ReportEvent(eventName, parameters);
    AnalyticsSdk().Flush();
    SocialSdk().LogAppEvent(eventName, std::nullopt, &parameters);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

void Analytics::OnEvent(const std::string& eventName) {
  if (!Zentrik::Helpers::SdkServices::IsAnalyticsOn()) return;
  try {
    AnalyticsSdk().ReportEvent(eventName);
    AnalyticsSdk().Flush();
    SocialSdk().LogAppEvent(eventName, std::nullopt, nullptr);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// For a repeated key the last value wins, and the map orders entries by key, not by position in
// the list.
std::map<std::string, std::string> Analytics::ToStringMap(const Params& parameters) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : parameters) out[key] = Runtime::Services::ParamText(value);
  return out;
}

void Analytics::ReportFailure(const std::exception& e) {
  // One line on standard error (standard output is for what callers parse); C++ exceptions
  // carry no stack, so type and message it is.
  std::string line = Runtime::Log::Describe(e);
  // Each line break character becomes one space, so "a\r\nb" prints as a and b with two spaces
  // between.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace Brovana::Controllers
