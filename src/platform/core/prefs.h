#pragma once
// The preference store: integer values by key in "preferences.json" in the persistent data
// directory. Loaded on first use; a damaged file gives the defaults and one warning, and the next
// save writes a good file. Saves are crash-safe (temporary file, sync, rename).

#include <cstdint>
#include <map>
#include <string>

namespace Runtime {

class Preferences {
 public:
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetInt(const std::string& key, int value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes the store to disk; failures are logged as errors, nothing is thrown.
  static void Save();
  // Forgets what is in memory so the next access reads the file again (after the data
  // directory changes, and in tests).
  static void Reload();
  static std::string FilePath();
};

}  // namespace Runtime
