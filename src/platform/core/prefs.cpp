/*
 * Keeps integer preferences in one in-memory state that is filled from the file on first access.
 * Getters and setters work on that state alone, and changes reach the disk only through Save.
 * Decode and Encode are the two sides of the file format: Encode adds a checksum of the values,
 * and Decode throws on a mismatch, which makes EnsureLoaded set the file aside and start empty.
 */
#include "platform/core/prefs.h"

#include <zlib.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/io/files.h"

namespace Runtime {

namespace {
constexpr const char* kFileName = "preferences.json";

constexpr const char* kDamagedSuffix = ".damaged";

struct PrefState {
  bool loaded = false;
  std::map<std::string, int> values;
  std::string lastSaveError;
  std::string loadProblem;
  int saveFailures = 0;
};

// Computed over the compact dump, whose keys are sorted, so the file's indentation and key order
// do not affect it.
std::uint32_t Checksum(const nlohmann::json& values) {
  const std::string bytes = values.dump();
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::map<std::string, int> IntegerValues(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("not a JSON object");
  std::map<std::string, int> values;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // A value such as 1.0 or true fails here, and one bad value rejects the whole file.
    if (!it.value().is_number_integer())
      throw std::runtime_error("value of \"" + it.key() + "\" is not an integer");
    auto v = it.value().get<long long>();
    if (v < INT32_MIN || v > INT32_MAX)
      throw std::runtime_error("value of \"" + it.key() + "\" is out of range");
    values[it.key()] = static_cast<int>(v);
  }
  return values;
}

std::map<std::string, int> Decode(const std::string& text) {
  auto j = nlohmann::json::parse(text);
  if (!j.is_object()) throw std::runtime_error("not a JSON object");
  const bool checked = j.contains("crc32") || j.contains("values");
  // Older builds wrote the values alone; such a file holds integers only, which a checksummed
  // file never does at its top level, so a damaged new file is not read as an old one.
  if (!checked) return IntegerValues(j);
  // {"crc32": 5} alone stops here instead of loading as a preference named "crc32".
  if (j.size() != 2 || !j.contains("crc32") || !j.contains("values"))
    throw std::runtime_error("expected exactly \"crc32\" and \"values\"");
  const auto& crc = j["crc32"];
  // The parser stores non-negative integers as unsigned, so this refuses negatives and fractions;
  // the limit keeps the later 32-bit read from cutting off high bits.
  if (!crc.is_number_unsigned() || crc.get<std::uint64_t>() > UINT32_MAX)
    throw std::runtime_error("\"crc32\" is not a 32-bit checksum");
  std::map<std::string, int> values = IntegerValues(j["values"]);
  if (Checksum(j["values"]) != crc.get<std::uint32_t>())
    throw std::runtime_error("checksum mismatch");
  return values;
}
PrefState& P() {
  static PrefState s;
  return s;
}

void EnsureLoaded() {
  if (P().loaded) return;
  // Set before the attempt, so a failed load is not repeated, or warned about again, on each
  // access until Reload.
  P().loaded = true;
  P().values.clear();
  P().loadProblem.clear();
  std::string path = Preferences::FilePath();
  std::optional<std::string> text;
  try {
    text = IO::ReadFile(path, 1 << 20);
  } catch (const std::exception& e) {
    Log::Warning(std::string("preferences could not be read, using defaults: ") + e.what());
    return;
  }
  if (!text) return;
  try {
    // Decode returns a complete map or throws, so a damaged file leaves the store empty, not half
    // filled.
    P().values = Decode(*text);
  } catch (const std::exception& e) {
    // Kept for a look by hand; the next save writes a good file in its place.
    std::error_code ec;
    // The error_code form reports failure without throwing, and the outcome goes into the message.
    // An earlier damaged copy is replaced.
    std::filesystem::rename(path, path + kDamagedSuffix, ec);
    P().loadProblem = ec ? "it could not be set aside (" + ec.message() + ")"
                         : std::string("set aside as ") + kFileName + kDamagedSuffix;
    Log::Warning("preferences file " + path + " is damaged (" + e.what() + "); " + P().loadProblem +
                 "; using defaults");
  }
}
}  // namespace

// Built anew on each call, so it follows a change of the data directory.
std::string Preferences::FilePath() { return (IO::DataDirectory() / kFileName).string(); }

int Preferences::GetInt(const std::string& key, int defaultValue) {
  EnsureLoaded();
  auto it = P().values.find(key);
  return it == P().values.end() ? defaultValue : it->second;
}

void Preferences::SetInt(const std::string& key, int value) {
  EnsureLoaded();
  P().values[key] = value;
}

bool Preferences::HasKey(const std::string& key) {
  EnsureLoaded();
  return P().values.count(key) > 0;
}

void Preferences::DeleteKey(const std::string& key) {
  EnsureLoaded();
  P().values.erase(key);
}

std::map<std::string, int> Preferences::All() {
  EnsureLoaded();
  return P().values;
}

void Preferences::DeleteAll() {
  // Without loading first, the next access would read the file and bring the deleted keys back.
  EnsureLoaded();
  P().values.clear();
}

std::string Preferences::Encode(const std::map<std::string, int>& values) {
  // Starting from an object makes an empty store write {} and not null, which IntegerValues would
  // refuse.
  nlohmann::json v = nlohmann::json::object();
  for (const auto& [k, value] : values) v[k] = value;
  nlohmann::json j = {{"crc32", Checksum(v)}, {"values", v}};
  return j.dump(2) + "\n";
}

bool Preferences::Save() {
  // Saving before any other access would otherwise overwrite the existing file with an empty
  // store.
  EnsureLoaded();
  try {
    IO::EnsureDataDirectory();
    IO::WriteFileAtomic(FilePath(), Encode(P().values));
  } catch (const std::exception& e) {
    ++P().saveFailures;
    P().lastSaveError = e.what();
    Log::Error(std::string("preferences could not be saved: ") + e.what());
    return false;
  }
  P().lastSaveError.clear();
  return true;
}

std::string Preferences::LastSaveError() { return P().lastSaveError; }

std::string Preferences::LoadProblem() {
  EnsureLoaded();
  return P().loadProblem;
}

int Preferences::SaveFailureCount() { return P().saveFailures; }

void Preferences::Reload() {
  // Unsaved changes are lost. The load problem is cleared by the next load, while the save error
  // and failure count stay.
  P().loaded = false;
  P().values.clear();
}

}  // namespace Runtime
