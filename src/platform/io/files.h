#pragma once
// Files of the persistent data directory: where it is, and crash-safe reading and writing.
//
// Everything here is synchronous and works on whole files. Paths are taken as given; nothing
// below resolves them against the data directory, so callers build full paths themselves
// (DataDirectory() / name).
//
// Failures that the caller must know about throw IOError, whose message names the path and the
// operating system's reason. A missing file is not a failure for ReadFile, DeleteFile and
// FileExists.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Runtime::IO {

class IOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Default ceiling of ReadFile: saves, preferences and configuration are far smaller, so
// anything bigger is damage or a wrong path and must not be pulled into memory.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{64} * 1024 * 1024;

// Names the application's folder below the data home (the application hands it in at start).
// Throws std::invalid_argument for a name that is not one plain folder name.
void SetAppFolderName(std::string_view name);

// The persistent data directory: the override when one is set, else $XDG_DATA_HOME/<app folder>
// (only an absolute $XDG_DATA_HOME counts, as the XDG rules ask), else
// $HOME/.local/share/<app folder>. Does not create it. Throws IOError when no override is set
// and no application folder name was given or neither variable is usable.
std::filesystem::path DataDirectory();

// Replaces the data directory (the --data-dir option). An empty path removes the override.
// Relative paths are made absolute against the current directory at the time of the call.
void SetDataDirectoryOverride(const std::filesystem::path& path);

// Creates the data directory and its parents when missing (mkdir -p) and returns it.
// Throws IOError naming the directory when it cannot be created or is not a directory.
std::filesystem::path EnsureDataDirectory();

// Replaces the file at `path` with exactly `bytes`, crash-safely: the bytes go to a new
// temporary file in the same folder, which is synced and renamed over the target, and then the
// folder is synced. At every moment the target holds either its old content or the new content,
// never a mix. On failure the temporary file is removed and IOError is thrown; the target is
// left as it was. A process killed mid-write may leave a hidden ".<name>.tmp-*" file behind,
// never a damaged target. The folder must exist. A target that exists and is not a regular file
// is refused.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` with one write to a file opened with O_APPEND (created when missing), so
// concurrent appenders never interleave within one call's bytes on a local file system.
// Not crash-safe: meant for logs whose last line may be lost. Refuses, without blocking, a path
// that is not a regular file (a FIFO, a device). Throws IOError.
void AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// The whole content of the file, or nullopt when it does not exist. Throws IOError when the
// file is larger than `maxBytes`, is not a regular file, or cannot be read.
std::optional<std::string> ReadFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = kDefaultReadLimit);

// Removes the file. A missing file is fine; any other failure throws IOError.
void DeleteFile(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file there, within one file system. Refused while writes
// are blocked; any failure throws IOError.
void RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// True when something exists at `path` (any kind of file). Never throws.
bool FileExists(const std::filesystem::path& path) noexcept;

// Makes every later write of this module (WriteFileAtomic, AppendToFile) fail with `reason`,
// for a process that must not change the data directory (another process owns it). An empty
// reason lifts the block.
void BlockWrites(const std::string& reason);

// The data directory, created when missing, after checking that it is a directory this process
// can write to. Throws IOError with one line naming the directory and the reason.
std::filesystem::path CheckDataDirectory();

// The lock of DirectoryLock is held by another process.
class DirectoryBusy : public IOError {
 public:
  using IOError::IOError;
};

// An advisory lock (flock) on a hidden ".lock" file in a directory, held while the object
// lives, so that two processes never play on one data directory at once. Its descriptor is
// close-on-exec: a child process never keeps it.
class DirectoryLock {
 public:
  // Throws IOError when the lock cannot be taken, naming the directory; DirectoryBusy when
  // another process holds it.
  explicit DirectoryLock(const std::filesystem::path& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

inline constexpr std::string_view kLockFileName = ".lock";

// Removes the temporary files that WriteFileAtomic leaves behind when a process dies mid-write
// (".<name>.tmp-<pid>-..."), directly in `dir`, and only those last changed before `before`, so
// that a save in flight in a live process is never touched. Returns how many were removed.
// Never throws; what cannot be removed stays.
int SweepStaleTempFiles(const std::filesystem::path& dir,
                        std::filesystem::file_time_type before) noexcept;

}  // namespace Runtime::IO
