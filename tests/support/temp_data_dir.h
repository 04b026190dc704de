#pragma once
// Points the persistent data directory (and so the save store and the preference store) at a
// fresh temporary folder for the lifetime of the object, and removes it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/core/prefs.h"
#include "platform/io/files.h"

namespace TestSupport {

class TempDataDir {
 public:
  explicit TempDataDir(const std::string& prefix = "brovana-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    Runtime::IO::SetDataDirectoryOverride(dir_);
    Runtime::Preferences::Reload();
  }
  ~TempDataDir() {
    Runtime::IO::SetDataDirectoryOverride({});
    Runtime::Preferences::Reload();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace TestSupport
