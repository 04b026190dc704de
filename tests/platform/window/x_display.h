#pragma once
// An X display for the window tests: a private Xvfb when the machine has one (it picks a free
// display number itself, so parallel test runs do not collide, and listens on a local socket
// only), else the caller's DISPLAY. Software OpenGL (Mesa llvmpipe) renders into it.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace WindowTest {

class XDisplay {
 public:
  // True when a display is there to open windows on; `why` says what is missing otherwise.
  static bool Available(std::string* why = nullptr) {
    static XDisplay display;
    if (why) *why = display.problem_;
    return display.problem_.empty();
  }

  ~XDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  XDisplay() {
    // Keep the GL driver libraries loaded after the windows close, so that the leak checker
    // can still name them in its reports (and its suppressions can match them).
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    std::string xvfb;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
      if (std::filesystem::exists(std::string(dir) + "/Xvfb")) xvfb = std::string(dir) + "/Xvfb";
    if (xvfb.empty()) {
      if (!std::getenv("DISPLAY")) problem_ = "no Xvfb and no DISPLAY";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      problem_ = "pipe failed";
      return;
    }
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {xvfb.c_str(),  "-displayfd", fd.c_str(), "-screen",  "0",
                          "1600x900x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    // fork + exec rather than posix_spawn: the server must die with this process even when it
    // ends without running destructors (an abort after a sanitizer report, a kill by a test
    // runner's timeout), and must not hold the runner's output pipe open after we are gone.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execv(xvfb.c_str(), const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      pid_ = -1;
      close(fds[0]);
      problem_ = "Xvfb did not start";
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      problem_ = "Xvfb did not report its display";
      return;
    }
    number.erase(number.find('\n'));
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }

  pid_t pid_ = -1;
  std::string problem_;
};

}  // namespace WindowTest

#define REQUIRE_X_DISPLAY()                                              \
  do {                                                                   \
    std::string why_;                                                    \
    if (!::WindowTest::XDisplay::Available(&why_)) GTEST_SKIP() << why_; \
  } while (0)
