/*
 * Sends each log line to stderr, when the console is on, and to the attached sinks. The public
 * calls all end in Log::Write, which builds one entry, copies the shared state under its mutex and
 * delivers after releasing it. CaptureSink answers queries on stored entries under its own mutex,
 * and ScopedLogCapture swaps the console for such a sink during its lifetime.
 */
#include "platform/core/log.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "platform/core/object.h"

namespace Runtime {

namespace {
struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<ILogSink>> sinks;
  bool console = true;
};
LogState& State() {
  static LogState s;
  return s;
}

// The ABI call returns a malloc'd buffer, hence std::free as the deleter. If demangling fails, the
// raw name is used.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}
}  // namespace

void Log::Info(std::string_view message, const Object* context) {
  Write(LogChannel::Info, message, context);
}
void Log::Warning(std::string_view message, const Object* context) {
  Write(LogChannel::Warning, message, context);
}
void Log::Error(std::string_view message, const Object* context) {
  Write(LogChannel::Error, message, context);
}

std::string Log::Describe(const std::exception& e) {
  // typeid on a reference to a polymorphic class gives the thrown object's dynamic type, not
  // std::exception.
  return Demangle(typeid(e).name()) + ": " + e.what();
}

void Log::Exception(const std::exception& e) { Write(LogChannel::Exception, Describe(e), nullptr); }

void Log::Exception(std::exception_ptr e) {
  try {
    // Rethrowing is the way to reach the exception behind the pointer. A null pointer logs
    // nothing.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    Exception(ex);
  } catch (...) {
    Write(LogChannel::Exception, "unknown exception", nullptr);
  }
}

void Log::AddSink(std::shared_ptr<ILogSink> sink) {
  std::lock_guard lock(State().mutex);
  State().sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<ILogSink>& sink) {
  std::lock_guard lock(State().mutex);
  auto& s = State().sinks;
  // Drops every entry equal to sink, so one added twice goes completely; an unknown sink changes
  // nothing.
  s.erase(std::remove(s.begin(), s.end(), sink), s.end());
}

void Log::SetConsoleEnabled(bool enabled) {
  std::lock_guard lock(State().mutex);
  State().console = enabled;
}

bool Log::ConsoleEnabled() {
  std::lock_guard lock(State().mutex);
  return State().console;
}

void Log::Write(LogChannel channel, std::string_view message, const Object* context) {
  LogEntry entry{channel, std::string(message), context ? context->GetName() : std::string()};
  std::vector<std::shared_ptr<ILogSink>> sinks;
  bool console;
  {
    // Sinks are called from a copy, outside the lock: the mutex is not recursive, so a sink that
    // logs or detaches itself would otherwise deadlock. The copied pointers also keep a sink alive
    // if it is removed meanwhile.
    std::lock_guard lock(State().mutex);
    sinks = State().sinks;
    console = State().console;
  }
  if (console) {
    // Indexed by the channel's numeric value, so the order must match LogChannel.
    static const char* const kPrefix[] = {"", "warning: ", "error: ", "exception: "};
    // Standard output belongs to what callers parse (level lines, run summaries).
    std::fprintf(stderr, "%s%s\n", kPrefix[static_cast<int>(channel)], entry.message.c_str());
  }
  for (auto& s : sinks) s->Write(entry);
}

std::vector<std::string> CaptureSink::Messages(LogChannel channel) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.channel == channel) out.push_back(e.message);
  return out;
}

bool CaptureSink::Contains(LogChannel channel, std::string_view text) const {
  // Takes no lock here, since Count locks the same non-recursive mutex.
  return Count(channel, text) > 0;
}

std::size_t CaptureSink::Count(LogChannel channel, std::string_view text) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : entries_)
    if (e.channel == channel && e.message.find(text) != std::string::npos) ++n;
  return n;
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureSink>()) {
  consoleWas_ = Log::ConsoleEnabled();
  Log::SetConsoleEnabled(false);
  Log::AddSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
  // Restoring the earlier console setting lets guards nest, provided they end in reverse order.
  Log::RemoveSink(sink_);
  Log::SetConsoleEnabled(consoleWas_);
}

}  // namespace Runtime
