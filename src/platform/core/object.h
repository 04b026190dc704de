#pragma once
// Base of every runtime object (scene objects, components, configuration assets) with its
// run-time type information, and Ref<T>: a non-owning reference that reads as none once the
// object is destroyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Runtime {

class Object;
class FieldVisitor;
class Component;

// The per-frame moments of a component type, as bits: the frame loop walks a component only for
// the moments its type declares (itself or through a base between it and Component).
inline constexpr std::uint8_t kFixedUpdateMoment = 1;
inline constexpr std::uint8_t kUpdateMoment = 2;
inline constexpr std::uint8_t kLateUpdateMoment = 4;
inline constexpr std::uint8_t kAllFrameMoments = 7;

struct TypeInfo {
  std::string fullName;   // dotted, e.g. "Brovana.Configs.GameSettings"
  std::string shortName;  // class name without namespace
  std::type_index index{typeid(void)};
  std::function<std::shared_ptr<Object>()> factory;  // empty for abstract types
  int executionOrder = 0;  // lower runs its creation step earlier within one activation
  std::uint8_t frameMoments = kAllFrameMoments;  // components: the moments the type declares
};

template <class T>
const TypeInfo& MakeTypeInfo(const char* fullName, int executionOrder = 0);

// Declares the run-time type of a class derived from Object. Put it in the class body.
#define RUNTIME_TYPE(Class, FullName)                \
 public:                                             \
  static const ::Runtime::TypeInfo& StaticType() {   \
    return ::Runtime::MakeTypeInfo<Class>(FullName); \
  }                                                  \
  const ::Runtime::TypeInfo& GetType() const override { return StaticType(); }

#define RUNTIME_TYPE_ORDERED(Class, FullName, Order)        \
 public:                                                    \
  static const ::Runtime::TypeInfo& StaticType() {          \
    return ::Runtime::MakeTypeInfo<Class>(FullName, Order); \
  }                                                         \
  const ::Runtime::TypeInfo& GetType() const override { return StaticType(); }

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  virtual const TypeInfo& GetType() const = 0;
  // Declares the serialised fields; one declaration serves loading, cloning and dumps.
  virtual void Reflect(FieldVisitor&) {}
  // Values just read from a data file that the type cannot work with (a speed of 0, a radius
  // below 0): each as the field's path below the fields object ("Speed", "Record/Count") and
  // the problem. The loader reports the first as a data error at that field.
  struct FieldProblem {
    std::string field;
    std::string problem;
  };
  virtual void CheckFields(std::vector<FieldProblem>&) const {}

  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool IsDestroyed() const { return destroyed_; }
  std::uint64_t InstanceId() const { return id_; }

  // Text form used in log lines: "name (ShortType)".
  virtual std::string ToString() const;

 protected:
  friend class Engine;
  friend class GameObject;
  void MarkDestroyed() { destroyed_ = true; }

 private:
  static std::uint64_t NextId();
  std::string name_;
  bool destroyed_ = false;
  std::uint64_t id_ = NextId();
};

// Registry of named types, for data files (component and asset types by name). The only way in
// is Add, called from each module's Register*Types list, so that what a data file can name does
// not depend on which types some code happened to touch first.
class TypeRegistry {
 public:
  static void Add(const TypeInfo& info);
  template <class T>
  static void Add() {
    Add(T::StaticType());
  }
  // Accepts the full dotted name or the short name.
  static const TypeInfo* Find(const std::string& name);
  static const TypeInfo* Find(std::type_index index);
  // Every registered type once, by full name.
  static std::vector<TypeInfo> All();
};

namespace detail {

// A moment counts as declared unless T's is the do-nothing one of Component itself (a pointer to
// a member that Component declares has Component's class type). When T's own is out of reach
// (private, ambiguous) it counts as declared.
#define RUNTIME_DECLARES_MOMENT(Moment)                                    \
  template <class T>                                                       \
  constexpr bool Declares##Moment() {                                      \
    if constexpr (requires { &T::Moment; }) {                              \
      return !std::is_same_v<decltype(&T::Moment), void (Component::*)()>; \
    } else {                                                               \
      return true;                                                         \
    }                                                                      \
  }
RUNTIME_DECLARES_MOMENT(FixedUpdate)
RUNTIME_DECLARES_MOMENT(Update)
RUNTIME_DECLARES_MOMENT(LateUpdate)
#undef RUNTIME_DECLARES_MOMENT

template <class T>
constexpr std::uint8_t DeclaredFrameMoments() {
  return (DeclaresFixedUpdate<T>() ? kFixedUpdateMoment : 0) |
         (DeclaresUpdate<T>() ? kUpdateMoment : 0) |
         (DeclaresLateUpdate<T>() ? kLateUpdateMoment : 0);
}

}  // namespace detail

template <class T>
const TypeInfo& MakeTypeInfo(const char* fullName, int executionOrder) {
  static const TypeInfo info = [&] {
    TypeInfo t;
    t.fullName = fullName;
    auto dot = t.fullName.rfind('.');
    t.shortName = dot == std::string::npos ? t.fullName : t.fullName.substr(dot + 1);
    t.index = std::type_index(typeid(T));
    t.executionOrder = executionOrder;
    t.frameMoments = detail::DeclaredFrameMoments<T>();
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      t.factory = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    }
    return t;
  }();
  return info;
}

// Full dotted name of T: its declared name for runtime types, else the compiler's name.
template <class T>
std::string FullTypeName() {
  if constexpr (requires { T::StaticType(); }) {
    return T::StaticType().fullName;
  } else if constexpr (requires { T::kFullTypeName; }) {
    return T::kFullTypeName;
  } else {
    return typeid(T).name();
  }
}

template <class T>
std::string ShortTypeName() {
  std::string full = FullTypeName<T>();
  auto dot = full.rfind('.');
  return dot == std::string::npos ? full : full.substr(dot + 1);
}

// Non-owning reference. Reads as none once the object has been destroyed (or freed).
template <class T>
class Ref {
 public:
  using element_type_tag = T;
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* obj) { Reset(obj); }
  Ref(const std::shared_ptr<T>& obj) : ptr_(obj), raw_(obj.get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other)
      : ptr_(other.weak()), raw_(other.ptr_.expired() ? nullptr : other.raw_) {}

  void Reset(T* obj = nullptr) {
    if (!obj) {
      ptr_.reset();
      raw_ = nullptr;
      return;
    }
    std::shared_ptr<Object> self = static_cast<Object*>(obj)->shared_from_this();
    ptr_ = std::shared_ptr<T>(self, obj);
    raw_ = obj;
  }

  // Whether the object still lives is one read of its use count (no lock, which would take and
  // drop a count: references are read all over every frame).
  T* get() const {
    if (!raw_ || ptr_.expired() || static_cast<const Object*>(raw_)->IsDestroyed()) return nullptr;
    return raw_;
  }
  T* operator->() const {
    T* p = get();
    if (!p) ThrowMissing();
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  const std::weak_ptr<T>& weak() const { return ptr_; }
  std::shared_ptr<T> lock() const {
    auto s = ptr_.lock();
    if (s && static_cast<const Object*>(s.get())->IsDestroyed()) return nullptr;
    return s;
  }

 private:
  template <class U>
  friend class Ref;
  [[noreturn]] static void ThrowMissing();
  std::weak_ptr<T> ptr_;
  T* raw_ = nullptr;  // the object of ptr_, read only while ptr_ has not expired
};

[[noreturn]] void ThrowMissingReference(const std::string& typeName);

template <class T>
void Ref<T>::ThrowMissing() {
  ThrowMissingReference(FullTypeName<T>());
}

// The object of `p` is alive and not destroyed.
inline bool IsAlive(const Object* p) { return p && !p->IsDestroyed(); }

}  // namespace Runtime
