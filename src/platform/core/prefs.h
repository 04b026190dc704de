#pragma once
// The preference store: integer values by key in "preferences.json" in the persistent data
// directory. Loaded on first use. The file carries a CRC-32 of its values:
//   {"crc32": 2206706339, "values": {"isVibroOn": 1}}
// so that a damaged file is never taken for other keys or values. A damaged file is moved aside
// to "preferences.json.damaged" with one warning and the defaults are used; the next save writes
// a good file. Files of older builds (a flat object of integers, no checksum) still load.
// Saves are crash-safe (temporary file, sync, rename).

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
  // Every key and value in the store.
  static std::map<std::string, int> All();
  // Writes the store to disk; false when that failed, which is logged as an error (nothing is
  // thrown) and kept for LastSaveError until a save goes through.
  static bool Save();
  static std::string LastSaveError();
  // What went wrong with the file at the last load ("" when it loaded or was not there), so the
  // player can be told that the defaults replace it: "set aside as preferences.json.damaged",
  // or why that failed.
  static std::string LoadProblem();
  static int SaveFailureCount();
  // Forgets what is in memory so the next access reads the file again (after the data
  // directory changes, and in tests).
  static void Reload();
  static std::string FilePath();
  // The file's content for `values`, as Save writes it.
  static std::string Encode(const std::map<std::string, int>& values);
};

}  // namespace Runtime
