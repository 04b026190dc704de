/*
 * Checks the data directory, locks it and then sweeps old temporary files, and hands a
 * std::exception from these steps to the caller as text.
 */
#include "app/startup.h"

#include "platform/core/log.h"

namespace Brovana::App {

namespace fs = std::filesystem;

DataDirectorySession PrepareDataDirectory(fs::file_time_type started) {
  DataDirectorySession session;
  try {
    const fs::path dir = Runtime::IO::CheckDataDirectory();
    session.lock = std::make_unique<Runtime::IO::DirectoryLock>(dir);
    if (int n = Runtime::IO::SweepStaleTempFiles(dir, started); n > 0)
      Runtime::Log::Info("removed " + std::to_string(n) + " temporary file" + (n == 1 ? "" : "s") +
                         " of interrupted saves from " + dir.string());
  } catch (const std::exception& e) {
    // If the sweep throws, the lock is already held; it is released here so that a session with a
    // problem holds none.
    session.lock.reset();
    session.reason = e.what();
    session.problem = session.reason + "; choose another folder with --data-dir DIR";
  }
  return session;
}

}  // namespace Brovana::App
