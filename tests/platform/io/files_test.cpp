/*
 * Exercises whole-file reads, atomic replacement, appending and the choice of data directory
 * against a real temporary folder. Tests share a fixture that creates the folder and afterwards
 * clears the process-wide directory override. After writes, the folder listing is used to show
 * whether temporary files were left beside the target. The final test forks a writer, kills it at
 * varying moments and uses a self-checking payload to prove that the target is one complete
 * version or the other.
 */
#include "platform/io/files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace Runtime::IO;

namespace {

// Gives each test its own folder, so a listing of it shows only what that test produced.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "brovana-io-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so it needs a writable string, and
    // the result is read back from tmpl.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The override outlives the fixture object, so leaving it set would redirect later tests to a
    // deleted folder.
    SetDataDirectoryOverride({});
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  // Everything in the folder except `keep`: leftovers of temporary files.
  std::vector<std::string> Others(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    }
    return names;
  }
  fs::path dir_;
};

// Restores one environment variable at scope exit, including when a test returns early. It stores
// the name as a bare pointer, so the name must outlive the guard; string literals do.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which is different from set but empty.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

using Files = TempDir;

TEST_F(Files, RoundTripAndShorterOverwriteLeavesNoTail) {
  const fs::path p = dir_ / "save";
  const std::string big(10000, 'x');
  WriteFileAtomic(p, big);
  EXPECT_EQ(ReadFile(p), big);
  WriteFileAtomic(p, "short");
  EXPECT_EQ(ReadFile(p), "short");
  WriteFileAtomic(p, "");
  // An empty file reads as an empty string, whereas a missing one reads as nullopt.
  EXPECT_EQ(ReadFile(p), "");
  // The explicit length keeps the bytes after the embedded zero: a, 0, b and 0xff.
  std::string binary("a\0b\xff", 4);
  WriteFileAtomic(p, binary);
  EXPECT_EQ(ReadFile(p), binary);
  EXPECT_TRUE(Others("save").empty());
}

TEST_F(Files, WriteIntoMissingFolderThrowsNamingPathAndLeavesNothing) {
  const fs::path p = dir_ / "no-such-folder" / "save";
  try {
    WriteFileAtomic(p, "data");
    FAIL() << "expected IOError";
  } catch (const IOError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find(p.string()), std::string::npos) << msg;
    EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
  }
  EXPECT_FALSE(FileExists(p));
  // No entry has an empty name, so this lists the whole folder.
  EXPECT_TRUE(Others("").empty());
}

TEST_F(Files, FailedRenameRemovesTemporaryAndKeepsTarget) {
  // A directory in the target's place makes the final rename fail after the data was written.
  const fs::path p = dir_ / "target";
  fs::create_directory(p);
  EXPECT_THROW(WriteFileAtomic(p, "data"), IOError);
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_TRUE(Others("target").empty());
}

TEST_F(Files, ReadMissingDeleteMissingAndExists) {
  const fs::path p = dir_ / "f";
  EXPECT_EQ(ReadFile(p), std::nullopt);
  EXPECT_FALSE(FileExists(p));
  EXPECT_NO_THROW(DeleteFile(p));
  WriteFileAtomic(p, "1");
  EXPECT_TRUE(FileExists(p));
  DeleteFile(p);
  EXPECT_FALSE(FileExists(p));
  EXPECT_EQ(ReadFile(p), std::nullopt);
}

TEST_F(Files, ReadRefusesOversizedFilesAndDirectories) {
  const fs::path p = dir_ / "f";
  WriteFileAtomic(p, std::string(100, 'z'));
  // The size limit is inclusive: 100 bytes pass a limit of 100 and are refused at 99.
  EXPECT_EQ(ReadFile(p, 100)->size(), 100u);
  try {
    (void)ReadFile(p, 99);
    FAIL() << "expected IOError";
  } catch (const IOError& e) {
    EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos);
  }
  EXPECT_THROW((void)ReadFile(dir_), IOError);
  // A plain blocking open of a FIFO for reading waits until a writer appears, so a regression here
  // would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_THROW((void)ReadFile(dir_ / "fifo"), IOError) << "must not wait for a writer";
}

TEST_F(Files, AppendAddsWholeChunksAndCreatesTheFile) {
  const fs::path p = dir_ / "log.jsonl";
  AppendToFile(p, "one\n");
  AppendToFile(p, "two\n");
  EXPECT_EQ(ReadFile(p), "one\ntwo\n");
  // Appending creates a missing file but not a missing folder.
  EXPECT_THROW(AppendToFile(dir_ / "missing" / "log", "x"), IOError);
}

TEST_F(Files, DataDirectoryFollowsEnvironmentAndOverride) {
  // The guards must exist before the first setenv, so that they capture the real values.
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  // The name has to be a single real path component; these are empty, refer to a folder itself or
  // its parent, or span two levels.
  for (const char* bad : {"", ".", "..", "a/b"})
    EXPECT_THROW(SetAppFolderName(bad), std::invalid_argument) << bad;
  SetAppFolderName("brovana");
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(DataDirectory(), fs::path("/xdg/data/brovana"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME counts as unset, so the path falls back to the one under HOME.
  EXPECT_EQ(DataDirectory(), fs::path("/home/someone/.local/share/brovana"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DataDirectory(), fs::path("/home/someone/.local/share/brovana"));
  ::unsetenv("HOME");
  EXPECT_THROW(DataDirectory(), IOError);

  SetDataDirectoryOverride(dir_ / "a" / "b");
  // The override answers even though neither variable is set at this point.
  EXPECT_EQ(DataDirectory(), dir_ / "a" / "b");
  EXPECT_EQ(EnsureDataDirectory(), dir_ / "a" / "b");
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  SetDataDirectoryOverride({});
  // An empty path removes the override, which brings back the failure from the missing
  // environment.
  EXPECT_THROW(DataDirectory(), IOError);
}

TEST_F(Files, EnsureDataDirectoryReportsABlockingFile) {
  WriteFileAtomic(dir_ / "file", "x");
  // A regular file stands where a parent folder is needed, so the directory cannot be created.
  SetDataDirectoryOverride(dir_ / "file" / "sub");
  try {
    EnsureDataDirectory();
    FAIL() << "expected IOError";
  } catch (const IOError& e) {
    EXPECT_NE(std::string(e.what()).find((dir_ / "file" / "sub").string()), std::string::npos);
  }
}

// Payload: `size` copies of one letter, then a trailer with the length, the letter and a checksum.
namespace {

// Mixes in each byte by xor and then multiplies, wrapping modulo 2^64. The unsigned char keeps
// bytes above 127 from being sign-extended. Its values are only compared with each other, between
// writing and checking a payload.
std::uint64_t Fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Payload('A', 3) gives "AAA#3:" followed by the checksum of "AAA" in decimal.
std::string Payload(char letter, std::size_t size) {
  std::string body(size, letter);
  return body + "#" + std::to_string(size) + ":" + std::to_string(Fnv1a(body));
}

// Returns the letter of a complete payload, or 0 for anything damaged.
char CompletePayloadLetter(const std::string& s, std::size_t size) {
  // A file cut inside the body has no '#', so rfind returns npos, which differs from size and
  // counts as damage.
  std::size_t hash = s.rfind('#');
  if (hash != size) return 0;
  std::string body = s.substr(0, size);
  if (s.substr(size) != "#" + std::to_string(size) + ":" + std::to_string(Fnv1a(body))) return 0;
  if (body.find_first_not_of(body[0]) != std::string::npos) return 0;
  return body[0];
}

}  // namespace

TEST_F(Files, KilledWriterNeverLeavesAMixedOrTruncatedTarget) {
  constexpr std::size_t kSize = 1 << 20;
  const fs::path p = dir_ / "payload";
  // Both versions have the same length, so a single size check fits whichever one survives.
  const std::string a = Payload('A', kSize), b = Payload('B', kSize);
  // The target exists before the first kill, so the read after each round must find a file.
  WriteFileAtomic(p, a);

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  for (int round = 0; round < 8; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // The child never leaves this loop normally. It ends through _exit, which skips the test
      // framework's exit handlers, or through the parent's signal.
      for (unsigned i = 0;; ++i) {
        try {
          WriteFileAtomic(p, (i % 2 == 0) ? b : a);
        } catch (...) {
          ::_exit(3);
        }
        // Tell the parent the loop is running, so the kill lands among the writes.
        if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(4);
      }
    }
    ::close(ready[1]);
    char r = 0;
    // The parent has closed its own write end, so a child that dies early makes this read return 0
    // instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    // SIGKILL cannot be caught, so the writer gets no chance to clean up or finish.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own, status " << status;

    auto content = ReadFile(p);
    ASSERT_TRUE(content.has_value());
    ASSERT_EQ(content->size(), a.size()) << "round " << round;
    char letter = CompletePayloadLetter(*content, kSize);
    ASSERT_TRUE(letter == 'A' || letter == 'B') << "damaged target in round " << round;
  }
  // Leftover temporaries are allowed; every one is hidden and never the target, and the sweep
  // of the next start removes them all.
  for (const auto& name : Others("payload")) EXPECT_EQ(name.rfind(".payload.tmp-", 0), 0u) << name;
  // The cutoff lies one second ahead, so even temporaries left by the last round count as old.
  SweepStaleTempFiles(dir_, fs::file_time_type::clock::now() + std::chrono::seconds(1));
  EXPECT_TRUE(Others("payload").empty());
  EXPECT_EQ(ReadFile(p)->size(), a.size());
}
