/*
 * Puts the scene and tag in front of each message and hands the line to the runtime log. While the
 * scene prefix is on, every written line asks the engine for the active scene again, so the prefix
 * follows scene changes. The const char* overloads turn null into empty text before they delegate.
 */
#include "framework/common/zentrik_logger.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace Zentrik::Common {

ZentrikLogger::ZentrikLogger(const char* tag, bool showCurrentScene)
    : ZentrikLogger(std::string(tag ? tag : ""), showCurrentScene) {}

ZentrikLogger::ZentrikLogger(std::string tag, bool showCurrentScene)
    : mainTag_(std::move(tag)), showCurrentScene_(showCurrentScene) {
  // Read even without the prefix, so a later switch of the flag has a name at hand.
  TryReadSceneName(currentSceneName_);
}

void ZentrikLogger::SetTag(const char* tag) { mainTag_ = tag ? tag : ""; }

bool ZentrikLogger::TryReadSceneName(std::string& out) {
  try {
    Runtime::Engine* engine = Runtime::Engine::CurrentOrNull();
    if (!engine) return false;
    // Assigned only once the query has returned, so a throw leaves the caller's name untouched.
    out = engine->ActiveSceneName();
    return true;
  } catch (...) {
    // Scene queries are refused at some moments (no scene loaded yet); keep the last name.
    return false;
  }
}

std::string ZentrikLogger::SceneName() {
  if (!showCurrentScene_) return {};
  // The outcome is ignored on purpose: after a failure the cached name stands, "unknown" until a
  // first read succeeds.
  TryReadSceneName(currentSceneName_);
  return "[" + currentSceneName_ + "]-";
}

// Tag "UI" in scene "Main" gives "[Main]-[UI] : text"; with the scene prefix off, the line starts
// at "[UI]".
std::string ZentrikLogger::Format(std::string_view message) {
  return fmt::format("{0}[{1}] : {2}", SceneName(), mainTag_, message);
}

void ZentrikLogger::LogDebug(std::string_view message, const Runtime::Object* context) {
  if (!Enabled) return;
  Runtime::Log::Info(Format(message), context);
}

void ZentrikLogger::LogDebug(const char* message, const Runtime::Object* context) {
  LogDebug(std::string_view(message ? message : ""), context);
}

void ZentrikLogger::LogError(std::string_view message) {
  if (!Enabled) return;
  Runtime::Log::Error(Format(message));
}

void ZentrikLogger::LogError(const char* message) {
  LogError(std::string_view(message ? message : ""));
}

void ZentrikLogger::LogException(const std::exception& exception) {
  Runtime::Log::Error(SceneName() + "[" + mainTag_ + "] : " + exception.what());
  Runtime::Log::Exception(exception);
}

}  // namespace Zentrik::Common
