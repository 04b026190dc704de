#pragma once
// The save store: whole records in files of the persistent data directory, in a binary form
// (see binary_record.h) and a compact JSON form, each in its own file.
//
// A record type is a copyable struct with `void Reflect(Runtime::FieldVisitor&)` and
//   static constexpr const char* kFullTypeName = "Brovana.Data.DataGameState";
// whose short name (after the last dot) names the files:
//   PathFor("/saves", T)     = <data dir> + "/saves" + "_" + "DataGameState"
//   JsonPathFor("/saves", T) = <data dir> + "/saves" + "_" + "DataGameState.json"
// The pieces are joined as plain text, so the folder argument is a file-name prefix; the store
// creates no directories. A folder argument that does not begin with "/" or that has a ".."
// part would leave the data directory and is refused (IOError from PathFor, so saves throw and
// loads give nullptr).
//
// Both forms are written crash-safely (temporary file, sync, rename, folder sync): a crash
// mid-save leaves the previous save or the new one, never a mix. Saving and deleting throw on
// failure; loading never throws: any failure gives nullptr and one information line on the
// runtime's log with the failure's message.
//
// With IsUseCash the last saved record of each type is kept in memory (whatever the folder
// argument) and loads of either form are served from there. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "framework/common/binary_record.h"
#include "framework/common/singleton.h"
#include "platform/core/json_io.h"
#include "platform/core/object.h"
#include "platform/io/files.h"

namespace Zentrik::Common {

template <class T>
concept SaveRecord = std::copy_constructible<T> && std::default_initializable<T> &&
    requires(T& t, Runtime::FieldVisitor& v) {
  t.Reflect(v);
  { T::kFullTypeName } -> std::convertible_to<const char*>;
};

class ToolSaver : public Singleton<ToolSaver> {
 public:
  bool IsUseCash = false;

  static std::string PathFor(const std::string& path, std::string_view typeShortName);
  // Whether the folder argument keeps the files inside the data directory.
  static bool StaysInside(const std::string& path);
  static std::string JsonPathFor(const std::string& path, std::string_view typeShortName);
  template <SaveRecord T>
  static std::string PathFor(const std::string& path) {
    return PathFor(path, Runtime::ShortTypeName<T>());
  }
  template <SaveRecord T>
  static std::string JsonPathFor(const std::string& path) {
    return JsonPathFor(path, Runtime::ShortTypeName<T>());
  }

  // Writes the binary form. With IsUseCash a copy of `data` is kept in memory.
  template <SaveRecord T>
  void Save(const std::string& path, const T& data) {
    WriteFile(PathFor<T>(path), BinaryRecord::Serialize(data, T::kFullTypeName));
    if (IsUseCash) cash_[typeid(T)] = std::make_shared<T>(data);
  }
  // The same, keeping `data` itself in memory, so that cached loads return this very object.
  template <SaveRecord T>
  void Save(const std::string& path, const std::shared_ptr<T>& data) {
    Save(path, *Checked(data));
    if (IsUseCash) cash_[typeid(T)] = data;
  }

  // Removes the binary file of T under `path`, then writes the JSON form.
  template <SaveRecord T>
  void SaveToJson(const std::string& path, const T& data) {
    Runtime::IO::DeleteFile(PathFor<T>(path));
    T copy = data;  // the visitor interface takes non-const fields
    WriteFile(JsonPathFor<T>(path), Runtime::WriteRecord(copy, RefusingEncoder()).dump());
    if (IsUseCash) cash_[typeid(T)] = std::make_shared<T>(data);
  }
  template <SaveRecord T>
  void SaveToJson(const std::string& path, const std::shared_ptr<T>& data) {
    SaveToJson(path, *Checked(data));
    if (IsUseCash) cash_[typeid(T)] = data;
  }

  template <SaveRecord T>
  std::shared_ptr<T> Load(const std::string& path) {
    if (auto cached = FromCash<T>()) return cached;
    try {
      const std::string file = PathFor<T>(path);
      const std::string bytes = ReadForLoad(file);
      auto record = std::make_shared<T>();
      try {
        BinaryRecord::Deserialize(*record, bytes, T::kFullTypeName);
      } catch (const std::exception& e) {
        throw BinaryRecord::SaveFormatError(file + ": " + e.what());
      }
      return record;
    } catch (const std::exception& e) {
      LogLoadFailure(e);
      return nullptr;
    }
  }

  template <SaveRecord T>
  std::shared_ptr<T> LoadJson(const std::string& path) {
    if (auto cached = FromCash<T>()) return cached;
    try {
      const std::string file = JsonPathFor<T>(path);
      const nlohmann::json fields = ParseJsonFile(file);
      auto record = std::make_shared<T>();
      Runtime::ReadContext ctx;
      ctx.file = file;
      ctx.allowUnknownFields = true;  // files of older or newer builds
      Runtime::ReadRecord(*record, fields, ctx);
      return record;
    } catch (const std::exception& e) {
      LogLoadFailure(e);
      return nullptr;
    }
  }

  // Deletes both forms' files; missing files are fine. The memory copy stays.
  template <SaveRecord T>
  void Delete(const std::string& path) {
    Runtime::IO::DeleteFile(PathFor<T>(path));
    Runtime::IO::DeleteFile(JsonPathFor<T>(path));
  }

 private:
  template <class T>
  std::shared_ptr<T> FromCash() const {
    if (!IsUseCash) return nullptr;
    auto it = cash_.find(typeid(T));
    return it == cash_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  static const std::shared_ptr<T>& Checked(const std::shared_ptr<T>& data) {
    if (!data) throw std::invalid_argument("ToolSaver: cannot save a missing record");
    return data;
  }

  static void WriteFile(const std::string& file, std::string_view bytes);
  // The file's bytes (capped); throws with a message naming the file when it is missing.
  static std::string ReadForLoad(const std::string& file);
  static nlohmann::json ParseJsonFile(const std::string& file);
  static const Runtime::RefEncoder& RefusingEncoder();
  static void LogLoadFailure(const std::exception& e);

  std::unordered_map<std::type_index, std::shared_ptr<void>> cash_;
};

}  // namespace Zentrik::Common
