#pragma once
// The service box: one registered object per run-time class, for the running scene.
//
// Add keys an object by its own most-derived class; Get/Has/Remove key by the type argument, so
// an object is found only under its exact class. Objects handed over as shared_ptr are owned by
// the box; runtime objects handed over as plain pointers (components) stay owned by their scene
// and read as none once destroyed.
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "framework/common/scene_hooks.h"
#include "framework/common/singleton.h"
#include "framework/common/tool_signals.h"
#include "platform/core/object.h"

namespace Zentrik::Common {

class ToolBox : public Singleton<ToolBox> {
 public:
  struct Entry {
    std::shared_ptr<void> owned;           // set when the box shares ownership
    std::weak_ptr<Runtime::Object> scene;  // set for runtime objects the scene owns
    void* object = nullptr;                // the most-derived object
    const Runtime::Object* runtimeObject = nullptr;
    INeedDestroy* destroyHook = nullptr;

    bool Alive() const {
      if (!runtimeObject) return true;
      if (!owned && scene.expired()) return false;
      return !runtimeObject->IsDestroyed();
    }
  };
  using BoxMap = std::unordered_map<std::type_index, Entry>;

  ToolBox() = default;

  template <class T>
  static void Add(std::shared_ptr<T> instance) {
    if (!instance) throw std::invalid_argument("ToolBox.Add: instance is null");
    Entry e = MakeEntry(instance.get());
    e.owned = std::shared_ptr<void>(instance, e.object);
    Instance().Insert<T>(KeyOf(*instance), std::move(e));
  }
  template <class T>
  requires std::is_base_of_v<Runtime::Object, T>
  static void Add(T* instance) {
    if (!instance) throw std::invalid_argument("ToolBox.Add: instance is null");
    Entry e = MakeEntry(instance);
    e.scene = static_cast<Runtime::Object*>(instance)->weak_from_this();
    Instance().Insert<T>(KeyOf(*instance), std::move(e));
  }

  // The object registered under exactly T, or none (logged when nothing is registered).
  template <class T>
  static T* Get() {
    const BoxMap& box = Instance().box_;
    auto it = box.find(typeid(T));
    if (it == box.end()) {
      LogNotFound(Runtime::FullTypeName<T>());
      return nullptr;
    }
    if (!it->second.Alive()) return nullptr;
    return static_cast<T*>(it->second.object);
  }
  // As Get, sharing ownership (for objects that outlive a look-up).
  template <class T>
  static std::shared_ptr<T> GetShared() {
    T* raw = Get<T>();
    if (!raw) return nullptr;
    const Entry& e = Instance().box_.find(typeid(T))->second;
    std::shared_ptr<void> keep = e.owned ? e.owned : std::shared_ptr<void>(e.scene.lock());
    return std::shared_ptr<T>(keep, raw);
  }
  // Whether T is registered, even if the registered component has since been destroyed.
  template <class T>
  static bool Has() {
    return Instance().box_.count(typeid(T)) != 0;
  }
  // Never throws: failures become a warning and false.
  template <class T>
  static bool Remove() {
    return Instance().RemoveKey(typeid(T));
  }
  static void Clear();

  static ToolSignals& Signals() { return Instance().signals_; }
  const BoxMap& Box() const { return box_; }

 private:
  template <class T>
  static std::type_index KeyOf(const T& instance) {
    if constexpr (std::is_polymorphic_v<T>) {
      return typeid(instance);
    } else {
      return typeid(T);
    }
  }
  template <class T>
  static Entry MakeEntry(T* instance) {
    Entry e;
    if constexpr (std::is_polymorphic_v<T>) {
      e.object = dynamic_cast<void*>(instance);
      e.destroyHook = dynamic_cast<INeedDestroy*>(instance);
      e.runtimeObject = dynamic_cast<const Runtime::Object*>(instance);
    } else {
      e.object = instance;
    }
    return e;
  }
  template <class T>
  void Insert(std::type_index key, Entry e) {
    if (!box_.try_emplace(key, std::move(e)).second)
      RefuseDuplicate(Runtime::FullTypeName<T>(), key);
  }
  void RefuseDuplicate(const std::string& typeArgument, std::type_index key);
  bool RemoveKey(std::type_index key);
  static void LogNotFound(const std::string& fullName);
  // Deletes every preference and saves the store.
  void ClearPreferences();

  BoxMap box_;
  ToolSignals signals_;
};

}  // namespace Zentrik::Common
