#pragma once
// What a game run needs from the data directory before its first level: the folder exists and
// can be written, no other process plays on it, and temporary files of interrupted saves are
// gone.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/io/files.h"

namespace Brovana::App {

struct DataDirectorySession {
  std::unique_ptr<Runtime::IO::DirectoryLock> lock;
  // One line naming the directory, the reason and the fix, when the directory cannot be used.
  std::optional<std::string> problem;
  // The same without the fix, for the window's notice.
  std::string reason;
};

// `started` is the time the process began: temporary files changed since then may belong to
// a save in flight and are kept.
DataDirectorySession PrepareDataDirectory(std::filesystem::file_time_type started);

}  // namespace Brovana::App
