#pragma once
// Reading and writing declared fields as JSON. Used by data files (scenes, prefabs, levels,
// configuration assets), by cloning (fields written, then read into the copy with references
// re-pointed) and by debug dumps.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/core/reflect.h"

namespace Runtime {

// A problem in a data file: the file, the place in it (a JSON pointer) and what is wrong.
class DataError : public std::runtime_error {
 public:
  DataError(std::string file, std::string pointer, std::string problem)
      : std::runtime_error(file + ": " + (pointer.empty() ? std::string("/") : pointer) + ": " +
                           problem),
        file_(std::move(file)),
        pointer_(std::move(pointer)),
        problem_(std::move(problem)) {}
  const std::string& file() const { return file_; }
  const std::string& pointer() const { return pointer_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string file_, pointer_, problem_;
};

// Turns a referenced object into JSON (for dumps and copies).
using RefEncoder = std::function<nlohmann::json(const std::shared_ptr<Object>&)>;
// Resolves a JSON reference for a slot; throws DataError (via ReadContext::Fail) when it cannot.
struct ReadContext;
using RefResolver =
    std::function<std::shared_ptr<Object>(const nlohmann::json&, ObjectSlot&, ReadContext&)>;

struct ReadContext {
  std::string file;
  std::string pointer;  // of the fields object being read
  RefResolver resolve;
  bool allowUnknownFields = false;
  // Values come back exactly as written (saves): quaternions are taken as stored, not
  // normalised, and Euler forms are refused.
  bool exact = false;
  [[noreturn]] void Fail(const std::string& at, const std::string& problem) const {
    throw DataError(file, at, problem);
  }
};

nlohmann::json WriteFields(Object& obj, const RefEncoder& encode);
void ReadFields(Object& obj, const nlohmann::json& fields, ReadContext& ctx);

// Records (plain serialisable values) through the same declarations.
template <class T>
nlohmann::json WriteRecord(T& record, const RefEncoder& encode);
template <class T>
void ReadRecord(T& record, const nlohmann::json& fields, ReadContext& ctx);

nlohmann::json WriteSlotFields(RecordSlot& slot, const RefEncoder& encode);
void ReadSlotFields(RecordSlot& slot, const nlohmann::json& fields, ReadContext& ctx);

template <class T>
nlohmann::json WriteRecord(T& record, const RefEncoder& encode) {
  detail::ValueRecordSlot<T> slot(record);
  return WriteSlotFields(slot, encode);
}
template <class T>
void ReadRecord(T& record, const nlohmann::json& fields, ReadContext& ctx) {
  detail::ValueRecordSlot<T> slot(record);
  ReadSlotFields(slot, fields, ctx);
}

// Copies the declared fields of src into dst (same type). References to objects that are keys
// of `remap` are re-pointed at the mapped object; others stay.
void CopyFields(const Object& src, Object& dst,
                const std::unordered_map<const Object*, std::shared_ptr<Object>>& remap);

// A readable dump of an object's fields (references by name).
nlohmann::json DumpFields(Object& obj);

std::string JsonTypeName(const nlohmann::json& j);

// A key as one JSON pointer token ("~" and "/" escaped).
std::string JsonPointerToken(std::string_view key);

}  // namespace Runtime
