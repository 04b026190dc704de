// What the data directory's files must never do: block on a FIFO, write through a write block,
// lose the lock to a second owner, or sweep a file that is not an old temporary of the store.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/io/files.h"

// POSIX leaves this declaration to the program; posix_spawn below is given it as the child's
// environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace Runtime::IO;

namespace {

// Provides a private folder per test and undoes the process-wide write block and directory
// override, which would otherwise leak into the next test.
class Refusals : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "brovana-refuse-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    BlockWrites("");
    SetDataDirectoryOverride({});
    std::error_code ec;
    // Entries cannot be removed from a folder without write permission, so the owner's rights are
    // restored before the removal. Errors go to ec and do not throw.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // The temporary stream closes at the end of the statement, so the one-byte file is complete on
  // return.
  void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path dir_;
};

// Turns an IOError into its message so that tests can compare text. Another exception type passes
// through and fails the test, and success yields a marker that the tests also compare against.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const IOError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_F(Refusals, EveryOpenRefusesAFifoWithoutBlocking) {
  const fs::path fifo = dir_ / "analytics.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string notRegular = "'" + fifo.string() + "': not a regular file";
  // A blocking open for writing would wait for a reader, so returning at all is part of what is
  // checked.
  EXPECT_NE(ErrorOf([&] { AppendToFile(fifo, "line\n"); }).find(notRegular), std::string::npos);
  EXPECT_NE(ErrorOf([&] { ReadFile(fifo); }).find(notRegular), std::string::npos);
  EXPECT_NE(ErrorOf([&] { WriteFileAtomic(fifo, "x"); }).find(notRegular), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(fifo));  // refused, not replaced
  // The check looks at what the link leads to, and covers devices as well as FIFOs.
  const fs::path dev = dir_ / "dev";
  fs::create_symlink("/dev/null", dev);
  EXPECT_NE(ErrorOf([&] { AppendToFile(dev, "line\n"); }).find("not a regular file"),
            std::string::npos);
}

TEST_F(Refusals, BlockedWritesFailWithTheReasonAndChangeNothing) {
  WriteFileAtomic(dir_ / "save", "old");
  // The text given here becomes the end of each error message while the block is on.
  BlockWrites("the data directory is in use by another process");
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomic(dir_ / "save", "new"); }),
            "cannot write '" + (dir_ / "save").string() +
                "': the data directory is in use by another process");
  EXPECT_NE(ErrorOf([&] { AppendToFile(dir_ / "log", "x"); }), "<no error>");
  EXPECT_EQ(*ReadFile(dir_ / "save"), "old");
  // The refusal comes before the file is created, so not even an empty log appears.
  EXPECT_FALSE(FileExists(dir_ / "log"));
  // An empty reason lifts the block.
  BlockWrites("");
  WriteFileAtomic(dir_ / "save", "new");
  EXPECT_EQ(*ReadFile(dir_ / "save"), "new");
}

TEST_F(Refusals, CheckDataDirectoryNamesTheFolderAndTheProblem) {
  Touch(dir_ / "file");
  struct Case {
    fs::path dir;
    std::string message;
  } cases[] = {
      {dir_ / "file", "cannot create the data directory '" + (dir_ / "file").string() + "'"},
      {dir_ / "file" / "sub", "cannot create the data directory '" + (dir_ / "file/sub").string()},
  };
  for (const auto& c : cases) {
    SetDataDirectoryOverride(c.dir);
    EXPECT_NE(ErrorOf([] { CheckDataDirectory(); }).find(c.message), std::string::npos) << c.dir;
  }
  SetDataDirectoryOverride(dir_ / "new" / "deeper");
  // A folder whose parents are missing too is accepted, and its path is returned.
  EXPECT_EQ(CheckDataDirectory(), dir_ / "new" / "deeper");

  // Skipping leaves the test here; the checks above have already run.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, whom a read-only folder does not stop";
  }
  fs::create_directory(dir_ / "ro");
  // Read and execute without write lets the folder be opened and listed but refuses new files in
  // it.
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  SetDataDirectoryOverride(dir_ / "ro");
  EXPECT_EQ(ErrorOf([] { CheckDataDirectory(); }), "the data directory '" + (dir_ / "ro").string() +
                                                       "' is not writable: Permission denied");
}

TEST_F(Refusals, ASecondLockOnOneFolderIsRefusedUntilTheFirstIsGone) {
  {
    // The inner scope ends the first lock before the last attempt. Both locks belong to this one
    // process, so the mechanism must also exclude a second owner within a process, which POSIX
    // fcntl record locks would not do.
    DirectoryLock first(dir_);
    EXPECT_EQ(ErrorOf([&] { DirectoryLock second(dir_); }),
              "the data directory '" + dir_.string() + "' is in use by another process");
  }
  DirectoryLock again(dir_);
  EXPECT_TRUE(fs::is_regular_file(dir_ / ".lock"));
}

// A child process (the editor's verdict, a browser opened by a link) must not inherit the
// lock: the folder is free again as soon as its owner lets go, while the child still runs.
TEST_F(Refusals, AChildProcessDoesNotKeepTheLock) {
  // Held by pointer so that the lock can be released at a chosen point while the child is still
  // running.
  auto first = std::make_unique<DirectoryLock>(dir_);
  pid_t child = -1;
  const char* argv[] = {"/bin/sleep", "30", nullptr};
  // The child starts while the lock is held, so a descriptor not marked close-on-exec would pass
  // into it and could keep the lock alive.
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  first.reset();
  EXPECT_EQ(ErrorOf([&] { DirectoryLock again(dir_); }), "<no error>");
  kill(child, SIGKILL);
  // Reaps the killed child so that it does not remain as a zombie.
  waitpid(child, nullptr, 0);
}

TEST_F(Refusals, TheSweepTakesOnlyOldTemporariesOfTheStore) {
  // Both names match the full pattern: a leading dot, the target's name, ".tmp-", two numbers and
  // eight hex digits.
  const char* stale[] = {".saves_DataGameState.tmp-123-0-0badf00d",
                         ".preferences.json.tmp-9-17-abcdef01"};
  // Each name misses the pattern in one way: a plain target, no hex part, letters beyond f, no
  // leading dot, the lock file, and nine hex digits instead of eight.
  const char* kept[] = {"saves_DataGameState",
                        ".saves_DataGameState.tmp-1-2",
                        ".x.tmp-1-2-abcdefgh",
                        "saves.tmp-1-2-abcdef01",
                        ".lock",
                        ".notes.tmp-1-2-abcdef012"};
  for (const char* n : stale) Touch(dir_ / n);
  for (const char* n : kept) Touch(dir_ / n);
  // A matching name is not enough, because only files are swept and this is a directory.
  fs::create_directory(dir_ / ".dir.tmp-1-2-abcdef01");
  const auto now = fs::file_time_type::clock::now();

  EXPECT_EQ(SweepStaleTempFiles(dir_, now - std::chrono::hours(1)), 0);  // all newer
  // The cutoff now lies after each file's time, so the name alone decides. The result counts the
  // removed files.
  EXPECT_EQ(SweepStaleTempFiles(dir_, now + std::chrono::seconds(1)), 2);
  for (const char* n : stale) EXPECT_FALSE(FileExists(dir_ / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(FileExists(dir_ / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir_ / ".dir.tmp-1-2-abcdef01"));
  // A missing folder has nothing to sweep, so the answer is 0 and not an error.
  EXPECT_EQ(SweepStaleTempFiles(dir_ / "missing", now), 0);
}

}  // namespace
