/*
 * Holds typed default settings and records the outcome of a fetch in the log and a flag.
 */
#include "sdk/firebase_script_example.h"

#include "platform/core/log.h"

namespace Zentrik::Helpers {

namespace {
const char* BoolText(bool b) { return b ? "True" : "False"; }
}  // namespace

FirebaseScriptEXAMPLE::FirebaseScriptEXAMPLE()
    : configDefaults{{"test_value", std::string("default test value")},
                     {"money_animation_speed", 1.0f}} {}

void FirebaseScriptEXAMPLE::FetchComplete(const FetchResult& task) {
  Runtime::Log::Info(std::string("Task IsCanceled: ") + BoolText(task.IsCanceled));
  Runtime::Log::Info(std::string("Task IsCompleted: ") + BoolText(task.IsCompleted));
  Runtime::Log::Info(std::string("Task IsFaulted: ") + BoolText(task.IsFaulted));
  // Static, so the mark holds for every instance in the process, not just this one.
  Fetched = true;
}

}  // namespace Zentrik::Helpers
