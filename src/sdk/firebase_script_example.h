#pragma once
// Default values of a remote configuration. Nothing fetches one yet: the fetch step does nothing
// and Available / Fetched stay false until a service is wired in.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/game_object.h"

namespace Zentrik::Helpers {

class FirebaseScriptEXAMPLE : public Runtime::Component {
  RUNTIME_TYPE(FirebaseScriptEXAMPLE, "Zentrik.Helpers.FirebaseScriptEXAMPLE")
 public:
  using ConfigValue = std::variant<std::string, float>;

  static inline bool Available = false;
  static inline bool Fetched = false;

  // In the order they were made.
  std::vector<std::pair<std::string, ConfigValue>> configDefaults;

  // What a finished fetch reports.
  struct FetchResult {
    bool IsCanceled = false;
    bool IsCompleted = false;
    bool IsFaulted = false;
  };

  FirebaseScriptEXAMPLE();

  void Start() override {}
  bool WantsUpdates() const override { return false; }
  void FetchRemoteConfig() {}
  // Completion step of a fetch: logs the three flags, then marks the configuration fetched.
  void FetchComplete(const FetchResult& task);
};

}  // namespace Zentrik::Helpers
