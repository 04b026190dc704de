#pragma once
// The program under test in its own window on the test display (platform/window/x_display.h),
// driven by real X events (xdotool) and captured as a person sees it (xwd, convert).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

inline bool OnPath(const char* tool) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (std::filesystem::exists(std::string(dir) + "/" + tool)) return true;
  return false;
}

// Runs a command to its end; its standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

class XProgram {
 public:
  XProgram() = default;
  ~XProgram() { Stop(); }
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;

  // Starts `args` (the binary first) with its standard output, and with `quietErrors` its
  // standard error, on /dev/null, and waits up to `wait` for its visible window whose name
  // matches `windowName` (an xdotool pattern). False when it did not start or show one.
  bool Launch(const std::vector<std::string>& args, const std::string& windowName,
              std::chrono::milliseconds wait, bool quietErrors) {
    std::vector<std::string> own = args;
    std::vector<char*> argv;
    for (auto& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // In the sanitizer build the program's exit also unloads the GL driver and leaves D-Bus to
    // the process's end, allocations the leak checker cannot attribute (the headless tests of
    // the same build check our code for leaks); every other sanitizer check stays on.
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).starts_with("ASAN_OPTIONS="))
        asan = std::string(*e) + ":";
      else
        env.emplace_back(*e);
    }
    env.push_back(asan + "detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, own[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (window_.empty() && std::chrono::steady_clock::now() < end) {
      std::string id =
          Shell("xdotool search --onlyvisible --name '" + windowName + "' 2>/dev/null");
      if (!id.empty()) window_ = id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(100ms);
    }
    return !window_.empty();
  }

  // Closes the program as a window manager would (SDL reads SIGTERM as a quit); its exit status.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    window_.clear();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits up to `limit` for the program to end by itself (its window closed); its exit status,
  // or -1 when it still runs (Stop then ends it). A program that has unmapped its window may
  // still be saving: a SIGTERM then would cut that short.
  int WaitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_ = -1;
    window_.clear();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs `xdotool ARGS`; its exit status.
  int Xdo(const std::string& args) const {
    int status = 0;
    Shell("xdotool " + args, &status);
    return status;
  }

  // Writes the window as it is on screen to a PNG file.
  void CaptureTo(const std::string& png) const {
    Shell("xwd -silent -id " + window_ + " | convert xwd:- png:" + png);
  }

  // Captures the window to "<temp>/<prefix>-<pid>-<n>-<name>.png", n counting `shots`, to which
  // the path is added; the path.
  std::string Shoot(const std::string& prefix, const std::string& name,
                    std::vector<std::string>& shots) const {
    const std::string path = (std::filesystem::temp_directory_path() /
                              (prefix + "-" + std::to_string(getpid()) + "-" +
                               std::to_string(shots.size()) + "-" + name + ".png"))
                                 .string();
    CaptureTo(path);
    shots.push_back(path);
    return path;
  }

  const std::string& window() const { return window_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string window_;
};

// Takes captures (`shoot` gives one) until `seen` holds for a readable one or the time is up.
template <class Shoot, class Seen>
bool WaitToSee(Shoot shoot, std::chrono::milliseconds limit, std::chrono::milliseconds every,
               Seen seen) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto capture = shoot();
    if (capture.ok() && seen(capture)) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}

}  // namespace TestSupport
