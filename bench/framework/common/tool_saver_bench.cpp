// Goals: a ToolSaver Save then Load of a 10-field record costs at most 1.3x writing, syncing,
// renaming and reading back the same bytes with plain POSIX calls (the same two syncs) on a
// memory file system, where the syncs cost little and the store's own work shows (on a disk one
// sync can take milliseconds and hide everything else, so that ratio is only reported).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bench_report.h"
#include "framework/common/tool_saver.h"

namespace {

using Clock = std::chrono::steady_clock;
using Zentrik::Common::ToolSaver;

using BenchReport::Median;
using BenchReport::TimeNs;

// ---------------------------------------------------------------- save store

struct TenFields {
  static constexpr const char* kFullTypeName = "Bench.Data.TenFields";
  std::int32_t Level = 12;
  // Too large for 32 bits, so the record also exercises a true 64-bit value.
  std::int64_t Coins = 9876543210;
  float Volume = 0.75f;
  double Played = 12345.678;
  std::string Name = "a player with a longish name";
  bool Vibration = true;
  Runtime::Vector3 LastSpot{1.5f, 0, -2.25f};
  Runtime::Color Tint{0.1f, 0.2f, 0.3f, 1};
  Runtime::DateTime LastSeen{638'000'000'000'000'000};
  std::vector<std::int32_t> Stars{3, 2, 3, 1, 0, 3};

  // Hands each member to the visitor under a fixed name. A new member must be added here as well,
  // or the visitor will not see it.
  void Reflect(Runtime::FieldVisitor& v) {
    Runtime::Field(v, "Level", Level);
    Runtime::Field(v, "Coins", Coins);
    Runtime::Field(v, "Volume", Volume);
    Runtime::Field(v, "Played", Played);
    Runtime::Field(v, "Name", Name);
    Runtime::Field(v, "Vibration", Vibration);
    Runtime::Field(v, "LastSpot", LastSpot);
    Runtime::Field(v, "Tint", Tint);
    Runtime::Field(v, "LastSeen", LastSeen);
    Runtime::Field(v, "Stars", Stars);
  }
};

constexpr long kTmpfsMagic = 0x01021994;

bool OnTmpfs(const std::filesystem::path& dir) {
  struct statfs fs {};
  // A path that statfs cannot examine, such as a missing folder, counts as not being tmpfs.
  return ::statfs(dir.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

// A memory file system to save on: /dev/shm where it is one, else none.
std::filesystem::path MemoryRoot() {
  const std::filesystem::path shm = "/dev/shm";
  // The folder must be both tmpfs and writable. An empty path means there is none, and
  // BM_ToolSaverGoals tests for that.
  return OnTmpfs(shm) && ::access(shm.c_str(), W_OK) == 0 ? shm : std::filesystem::path{};
}

// A scratch data directory under root (the temporary folder by default, a disk here).
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& root = std::filesystem::temp_directory_path()) {
    std::string pattern = (root / "stock-bench-XXXXXX").string();
    // mkdtemp creates the folder and writes its final name over the six X characters, so it needs
    // a writable buffer, and pattern holds the real path only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // The override is not tied to this object, so only one ScratchDir should be alive at a time:
    // the destructor of a second would clear the override of the first.
    Runtime::IO::SetDataDirectoryOverride(dir_);
  }
  ~ScratchDir() {
    // The override is cleared before the folder goes, so it never names a deleted folder. The
    // error_code form of remove_all reports failure without throwing, which matters in a
    // destructor.
    Runtime::IO::SetDataDirectoryOverride({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

void SaveAndLoad(ToolSaver& saver, const TenFields& record) {
  saver.Save("/bench", record);
  auto loaded = saver.Load<TenFields>("/bench");
  // A failed load ends the benchmark instead of entering the samples as a quick round.
  if (!loaded) throw std::runtime_error("load failed");
  benchmark::DoNotOptimize(loaded->Level);
}

void Check(bool ok, const char* what) {
  // Throws in every build type, unlike assert, so the system calls wrapped in Check still run and
  // are still tested in release builds.
  if (!ok) throw std::runtime_error(what);
}

// The same file work by hand: temporary file, write, sync, rename, sync the folder, read back.
void PosixWriteSyncRenameRead(const std::filesystem::path& dir, const std::string& bytes) {
  const std::string target = (dir / "posix_TenFields").string();
  // The temporary file sits beside its target because rename works only within one file system,
  // where it replaces an existing target in one step.
  const std::string temp = (dir / ".posix_TenFields.tmp").string();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open");
  // A short write is treated as a failure and not continued in a loop.
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  // The data is synced before the rename, so the final name cannot come to stand for contents that
  // have not reached storage.
  Check(::fsync(fd) == 0, "fsync");
  Check(::close(fd) == 0, "close");
  Check(::rename(temp.c_str(), target.c_str()) == 0, "rename");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(dfd >= 0, "open dir");
  // The rename changes the folder and not the file, so it needs a sync of its own to be durable.
  // This is the second of the two syncs.
  Check(::fsync(dfd) == 0, "fsync dir");
  ::close(dfd);

  fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "open for reading");
  struct stat st {};
  Check(::fstat(fd, &st) == 0, "fstat");
  // The buffer takes its size from fstat, so a single read has to return the whole file.
  std::string back(static_cast<std::size_t>(st.st_size), '\0');
  Check(::read(fd, back.data(), back.size()) == static_cast<ssize_t>(back.size()), "read");
  ::close(fd);
  benchmark::DoNotOptimize(back.data());
}

std::string SavedBytes(ToolSaver& saver, const TenFields& record) {
  // Saving through the store and reading the raw file back gives the baseline exactly the bytes
  // that the store writes. The path depends on the data directory, so a ScratchDir must be alive.
  saver.Save("/bench", record);
  return Runtime::IO::ReadFile(ToolSaver::PathFor<TenFields>("/bench")).value();
}

void BM_ToolSaverSaveLoad(benchmark::State& state) {
  // Declared before the saver, so the override is in place when the saver is made and lasts until
  // it is destroyed.
  ScratchDir dir;
  ToolSaver saver;
  const TenFields record;
  for (auto _ : state) SaveAndLoad(saver, record);
}
BENCHMARK(BM_ToolSaverSaveLoad)->Unit(benchmark::kMicrosecond);

void BM_PosixWriteSyncRenameRead(benchmark::State& state) {
  ScratchDir dir;
  ToolSaver saver;
  // The bytes are prepared outside the loop, so the baseline is timed for file work alone and not
  // for encoding.
  const std::string bytes = SavedBytes(saver, TenFields{});
  for (auto _ : state) PosixWriteSyncRenameRead(dir.path(), bytes);
}
BENCHMARK(BM_PosixWriteSyncRenameRead)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- goals

void BM_ToolSaverGoals(benchmark::State& state) {
  for (auto _ : state) {
    auto saveGoal = [](const std::filesystem::path& root, const std::string& where, double goal) {
      ScratchDir dir(root);
      ToolSaver saver;
      const TenFields record;
      const std::string bytes = SavedBytes(saver, record);
      // Eight operations make one sample, so a median of 800000 ns becomes 800000 / 8 / 1000 = 100
      // us per save and load.
      constexpr int kOps = 8;
      std::vector<double> ours, theirs;
      for (int round = 0; round < 41; ++round) {
        ours.push_back(TimeNs([&] {
          for (int i = 0; i < kOps; ++i) SaveAndLoad(saver, record);
        }));
        theirs.push_back(TimeNs([&] {
          for (int i = 0; i < kOps; ++i) PosixWriteSyncRenameRead(dir.path(), bytes);
        }));
      }
      BenchReport::Ratio("ToolSaver Save+Load, 10-field record (" + std::to_string(bytes.size()) +
                             " bytes, 2 syncs), " + where,
                         Median(ours) / kOps / 1e3, "us", Median(theirs) / kOps / 1e3, goal);
    };
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // The temporary folder may itself be tmpfs, which changes only the label. The goal of -1 makes
    // PrintAll show the ratio as reported, neither met nor missed.
    saveGoal(temp, OnTmpfs(temp) ? "tmpfs" : "disk", -1);
    const std::filesystem::path memory = MemoryRoot();
    // Fact returns its condition, so without a memory file system the goal is skipped, and the
    // failed fact makes PrintAll return 1.
    if (BenchReport::Fact("a memory file system (/dev/shm) to save on", !memory.empty()))
      saveGoal(memory, "tmpfs", 1.3);
  }
}
BENCHMARK(BM_ToolSaverGoals)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
