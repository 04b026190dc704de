#pragma once
// Adapters for the outside services the game reports to: an analytics SDK (events with
// parameters), a social SDK (initialise, app activations, app events) and a second analytics
// SDK that only starts a session with an API key.
//
// The game ships with file-backed stand-ins (Jsonl*) that append one JSON line per event to
// analytics.jsonl in a folder the caller chooses; tests use the Recording* ones. Every call
// happens on the main thread. Failures throw; callers guard the calls so that game flow never
// stops on analytics.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Runtime::Services {

// A parameter value: a 32-bit integer or a text.
using ParamValue = std::variant<int, std::string>;
// Parameters in the order they were added; that order is kept everywhere they go. A repeated
// key keeps its first position in the JSON line and takes the last value.
using Params = std::vector<std::pair<std::string, ParamValue>>;

// Decimal for integers, the text itself for texts.
std::string ParamText(const ParamValue& value);

// File name of the event log of the Jsonl* adapters.
inline constexpr std::string_view kAnalyticsFileName = "analytics.jsonl";

// Source of the "time" field; the system clock unless a test pins it.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "2024-05-01T12:34:56.789Z"
std::string Iso8601Utc(std::chrono::system_clock::time_point t);

// ---- analytics SDK --------------------------------------------------------------------------

class IAnalyticsSdk {
 public:
  virtual ~IAnalyticsSdk() = default;
  virtual void ReportEvent(const std::string& name) = 0;
  virtual void ReportEvent(const std::string& name, const Params& params) = 0;
  // Sends the buffered events now.
  virtual void Flush() = 0;
};

// Writes {"sdk":"analytics","event":...,"parameters":{...},"time":...} per event. Nothing is
// buffered, so Flush has nothing to do. The folder must exist.
class JsonlAnalytics final : public IAnalyticsSdk {
 public:
  explicit JsonlAnalytics(std::filesystem::path directory, WallClock clock = {});
  void ReportEvent(const std::string& name) override;
  void ReportEvent(const std::string& name, const Params& params) override;
  void Flush() override {}
  const std::filesystem::path& FilePath() const { return file_; }

 private:
  std::filesystem::path file_;
  WallClock clock_;
};

// Shared by the recording adapters so a test can check the order of calls across SDKs.
// Entries: "analytics.report:<name>", "analytics.flush", "social.log:<name>",
// "social.activate", "social.initialize".
using CallJournal = std::shared_ptr<std::vector<std::string>>;

class RecordingAnalytics final : public IAnalyticsSdk {
 public:
  struct Event {
    std::string name;
    std::optional<Params> params;  // none for the parameterless report
  };

  void ReportEvent(const std::string& name) override;
  void ReportEvent(const std::string& name, const Params& params) override;
  void Flush() override;

  const std::vector<Event>& Events() const { return events_; }
  int FlushCount() const { return flushes_; }
  // While set, ReportEvent and Flush throw std::runtime_error before recording anything.
  void SetThrows(bool throws) { throws_ = throws; }
  void SetJournal(CallJournal journal) { journal_ = std::move(journal); }

 private:
  std::vector<Event> events_;
  int flushes_ = 0;
  bool throws_ = false;
  CallJournal journal_;
};

// ---- social SDK -----------------------------------------------------------------------------

class ISocialSdk {
 public:
  virtual ~ISocialSdk() = default;
  virtual bool IsInitialized() const = 0;
  // Starts initialising; the completion callback runs on a later Pump (it is required).
  // `onVisibilityChanged` (may be empty) hears false while the SDK's own screen covers the
  // game and true when the game shows again.
  virtual void Initialize(std::function<void()> onInitComplete,
                          std::function<void(bool isGameShown)> onVisibilityChanged = {}) = 0;
  virtual void ActivateApp() = 0;
  // `params` may be null: an event without parameters.
  virtual void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                           const Params* params) = 0;
  virtual void ShowOwnScreen() = 0;
  virtual void HideOwnScreen() = 0;
  // Called once per frame by the runtime; finishes pending initialisations.
  virtual void Pump() = 0;
};

// The SDK's life cycle without its reporting: an Initialize completes on the next Pump
// (succeeding unless SetInitFails), each completion callback runs exactly once, and a new
// visibility callback replaces the previous one (an empty one keeps it). Initialising an
// initialised SDK only queues another completion.
class SocialSdkBase : public ISocialSdk {
 public:
  bool IsInitialized() const override { return initialized_; }
  void Initialize(std::function<void()> onInitComplete,
                  std::function<void(bool isGameShown)> onVisibilityChanged = {}) override;
  void ActivateApp() override;
  void ShowOwnScreen() override;
  void HideOwnScreen() override;
  void Pump() override;

  // While set, pending initialisations complete without success (callbacks still run).
  void SetInitFails(bool fails) { initFails_ = fails; }
  int ActivationCount() const { return activations_; }
  int InitializeCount() const { return initializeCalls_; }
  bool IsInitializePending() const { return !pending_.empty(); }
  void SetJournal(CallJournal journal) { journal_ = std::move(journal); }

 protected:
  void Journal(std::string entry);

 private:
  bool initialized_ = false;
  bool initFails_ = false;
  int activations_ = 0;
  int initializeCalls_ = 0;
  std::vector<std::function<void()>> pending_;
  std::function<void(bool)> visibility_;
  CallJournal journal_;
};

// Writes {"sdk":"social","event":...,"parameters":{...},"time":...} per app event, with
// "value_to_sum" after "parameters" when one is given; an event without parameters has an
// empty object. Activations are counted, not written. The folder must exist.
class JsonlSocialSdk final : public SocialSdkBase {
 public:
  explicit JsonlSocialSdk(std::filesystem::path directory, WallClock clock = {});
  void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                   const Params* params) override;
  const std::filesystem::path& FilePath() const { return file_; }

 private:
  std::filesystem::path file_;
  WallClock clock_;
};

class RecordingSocialSdk final : public SocialSdkBase {
 public:
  struct AppEvent {
    std::string name;
    std::optional<float> valueToSum;
    std::optional<Params> params;  // none when called with null
  };

  void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                   const Params* params) override;
  const std::vector<AppEvent>& AppEvents() const { return events_; }
  // While set, LogAppEvent throws std::runtime_error before recording anything.
  void SetThrows(bool throws) { throws_ = throws; }

 private:
  std::vector<AppEvent> events_;
  bool throws_ = false;
};

// ---- analytics session (second analytics SDK) -----------------------------------------------

enum class AnalyticsLogLevel { Verbose, Debug, Info, Warning, Error, Assert };

struct AnalyticsSessionConfig {
  bool crashReporting = false;
  bool logging = false;
  AnalyticsLogLevel logLevel = AnalyticsLogLevel::Info;
  std::string apiKey;  // secret: adapters never write it anywhere in the clear
};

class IAnalyticsSession {
 public:
  virtual ~IAnalyticsSession() = default;
  virtual void Start(const AnalyticsSessionConfig& config) = 0;
};

// Lower-case name of a level ("verbose", "warning", ...).
std::string_view LogLevelName(AnalyticsLogLevel level);

// Fingerprint of an API key, for comparing in memory without keeping the key. Not a
// cryptographic hash, so it is never written out either.
std::uint64_t ApiKeyFingerprint(std::string_view key);

// Writes {"sdk":"analytics_session","event":"session_start","parameters":{"crash_reporting":
// 0|1,"logging":0|1,"log_level":...,"api_key":"<redacted>"|""},"time":...}. The folder must exist.
class JsonlAnalyticsSession final : public IAnalyticsSession {
 public:
  explicit JsonlAnalyticsSession(std::filesystem::path directory, WallClock clock = {});
  void Start(const AnalyticsSessionConfig& config) override;
  const std::filesystem::path& FilePath() const { return file_; }

 private:
  std::filesystem::path file_;
  WallClock clock_;
};

// Records each start with the key's fingerprint only.
class RecordingAnalyticsSession final : public IAnalyticsSession {
 public:
  struct StartRecord {
    bool crashReporting;
    bool logging;
    AnalyticsLogLevel logLevel;
    std::uint64_t keyFingerprint;
    bool keyEmpty;
  };

  void Start(const AnalyticsSessionConfig& config) override;
  const std::vector<StartRecord>& Starts() const { return starts_; }
  // True when the last start used exactly `key`.
  bool LastStartUsedKey(std::string_view key) const;

 private:
  std::vector<StartRecord> starts_;
};

}  // namespace Runtime::Services
