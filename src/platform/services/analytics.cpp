/*
 * Turns reported events into JSON lines or in-memory records, and runs the life cycle of the
 * social SDK. The file-backed adapters build their lines through AppendEventLine and differ in the
 * sdk tag and fields they pass; the recording ones store what they receive, with the API key
 * reduced to a fingerprint. Social initialisation takes two steps: Initialize queues a completion
 * callback, and a later Pump updates the state and runs it.
 */
#include "platform/services/analytics.h"

#include <ctime>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/io/files.h"

namespace Runtime::Services {
namespace {

using Json = nlohmann::ordered_json;

// An empty clock selects the system clock, so adapters built with the default argument need no
// special case.
std::chrono::system_clock::time_point Now(const WallClock& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}

Json ParamsObject(const Params* params) {
  // Starts as an explicit object because a default Json value is null. Null and empty Params
  // therefore both come out as {}.
  Json obj = Json::object();
  if (params == nullptr) return obj;
  for (const auto& [key, value] : *params) {
    // Captured by name: clang 14 cannot capture a structured binding.
    std::visit([&obj, &name = key](const auto& v) { obj[name] = v; }, value);
  }
  return obj;
}

// One line per event; invalid UTF-8 in names or texts is replaced rather than losing the event.
void AppendEventLine(const std::filesystem::path& file, std::string_view sdk,
                     const std::string& name, Json parameters, std::optional<float> valueToSum,
                     const WallClock& clock) {
  // ordered_json keeps insertion order, so the order of these assignments is the field order in
  // the file.
  Json line = Json::object();
  line["sdk"] = sdk;
  line["event"] = name;
  line["parameters"] = std::move(parameters);
  // Without a value the key is left out altogether, not written as null.
  if (valueToSum) line["value_to_sum"] = *valueToSum;
  line["time"] = Iso8601Utc(Now(clock));
  // Indent -1 selects the compact form and line breaks inside texts are escaped, so the added
  // newline is the only one and an event stays on one line.
  IO::AppendToFile(file, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

std::string ParamText(const ParamValue& value) {
  if (const int* i = std::get_if<int>(&value)) return std::to_string(*i);
  return std::get<std::string>(value);
}

std::string Iso8601Utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so the milliseconds stay in 0..999 before 1970 too: -0.25
  // s splits into second -1 and 750 ms, not 0 and -250.
  const auto secs = floor<seconds>(t);
  const auto millis = duration_cast<milliseconds>(t - secs).count();
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  if (::gmtime_r(&tt, &tm) == nullptr) throw std::out_of_range("time outside the calendar");
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 4 print as 2024-05.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// ---- analytics SDK --------------------------------------------------------------------------

JsonlAnalytics::JsonlAnalytics(std::filesystem::path directory, WallClock clock)
    : file_(std::move(directory) / kAnalyticsFileName), clock_(std::move(clock)) {}

void JsonlAnalytics::ReportEvent(const std::string& name) {
  // Passes an empty object, so this overload writes the same fields as a call with an empty
  // parameter list.
  AppendEventLine(file_, "analytics", name, Json::object(), std::nullopt, clock_);
}

void JsonlAnalytics::ReportEvent(const std::string& name, const Params& params) {
  AppendEventLine(file_, "analytics", name, ParamsObject(&params), std::nullopt, clock_);
}

void RecordingAnalytics::ReportEvent(const std::string& name) {
  if (throws_) throw std::runtime_error("recording analytics: report failed");
  events_.push_back({name, std::nullopt});
  if (journal_) journal_->push_back("analytics.report:" + name);
}

void RecordingAnalytics::ReportEvent(const std::string& name, const Params& params) {
  if (throws_) throw std::runtime_error("recording analytics: report failed");
  events_.push_back({name, params});
  if (journal_) journal_->push_back("analytics.report:" + name);
}

void RecordingAnalytics::Flush() {
  if (throws_) throw std::runtime_error("recording analytics: flush failed");
  ++flushes_;
  if (journal_) journal_->push_back("analytics.flush");
}

// ---- social SDK -----------------------------------------------------------------------------

void SocialSdkBase::Journal(std::string entry) {
  if (journal_) journal_->push_back(std::move(entry));
}

void SocialSdkBase::Initialize(std::function<void()> onInitComplete,
                               std::function<void(bool)> onVisibilityChanged) {
  // Checked first, so a refused call changes no count and replaces no callback. An empty function
  // would otherwise throw only later, when Pump called it.
  if (!onInitComplete) throw std::invalid_argument("Initialize needs a completion callback");
  ++initializeCalls_;
  if (onVisibilityChanged) visibility_ = std::move(onVisibilityChanged);
  pending_.push_back(std::move(onInitComplete));
  Journal("social.initialize");
}

void SocialSdkBase::ActivateApp() {
  ++activations_;
  Journal("social.activate");
}

void SocialSdkBase::ShowOwnScreen() {
  // A copy: the callback may initialise again and replace the stored one.
  if (auto cb = visibility_) cb(false);
}

void SocialSdkBase::HideOwnScreen() {
  // Takes a copy for the same reason as ShowOwnScreen; with no callback stored the call does
  // nothing.
  if (auto cb = visibility_) cb(true);
}

void SocialSdkBase::Pump() {
  if (pending_.empty()) return;
  // Callbacks may call Initialize again; those wait for the following Pump.
  std::vector<std::function<void()>> ready;
  ready.swap(pending_);
  // Set before the callbacks run, so they already see IsInitialized() return true. Nothing sets it
  // back: a later initialisation that fails leaves an initialised SDK initialised.
  if (!initFails_) initialized_ = true;
  // If the second of three callbacks throws, the first two are spent, the third returns to the
  // front of pending_, and the exception reaches Pump's caller.
  for (std::size_t i = 0; i < ready.size(); ++i) {
    try {
      ready[i]();
    } catch (...) {
      // Keep the callbacks not yet run for the next Pump, ahead of newer ones.
      pending_.insert(pending_.begin(), std::make_move_iterator(ready.begin() + i + 1),
                      std::make_move_iterator(ready.end()));
      throw;
    }
  }
}

JsonlSocialSdk::JsonlSocialSdk(std::filesystem::path directory, WallClock clock)
    : file_(std::move(directory) / kAnalyticsFileName), clock_(std::move(clock)) {}

void JsonlSocialSdk::LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                                 const Params* params) {
  AppendEventLine(file_, "social", name, ParamsObject(params), valueToSum, clock_);
}

void RecordingSocialSdk::LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                                     const Params* params) {
  if (throws_) throw std::runtime_error("recording social SDK: log failed");
  // Copies the parameters, as the caller's pointer need not stay valid after the call. Null is
  // stored as no value, which keeps it distinct from an empty list.
  events_.push_back(
      {name, valueToSum, params != nullptr ? std::optional<Params>(*params) : std::nullopt});
  Journal("social.log:" + name);
}

// ---- analytics session ----------------------------------------------------------------------

std::string_view LogLevelName(AnalyticsLogLevel level) {
  switch (level) {
    case AnalyticsLogLevel::Verbose:
      return "verbose";
    case AnalyticsLogLevel::Debug:
      return "debug";
    case AnalyticsLogLevel::Info:
      return "info";
    case AnalyticsLogLevel::Warning:
      return "warning";
    case AnalyticsLogLevel::Error:
      return "error";
    case AnalyticsLogLevel::Assert:
      return "assert";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  throw std::invalid_argument("unknown analytics log level");
}

// Mixes in each byte by XOR and then multiplies, wrapping modulo 2^64, so the order of the bytes
// counts. An empty key returns the starting constant. Reading bytes as unsigned char keeps those
// above 127 from being sign-extended where char is signed.
std::uint64_t ApiKeyFingerprint(std::string_view key) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

JsonlAnalyticsSession::JsonlAnalyticsSession(std::filesystem::path directory, WallClock clock)
    : file_(std::move(directory) / kAnalyticsFileName), clock_(std::move(clock)) {}

void JsonlAnalyticsSession::Start(const AnalyticsSessionConfig& config) {
  Json parameters = Json::object();
  parameters["crash_reporting"] = config.crashReporting ? 1 : 0;
  parameters["logging"] = config.logging ? 1 : 0;
  parameters["log_level"] = LogLevelName(config.logLevel);
  // Only whether a key was given reaches the log; the key itself must not be put into this object,
  // since all of it is written to disk.
  parameters["api_key"] = config.apiKey.empty() ? "" : "<redacted>";
  AppendEventLine(file_, "analytics_session", "session_start", std::move(parameters), std::nullopt,
                  clock_);
}

void RecordingAnalyticsSession::Start(const AnalyticsSessionConfig& config) {
  // Emptiness is stored on its own so that a test can check it without computing a fingerprint to
  // compare with.
  starts_.push_back({config.crashReporting, config.logging, config.logLevel,
                     ApiKeyFingerprint(config.apiKey), config.apiKey.empty()});
}

bool RecordingAnalyticsSession::LastStartUsedKey(std::string_view key) const {
  // Looks at the latest start only. The empty check must come first because back() on an empty
  // vector is undefined.
  return !starts_.empty() && starts_.back().keyFingerprint == ApiKeyFingerprint(key);
}

}  // namespace Runtime::Services
