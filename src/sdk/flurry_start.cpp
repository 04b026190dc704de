/*
 * Builds the analytics session settings from the scene's key and hands them to the shared
 * services.
 */
#include "sdk/flurry_start.h"

#include "sdk/sdk_services.h"

void FlurryStart::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "KEY_ANDROID", KEY_ANDROID);
  Runtime::Field(v, "KEY_IOS", KEY_IOS);
}

void FlurryStart::Start() {
  // Checked before the start, so a switched-off scene leaves the process's one session still
  // available.
  if (!Zentrik::Helpers::SdkServices::IsAnalyticsOn()) return;
  Runtime::Services::AnalyticsSessionConfig config;
  config.crashReporting = true;
  config.logging = true;
  config.logLevel = Runtime::Services::AnalyticsLogLevel::Verbose;
  config.apiKey = KEY_ANDROID;
  Zentrik::Helpers::SdkServices::StartAnalyticsSession(config);
}
