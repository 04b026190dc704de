#include "platform/core/prefs.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/io/files.h"

namespace Runtime {

namespace {
constexpr const char* kFileName = "preferences.json";

struct PrefState {
  bool loaded = false;
  std::map<std::string, int> values;
};
PrefState& P() {
  static PrefState s;
  return s;
}

void EnsureLoaded() {
  if (P().loaded) return;
  P().loaded = true;
  P().values.clear();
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
    auto j = nlohmann::json::parse(*text);
    if (!j.is_object()) throw std::runtime_error("not a JSON object");
    std::map<std::string, int> values;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!it.value().is_number_integer())
        throw std::runtime_error("value of \"" + it.key() + "\" is not an integer");
      auto v = it.value().get<long long>();
      if (v < INT32_MIN || v > INT32_MAX)
        throw std::runtime_error("value of \"" + it.key() + "\" is out of range");
      values[it.key()] = static_cast<int>(v);
    }
    P().values = std::move(values);
  } catch (const std::exception& e) {
    Log::Warning("preferences file " + path + " is damaged (" + e.what() + "); using defaults");
  }
}
}  // namespace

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

void Preferences::DeleteAll() {
  EnsureLoaded();
  P().values.clear();
}

void Preferences::Save() {
  EnsureLoaded();
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : P().values) j[k] = v;
  try {
    IO::EnsureDataDirectory();
    IO::WriteFileAtomic(FilePath(), j.dump(2) + "\n");
  } catch (const std::exception& e) {
    Log::Error(std::string("preferences could not be saved: ") + e.what());
  }
}

void Preferences::Reload() {
  P().loaded = false;
  P().values.clear();
}

}  // namespace Runtime
