#include "platform/io/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace Runtime::IO {
namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int err) {
  throw IOError(fmt::format("cannot {} '{}': {}", what, path.string(), ErrnoText(err)));
}

// Closes on scope exit unless released; close errors there are ignored because the
// operation has already failed or finished.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void Release() { fd_ = -1; }
  // Closes now and reports the result, so a failed close of written data is not lost.
  int Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view bytes, const fs::path& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

fs::path ParentOf(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The process id for temporary names, asked once; a forked child asks again.
std::atomic<pid_t> cachedPid{0};
pid_t ProcessId() {
  pid_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool hooked = [] {
      ::pthread_atfork(nullptr, nullptr, [] { cachedPid.store(0, std::memory_order_relaxed); });
      return true;
    }();
    (void)hooked;
    pid = ::getpid();
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// One temporary name per thread, kept while it works: each write renames it away, so it is free
// again for the next, and the folder's cached entry for the name serves that next write (a new
// name each time cost a fresh directory entry every save). A name already taken (left behind by
// a crashed process that had the same id) is drawn again with `redraw`.
const std::string& TempSuffix(bool redraw) {
  static std::atomic<unsigned> counter{0};
  struct Drawn {
    pid_t pid = 0;
    unsigned index = 0;
    std::string suffix;
  };
  thread_local Drawn drawn;
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const pid_t pid = ProcessId();
  if (drawn.suffix.empty() || drawn.pid != pid) {
    drawn.pid = pid;
    drawn.index = counter.fetch_add(1);
    redraw = true;
  }
  if (redraw)
    drawn.suffix = fmt::format(".tmp-{}-{}-{:08x}", pid, drawn.index, static_cast<unsigned>(rng()));
  return drawn.suffix;
}

std::mutex& BlockMutex() {
  static std::mutex m;
  return m;
}
std::string& BlockReason() {
  static std::string reason;
  return reason;
}
void ThrowIfBlocked(const fs::path& path) {
  std::lock_guard lock(BlockMutex());
  if (!BlockReason().empty())
    throw IOError(fmt::format("cannot write '{}': {}", path.string(), BlockReason()));
}

// Opens without blocking on a FIFO or a device and refuses anything but a regular file, whose
// status goes to `info` when given. Returns -1 with errno ENOENT for a missing file when
// `flags` does not create one.
int OpenRegular(const fs::path& path, int flags, const char* what, struct stat* info = nullptr) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT && !(flags & O_CREAT)) return -1;
    // A FIFO without a reader refuses a non-blocking writer with ENXIO; name the real cause.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw IOError(fmt::format("cannot {} '{}': not a regular file", what, path.string()));
    Fail(what, path, err);
  }
  Fd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) Fail("inspect", path, errno);
  if (!S_ISREG(st.st_mode))
    throw IOError(fmt::format("cannot {} '{}': not a regular file", what, path.string()));
  if (info) *info = st;
  // Regular files ignore O_NONBLOCK, but later writes should not meet it anyway.
  if ((flags & O_ACCMODE) != O_RDONLY) {
    int fl = ::fcntl(file.get(), F_GETFL);
    if (fl >= 0) ::fcntl(file.get(), F_SETFL, fl & ~O_NONBLOCK);
  }
  fd = file.get();
  file.Release();
  return fd;
}

// ".<name>.tmp-<pid>-<counter>-<8 hex>", the names TempSuffix makes.
bool IsStoreTempName(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  const std::size_t at = name.rfind(".tmp-");
  if (at == std::string::npos || at == 0) return false;
  std::size_t i = at + 5;
  auto digits = [&] {
    std::size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || i >= name.size() || name[i++] != '-') return false;
  if (!digits() || i >= name.size() || name[i++] != '-') return false;
  if (name.size() - i != 8) return false;
  for (; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& Override() {
  static std::optional<fs::path> value;
  return value;
}

std::string& AppFolderName() {
  static std::string value;
  return value;
}

}  // namespace

void SetAppFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    throw std::invalid_argument(
        fmt::format("'{}' is not a folder name for the data directory", std::string(name)));
  std::lock_guard lock(OverrideMutex());
  AppFolderName() = std::string(name);
}

fs::path DataDirectory() {
  std::string folder;
  {
    std::lock_guard lock(OverrideMutex());
    if (Override()) return *Override();
    folder = AppFolderName();
  }
  if (folder.empty())
    throw IOError("cannot locate the data directory: no application folder name was given");
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    fs::path base(xdg);
    if (base.is_absolute()) return base / folder;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".local" / "share" / folder;
  }
  throw IOError("cannot locate the data directory: neither XDG_DATA_HOME nor HOME is set");
}

void SetDataDirectoryOverride(const fs::path& path) {
  std::optional<fs::path> value;
  if (!path.empty()) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) throw IOError(fmt::format("cannot resolve '{}': {}", path.string(), ec.message()));
    value = abs.lexically_normal();
  }
  std::lock_guard lock(OverrideMutex());
  Override() = std::move(value);
}

fs::path EnsureDataDirectory() {
  fs::path dir = DataDirectory();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    throw IOError(
        fmt::format("cannot create the data directory '{}': {}", dir.string(), ec.message()));
  }
  if (!fs::is_directory(dir, ec)) {
    throw IOError(fmt::format("the data directory '{}' is not a directory", dir.string()));
  }
  return dir;
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  if (path.filename().empty()) {
    throw IOError(fmt::format("cannot write '{}': not a file name", path.string()));
  }
  ThrowIfBlocked(path);
  // Every step works relative to the folder, opened once: it is synced at the end anyway, and
  // it spares walking the whole path for each call.
  const fs::path dir = ParentOf(path);
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) Fail("write", path, errno);
  const std::string name = path.filename().string();
  // rename() would replace a FIFO, a device or a symbolic link with our file; refuse them.
  struct stat target {};
  if (::fstatat(folder.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(target.st_mode))
    throw IOError(fmt::format("cannot write '{}': not a regular file", path.string()));

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = "." + name + TempSuffix(attempt > 0);
    fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) Fail("write", path, errno);
  }
  if (fd < 0) Fail("write", path, EEXIST);

  Fd file(fd);
  try {
    WriteAll(file.get(), bytes, path);
    if (::fsync(file.get()) != 0) Fail("sync", path, errno);
    if (file.Close() != 0) Fail("close", path, errno);
    if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0)
      Fail("replace", path, errno);
  } catch (...) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    throw;
  }

  // The rename is only durable once the folder entry is on disk. Some file systems cannot
  // sync a directory (EINVAL); the data itself is already synced there.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) Fail("sync the folder of", path, errno);
}

void AppendToFile(const fs::path& path, std::string_view bytes) {
  ThrowIfBlocked(path);
  Fd file(OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND, "open"));
  WriteAll(file.get(), bytes, path);
  if (file.Close() != 0) Fail("close", path, errno);
}

std::optional<std::string> ReadFile(const fs::path& path, std::size_t maxBytes) {
  struct stat st {};
  Fd file(OpenRegular(path, O_RDONLY, "read", &st));
  if (file.get() < 0) return std::nullopt;
  auto tooBig = [&] {
    return IOError(fmt::format("cannot read '{}': larger than the limit of {} bytes", path.string(),
                               maxBytes));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) throw tooBig();

  // The size is only a hint: the file may grow or shrink while we read. The first read asks for
  // a byte more than the size predicts, so a read that stops short at exactly that size has met
  // the end of the file and the usual confirming read of 0 bytes is spared.
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  std::string out;
  std::size_t have = 0;
  for (std::size_t ask = expected + 1;; ask = 64 * 1024) {
    if (have + ask > out.size()) out.resize(have + ask);
    ssize_t n = ::read(file.get(), out.data() + have, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", path, errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > maxBytes) throw tooBig();
    if (static_cast<std::size_t>(n) < ask && have == expected) break;
  }
  out.resize(have);
  return out;
}

void DeleteFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("delete", path, errno);
}

void RenameFile(const fs::path& from, const fs::path& to) {
  ThrowIfBlocked(to);
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("rename", from, errno);
}

bool FileExists(const fs::path& path) noexcept {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void BlockWrites(const std::string& reason) {
  std::lock_guard lock(BlockMutex());
  BlockReason() = reason;
}

fs::path CheckDataDirectory() {
  fs::path dir = EnsureDataDirectory();
  // access() also reports a read-only file system to root, whom permissions do not stop.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    throw IOError(
        fmt::format("the data directory '{}' is not writable: {}", dir.string(), ErrnoText(errno)));
  }
  return dir;
}

DirectoryLock::DirectoryLock(const fs::path& dir) {
  const fs::path file = dir / kLockFileName;
  Fd fd(OpenRegular(file, O_RDWR | O_CREAT, "lock"));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      throw DirectoryBusy(
          fmt::format("the data directory '{}' is in use by another process", dir.string()));
    Fail("lock", file, errno);
  }
  fd_ = fd.get();
  fd.Release();
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

int SweepStaleTempFiles(const fs::path& dir, fs::file_time_type before) noexcept {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!IsStoreTempName(entry.path().filename().string())) continue;
    std::error_code fe;
    if (entry.symlink_status(fe).type() != fs::file_type::regular || fe) continue;
    const fs::file_time_type changed = entry.last_write_time(fe);
    if (fe || changed >= before) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace Runtime::IO
