/*
 * Turns a stream of level edits into one current verdict by running the check as a child process
 * that is polled without waiting. Request stores the newest level text. Poll kills a check that
 * this text has overtaken, starts the next one once the edits pause, gathers the child's output
 * through two non-blocking pipes and gives it to ParseProofOutput when the child ends. A child_
 * above zero means a process still has to be reaped. Runs share one scratch file, so there is one
 * child at a time.
 */
#include "editor/verdict.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <sstream>

#include "platform/io/files.h"

extern char** environ;

namespace Brovana::Editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLevelFile = "check.json";

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

std::string WithoutFile(const std::string& line, const std::string& file) {
  // The 2 is the length of ": ", so "a/check.json: won" becomes "won". A line without the prefix
  // comes back whole, and callers can test the start of either form.
  if (StartsWith(line, file + ": ")) return line.substr(file.size() + 2);
  return line;
}

// Leaves -1 behind, so Drain, Poll and Stop may each close the same member without hitting a
// number the process has since reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string Verdict::Summary() const {
  switch (state) {
    case State::Idle:
      return "";
    case State::Checking:
      return "checking...";
    case State::Stopped:
      return "not proven in time (the check was stopped)";
    case State::Done:
      break;
  }
  if (!valid) return problems.empty() ? "not playable" : "not playable: " + problems.front();
  if (!reachable) return "not reachable: " + (problems.empty() ? line : problems.front());
  if (!proven) return "reachable, not proven: " + line;
  std::string out = "reachable, proven";
  // Cuts up to the next comma: "difficulty 7.3, naive plan lost" gives "difficulty 7.3". With no
  // later comma, find returns npos and substr stops at the end of the line.
  if (const auto at = line.find("difficulty "); at != std::string::npos)
    out += ", " + line.substr(at, line.find(',', at) - at);
  if (naivePlayed) out += naiveLost ? ", naive plan loses" : ", naive plan wins (too easy?)";
  return out;
}

Verdict ParseProofOutput(const std::string& file, int status, const std::string& out,
                         const std::string& err) {
  Verdict v;
  v.state = Verdict::State::Done;
  std::istringstream outLines(out), errLines(err);
  for (std::string l; std::getline(outLines, l);)
    if (!l.empty()) v.line = WithoutFile(l, file);
  for (std::string l; std::getline(errLines, l);)
    if (!l.empty()) v.problems.push_back(WithoutFile(l, file));
  v.valid = !v.line.empty() && !StartsWith(v.line, "not played");
  if (v.line.empty() && v.problems.empty())
    v.problems.push_back(fmt::format("the check ended without a verdict (status {})", status));
  bool unreachable = StartsWith(v.line, "unreachable");
  for (const std::string& p : v.problems)
    unreachable = unreachable || Has(p, "cannot be reached") || Has(p, "off the walkable floor") ||
                  StartsWith(p, "unreachable");
  v.reachable = v.valid && !unreachable;
  // The text alone does not count: a child killed after printing its line has a status of 128 or
  // more and stays unproven.
  v.proven = status == 0 && StartsWith(v.line, "won on plan");
  v.naivePlayed = Has(v.line, "naive plan");
  v.naiveLost = Has(v.line, "naive plan lost");
  return v;
}

VerdictRunner::VerdictRunner(fs::path binary, fs::path assets, fs::path scratch)
    : binary_(std::move(binary)), assets_(std::move(assets)), scratch_(std::move(scratch)) {}

VerdictRunner::~VerdictRunner() { Stop(); }

void VerdictRunner::Request(std::string levelJson, Clock::time_point now) {
  pending_ = std::move(levelJson);
  changedAt_ = now;
  verdict_ = {};
  verdict_.state = Verdict::State::Checking;
}

void VerdictRunner::Stop() {
  if (child_ > 0) {
    // SIGKILL cannot be caught, so the blocking wait is short; it reaps the child, which would
    // otherwise stay a zombie.
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  child_ = -1;
  CloseFd(outFd_);
  CloseFd(errFd_);
  out_.clear();
  err_.clear();
}

void VerdictRunner::Drain() {
  char buffer[4096];
  for (int* fd : {&outFd_, &errFd_}) {
    std::string& into = fd == &outFd_ ? out_ : err_;
    // Empties the pipe until read has nothing waiting (-1) or meets the end (0). Bytes past the
    // cap are still read and dropped, because a full pipe would block the child.
    while (*fd >= 0) {
      const ssize_t n = read(*fd, buffer, sizeof buffer);
      if (n > 0) {
        // A runaway child cannot fill the editor's memory.
        if (into.size() < 256 * 1024) into.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) CloseFd(*fd);
      break;
    }
  }
}

void VerdictRunner::Start() {
  std::error_code ec;
  fs::create_directories(scratch_ / "data", ec);
  const fs::path file = scratch_ / kLevelFile;
  try {
    Runtime::IO::WriteFileAtomic(file, *pending_);
  } catch (const std::exception& e) {
    verdict_ = {};
    verdict_.state = Verdict::State::Done;
    verdict_.problems.push_back(std::string("cannot write the level to check: ") + e.what());
    pending_.reset();
    return;
  }
  pending_.reset();
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string bin = binary_.string(), data = (scratch_ / "data").string(),
                    assets = assets_.string(), level = file.string();
  std::vector<std::string> args = {
      bin, "--data-dir", data, "--assets", assets, "--no-analytics", "validate", "--prove", level};
  // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held these write ends open, read would not report the end of the stream after
  // the child exits.
  close(out[1]), close(err[1]);
  if (rc != 0) {
    close(out[0]), close(err[0]);
    verdict_ = {};
    verdict_.state = Verdict::State::Done;
    verdict_.problems.push_back("cannot start the check: " + bin);
    return;
  }
  child_ = pid;
  outFd_ = out[0], errFd_ = err[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  startedAt_ = Clock::now();
}

bool VerdictRunner::Poll(Clock::time_point now) {
  // pending_ survives Stop, and the debounce then runs from the last edit: at 350 ms, edits at 0
  // and 300 ms give one start, at 650 ms or later.
  if (pending_ && child_ > 0) Stop();  // the level changed under the running check
  if (pending_ && now - changedAt_ >= debounce) Start();
  if (child_ <= 0) return false;
  Drain();
  int status = 0;
  const pid_t done = waitpid(child_, &status, WNOHANG);
  if (done == child_) {
    child_ = -1;
    // Fetches what the child wrote between the first Drain and its exit; the pipe keeps it after
    // the process is gone.
    Drain();
    CloseFd(outFd_);
    CloseFd(errFd_);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    verdict_ = ParseProofOutput((scratch_ / kLevelFile).string(), code, out_, err_);
    out_.clear();
    err_.clear();
    return true;
  }
  if (now - startedAt_ > budget) {
    Stop();
    verdict_ = {};
    verdict_.state = Verdict::State::Stopped;
    return true;
  }
  return false;
}

}  // namespace Brovana::Editor
