#pragma once
// A pool of components of type T whose templates are the children of one parent, each child
// one entity type keyed by its name. A record: a component holds it as a field and sets
// PoolParent in data.
//
// Per type the list holds the template at position 0 (never handed out) and spare clones after
// it, all switched off and children of PoolParent. Objects leave last in, first out; a type
// whose list is down to its template grows by one clone. After Init, Instantiate(type) and
// Return neither clone nor allocate while the lists keep their sizes.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/reflect.h"

namespace Zentrik::Helpers {

template <class T>
class PoolHelper {
 public:
  Runtime::Ref<Runtime::Transform> PoolParent;

  PoolHelper() = default;
  // The pool's objects are tracked by identity; a copy would hand the same objects out twice.
  PoolHelper(const PoolHelper&) = delete;
  PoolHelper& operator=(const PoolHelper&) = delete;

  void Reflect(Runtime::FieldVisitor& v) { Runtime::Field(v, "PoolParent", PoolParent); }

  // Takes every child of PoolParent as the template of the type named like it (switching it
  // off), then fills each type to entitiesCount objects, the template included.
  // Throws std::invalid_argument for a missing parent, a child without a T or a repeated name,
  // and std::logic_error on a second Init.
  void Init(int entitiesCount = 15);

  // A T of a type drawn uniformly; std::out_of_range when the pool has no types.
  T* Instantiate(bool enable = true);
  // A T of the named type with its object's active flag set to `enable`. It stays a child of
  // PoolParent; the caller places it. std::out_of_range for a name that is not a type.
  T* Instantiate(std::string_view type, bool enable = true);
  // Without this a string literal would pick the bool overload.
  T* Instantiate(const char* type, bool enable = true) {
    return Instantiate(std::string_view(type), enable);
  }
  T* Instantiate(const std::string& type, bool enable = true) {
    return Instantiate(std::string_view(type), enable);
  }

  // Switches the entity off under PoolParent and files it under the first type (in child
  // order) that its name begins with; with none, logs "Not found type for {entity}" as an error
  // and keeps it out of every list.
  void Return(T* entity);

  // The type names in child order (a new list on every call).
  std::vector<std::string> EntityTypes() const;

  // Expires with the pool; lets deferred returns (SimpleFX) notice a pool that is gone.
  std::weak_ptr<const void> AliveToken() const { return alive_; }

 private:
  struct Entry {
    std::string name;
    std::vector<Runtime::Ref<T>> items;  // [0] is the template
  };

  Runtime::Transform* Parent(const char* operation) const;
  Entry& Find(std::string_view type);
  T* CloneInto(Entry& entry);

  std::vector<Entry> entitiesPool_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

template <class T>
Runtime::Transform* PoolHelper<T>::Parent(const char* operation) const {
  Runtime::Transform* parent = PoolParent.get();
  if (!parent)
    throw std::invalid_argument(std::string("PoolHelper.") + operation + ": PoolParent is missing");
  return parent;
}

template <class T>
void PoolHelper<T>::Init(int entitiesCount) {
  Runtime::Transform* parent = Parent("Init");
  if (!entitiesPool_.empty()) throw std::logic_error("PoolHelper.Init: the pool is filled already");
  for (int i = 0; i < parent->childCount(); ++i) {
    Runtime::GameObject* child = parent->GetChild(i)->gameObject();
    T* entity = child->GetComponent<T>();
    if (!entity)
      throw std::invalid_argument("PoolHelper.Init: child " + child->GetName() + " has no " +
                                  Runtime::FullTypeName<T>());
    for (const Entry& e : entitiesPool_)
      if (e.name == child->GetName())
        throw std::invalid_argument("PoolHelper.Init: two children are named " + e.name);
    child->SetActive(false);
    Entry entry{child->GetName(), {}};
    // Room for the template, the clones and one grown clone, so that taking and returning
    // objects never reallocates.
    entry.items.reserve(static_cast<std::size_t>(std::max(entitiesCount, 1)) + 1);
    entry.items.emplace_back(entity);
    entitiesPool_.push_back(std::move(entry));
  }
  for (Entry& entry : entitiesPool_)
    while (static_cast<int>(entry.items.size()) < entitiesCount)
      entry.items.emplace_back(CloneInto(entry));
}

template <class T>
T* PoolHelper<T>::CloneInto(Entry& entry) {
  Runtime::Transform* parent = Parent("Instantiate");
  T* tmpl = entry.items.front().get();
  if (!tmpl)
    throw std::logic_error("PoolHelper: the template of type " + entry.name + " was destroyed");
  Runtime::GameObject* clone = tmpl->gameObject()->engine().Instantiate(tmpl->gameObject(), parent);
  return clone->template GetComponent<T>();
}

template <class T>
typename PoolHelper<T>::Entry& PoolHelper<T>::Find(std::string_view type) {
  for (Entry& e : entitiesPool_)
    if (e.name == type) return e;
  throw std::out_of_range("PoolHelper: no entity type named \"" + std::string(type) + "\"");
}

template <class T>
T* PoolHelper<T>::Instantiate(bool enable) {
  std::vector<std::string> types = EntityTypes();
  if (types.empty()) throw std::out_of_range("PoolHelper.Instantiate: the pool has no types");
  const int index = Runtime::Random::Range(0, static_cast<int>(types.size()));
  return Instantiate(std::string_view(types[static_cast<std::size_t>(index)]), enable);
}

template <class T>
T* PoolHelper<T>::Instantiate(std::string_view type, bool enable) {
  Entry& entry = Find(type);
  T* entity = nullptr;
  while (!entity) {
    // Spares destroyed by someone else read as none; drop them.
    if (entry.items.size() == 1) entry.items.emplace_back(CloneInto(entry));
    entity = entry.items.back().get();
    entry.items.pop_back();
  }
  entity->gameObject()->SetActive(enable);
  return entity;
}

template <class T>
void PoolHelper<T>::Return(T* entity) {
  if (!Runtime::IsAlive(entity)) throw std::invalid_argument("PoolHelper.Return: no entity");
  Runtime::GameObject* go = entity->gameObject();
  go->SetActive(false);
  go->transform()->SetParent(Parent("Return"));
  const std::string& name = go->GetName();
  for (Entry& e : entitiesPool_) {
    if (name.starts_with(e.name)) {
      e.items.emplace_back(entity);
      return;
    }
  }
  Runtime::Log::Error("Not found type for " + entity->ToString());
}

template <class T>
std::vector<std::string> PoolHelper<T>::EntityTypes() const {
  std::vector<std::string> types;
  types.reserve(entitiesPool_.size());
  for (const Entry& e : entitiesPool_) types.push_back(e.name);
  return types;
}

}  // namespace Zentrik::Helpers
