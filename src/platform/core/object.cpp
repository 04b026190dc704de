/*
 * Supplies object ids and the process-wide type registry, a mutex-guarded pair of maps. Types are
 * stored by name, under both full and short name, while the index map leads from a C++ type to its
 * full name and so back into the first map.
 */
#include "platform/core/object.h"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Runtime {

std::uint64_t Object::NextId() {
  static std::atomic<std::uint64_t> next{1};
  // Atomic, so objects created on different threads get distinct ids, starting at 1.
  return next++;
}

std::string Object::ToString() const { return name_ + " (" + GetType().fullName + ")"; }

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, TypeInfo> byName;
  std::map<std::type_index, std::string> byIndex;
};
Registry& Reg() {
  static Registry r;
  return r;
}
}  // namespace

void TypeRegistry::Add(const TypeInfo& info) {
  std::lock_guard lock(Reg().mutex);
  Reg().byName[info.fullName] = info;
  // Short names are a convenience for data files; the first type to claim one keeps it.
  Reg().byName.try_emplace(info.shortName, info);
  Reg().byIndex[info.index] = info.fullName;
}

const TypeInfo* TypeRegistry::Find(const std::string& name) {
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().byName.find(name);
  // The pointer outlives the lock because map nodes do not move on insertion; adding the same full
  // name again overwrites the entry in place.
  return it == Reg().byName.end() ? nullptr : &it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index index) {
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().byIndex.find(index);
  if (it == Reg().byIndex.end()) return nullptr;
  auto n = Reg().byName.find(it->second);
  return n == Reg().byName.end() ? nullptr : &n->second;
}

std::vector<TypeInfo> TypeRegistry::All() {
  std::lock_guard lock(Reg().mutex);
  std::vector<TypeInfo> out;
  // The short-name alias of "A.B" sits under "B" and is skipped here.
  for (const auto& [name, info] : Reg().byName)
    if (name == info.fullName) out.push_back(info);
  return out;
}

void ThrowMissingReference(const std::string& typeName) {
  throw std::logic_error("reference to a missing or destroyed " + typeName);
}

}  // namespace Runtime
