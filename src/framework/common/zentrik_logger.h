#pragma once
// The library's tagged logger: every line reads "[Scene]-[Tag] : message".
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace Runtime {
class Object;
}

namespace Zentrik::Common {

class ZentrikLogger {
 public:
  // Gates LogDebug and LogError; LogException always writes.
  bool Enabled = true;

  // A null tag prints as empty text. The scene name is read once here, failures swallowed.
  explicit ZentrikLogger(const char* tag, bool showCurrentScene = true);
  explicit ZentrikLogger(std::string tag, bool showCurrentScene = true);

  void SetTag(const char* tag);
  void SetTag(std::string tag) { mainTag_ = std::move(tag); }
  const std::string& Tag() const { return mainTag_; }

  void LogDebug(std::string_view message, const Runtime::Object* context = nullptr);
  void LogDebug(const char* message, const Runtime::Object* context = nullptr);
  void LogDebug(const std::string& message, const Runtime::Object* context = nullptr) {
    LogDebug(std::string_view(message), context);
  }
  // Any other value is written in its fmt text form.
  template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view> &&
           !std::is_convertible_v<const T&, const char*>) void LogDebug(const T& message,
                                                                        const Runtime::Object*
                                                                            context = nullptr) {
    if (Enabled) LogDebug(std::string_view(fmt::to_string(message)), context);
  }

  void LogError(std::string_view message);
  void LogError(const char* message);
  void LogError(const std::string& message) { LogError(std::string_view(message)); }
  template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view> &&
           !std::is_convertible_v<const T&, const char*>) void LogError(const T& message) {
    if (Enabled) LogError(std::string_view(fmt::to_string(message)));
  }

  // The decorated message on the error channel, then the exception on the exception channel.
  void LogException(const std::exception& exception);

 private:
  std::string SceneName();
  std::string Format(std::string_view message);
  static bool TryReadSceneName(std::string& out);

  std::string mainTag_;
  bool showCurrentScene_;
  std::string currentSceneName_ = "unknown";
};

}  // namespace Zentrik::Common
