#pragma once
// The validator's and the prover's verdict on the level being edited, kept current off the
// frame path: after a change settles (a short debounce) the level is written to a scratch file
// and `brovana validate --prove` runs on it in a child process with a private data directory.
// A change while a check runs stops that check and starts a new one; a check that takes longer
// than its budget is stopped and reported as such. The game's engine, preferences and data
// directory are process-wide, so the proof does not run on a thread of the editor's process.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Brovana::Editor {

struct Verdict {
  enum class State { Idle, Checking, Done, Stopped };
  State state = State::Idle;
  bool valid = false;      // the validator found no problem
  bool reachable = false;  // every table has a path from its start marker
  bool proven = false;     // the prover won it
  bool naivePlayed = false;
  bool naiveLost = false;
  std::string line;                   // the prover's line, without the file name
  std::vector<std::string> problems;  // what the checks said is wrong, without the file name
  // "checking...", "proven, difficulty 7.3, naive plan loses", ...
  std::string Summary() const;
};

// Reads the output of `brovana validate --prove FILE` (its exit status, standard output and
// standard error) into a verdict.
Verdict ParseProofOutput(const std::string& file, int status, const std::string& out,
                         const std::string& err);

class VerdictRunner {
 public:
  using Clock = std::chrono::steady_clock;
  // `binary`: the brovana executable; `scratch`: a folder of the data directory for the level
  // file and the child's data directory.
  VerdictRunner(std::filesystem::path binary, std::filesystem::path assets,
                std::filesystem::path scratch);
  ~VerdictRunner();
  VerdictRunner(const VerdictRunner&) = delete;
  VerdictRunner& operator=(const VerdictRunner&) = delete;

  std::chrono::milliseconds debounce{350};
  std::chrono::seconds budget{20};

  // The level changed: check this text once it has settled.
  void Request(std::string levelJson, Clock::time_point now = Clock::now());
  // Starts, finishes or stops the check; cheap, call once a frame. True when the verdict changed.
  bool Poll(Clock::time_point now = Clock::now());
  const Verdict& verdict() const { return verdict_; }
  bool Busy() const { return child_ > 0 || pending_.has_value(); }

 private:
  void Start();
  void Stop();
  void Drain();

  std::filesystem::path binary_, assets_, scratch_;
  std::optional<std::string> pending_;
  Clock::time_point changedAt_{};
  Clock::time_point startedAt_{};
  pid_t child_ = -1;
  int outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  Verdict verdict_;
};

}  // namespace Brovana::Editor
