#pragma once
// The runtime's log: information, warning, error and exception channels, written to every
// attached sink. The console sink is on by default; tests attach a CaptureSink.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Runtime {

class Object;

enum class LogChannel { Info, Warning, Error, Exception };

struct LogEntry {
  LogChannel channel;
  std::string message;
  std::string context;  // name of the scene object passed with the line, if any
};

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

class Log {
 public:
  static void Info(std::string_view message, const Object* context = nullptr);
  static void Warning(std::string_view message, const Object* context = nullptr);
  static void Error(std::string_view message, const Object* context = nullptr);
  // The exception's type and message on the exception channel.
  static void Exception(const std::exception& e);
  static void Exception(std::exception_ptr e);

  static void AddSink(std::shared_ptr<ILogSink> sink);
  static void RemoveSink(const std::shared_ptr<ILogSink>& sink);
  // The console sink writes every channel to stderr.
  static void SetConsoleEnabled(bool enabled);
  static bool ConsoleEnabled();
  // "TypeName: message" of an exception, as written to the exception channel.
  static std::string Describe(const std::exception& e);

 private:
  static void Write(LogChannel channel, std::string_view message, const Object* context);
};

// Runs f; what it throws goes to the exception channel instead of up the stack, so one failing
// callback never stops the ones after it.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Exception(std::current_exception());
  }
}

// Keeps every entry; for tests.
class CaptureSink : public ILogSink {
 public:
  void Write(const LogEntry& entry) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<LogEntry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Messages(LogChannel channel) const;
  bool Contains(LogChannel channel, std::string_view text) const;
  std::size_t Count(LogChannel channel, std::string_view text) const;
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Attaches a CaptureSink for the lifetime of the guard and silences the console meanwhile.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
  bool consoleWas_;
};

}  // namespace Runtime
