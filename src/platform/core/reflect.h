#pragma once
// Field declarations. A type lists its serialised fields once, in Reflect(FieldVisitor&), with
// Field(v, "Name", member); the same list serves loading from data files, cloning and dumps.
//
// Supported field kinds: bool, 32/64-bit integers, float, double, std::string, enums (stored as
// their integer, or as a name when EnumNames<E> is specialised), Vector2/3, Quaternion, Color,
// DateTime, records (a member `void Reflect(FieldVisitor&)` or a free `ReflectValue(v, x)`),
// std::shared_ptr<record>, Ref<T> and std::shared_ptr<T> for runtime objects (T derived from
// Object), and std::vector of any of these.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/core/object.h"
#include "platform/math/math.h"

namespace Runtime {

// A slot that holds a reference to a runtime object, weak (scene references) or strong (assets).
class ObjectSlot {
 public:
  virtual ~ObjectSlot() = default;
  virtual std::shared_ptr<Object> Get() const = 0;
  // Returns false when `obj` is not of the expected type.
  virtual bool Set(const std::shared_ptr<Object>& obj) = 0;
  virtual const std::string& ExpectedTypeName() const = 0;
  virtual bool IsStrong() const = 0;
  // Used to accept a GameObject for a component slot: picks the component of the type.
  virtual std::type_index ExpectedType() const = 0;
};

class ListSlot {
 public:
  virtual ~ListSlot() = default;
  virtual std::size_t Size() const = 0;
  virtual void Resize(std::size_t n) = 0;
  virtual void VisitElement(FieldVisitor& v, std::size_t i) = 0;
};

class RecordSlot {
 public:
  virtual ~RecordSlot() = default;
  // For nullable records (shared_ptr): whether a value is present, and creating one.
  virtual bool Present() const { return true; }
  virtual void Create() {}
  virtual void Clear() {}
  virtual void VisitFields(FieldVisitor& v) = 0;
};

template <class E>
struct EnumNames {
  // Specialise with: static constexpr std::pair<E, const char*> values[] = {...};
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Visit(std::string_view name, bool& v) = 0;
  virtual void Visit(std::string_view name, std::int32_t& v) = 0;
  virtual void Visit(std::string_view name, std::int64_t& v) = 0;
  virtual void Visit(std::string_view name, float& v) = 0;
  virtual void Visit(std::string_view name, double& v) = 0;
  virtual void Visit(std::string_view name, std::string& v) = 0;
  virtual void Visit(std::string_view name, Vector2& v) = 0;
  virtual void Visit(std::string_view name, Vector3& v) = 0;
  virtual void Visit(std::string_view name, Quaternion& v) = 0;
  virtual void Visit(std::string_view name, Color& v) = 0;
  virtual void Visit(std::string_view name, DateTime& v) = 0;
  // Enumerations: the integer value plus the names known for it (may be empty).
  virtual void VisitEnum(std::string_view name, std::int32_t& v,
                         std::span<const std::pair<std::int32_t, const char*>> names) = 0;
  virtual void VisitObject(std::string_view name, ObjectSlot& slot) = 0;
  virtual void VisitList(std::string_view name, ListSlot& list) = 0;
  virtual void VisitRecord(std::string_view name, RecordSlot& record) = 0;
};

template <class T>
void Field(FieldVisitor& v, std::string_view name, T& value);

namespace detail {

template <class T>
concept HasMemberReflect = requires(T& t, FieldVisitor& v) {
  t.Reflect(v);
};
template <class T>
concept HasFreeReflect = requires(T& t, FieldVisitor& v) {
  ReflectValue(v, t);
};
template <class T>
concept IsRecord = (HasMemberReflect<T> || HasFreeReflect<T>)&&!std::is_base_of_v<Object, T>;

template <class T>
void ReflectRecord(FieldVisitor& v, T& t) {
  if constexpr (HasMemberReflect<T>) {
    t.Reflect(v);
  } else {
    ReflectValue(v, t);
  }
}

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

template <class T>
class WeakSlot final : public ObjectSlot {
 public:
  explicit WeakSlot(Ref<T>& r) : ref_(r) {}
  std::shared_ptr<Object> Get() const override {
    auto s = ref_.lock();
    if (!s) return nullptr;
    return std::shared_ptr<Object>(s, static_cast<Object*>(s.get()));
  }
  bool Set(const std::shared_ptr<Object>& obj) override {
    if (!obj) {
      ref_ = nullptr;
      return true;
    }
    T* t = dynamic_cast<T*>(obj.get());
    if (!t) return false;
    ref_ = Ref<T>(t);
    return true;
  }
  const std::string& ExpectedTypeName() const override {
    static const std::string n = FullTypeName<T>();
    return n;
  }
  bool IsStrong() const override { return false; }
  std::type_index ExpectedType() const override { return typeid(T); }

 private:
  Ref<T>& ref_;
};

template <class T>
class StrongSlot final : public ObjectSlot {
 public:
  explicit StrongSlot(std::shared_ptr<T>& r) : ref_(r) {}
  std::shared_ptr<Object> Get() const override {
    if (!ref_) return nullptr;
    return std::shared_ptr<Object>(ref_, static_cast<Object*>(ref_.get()));
  }
  bool Set(const std::shared_ptr<Object>& obj) override {
    if (!obj) {
      ref_.reset();
      return true;
    }
    T* t = dynamic_cast<T*>(obj.get());
    if (!t) return false;
    ref_ = std::shared_ptr<T>(obj, t);
    return true;
  }
  const std::string& ExpectedTypeName() const override {
    static const std::string n = FullTypeName<T>();
    return n;
  }
  bool IsStrong() const override { return true; }
  std::type_index ExpectedType() const override { return typeid(T); }

 private:
  std::shared_ptr<T>& ref_;
};

template <class T>
class VectorSlot final : public ListSlot {
 public:
  explicit VectorSlot(std::vector<T>& v) : v_(v) {}
  std::size_t Size() const override { return v_.size(); }
  void Resize(std::size_t n) override { v_.resize(n); }
  void VisitElement(FieldVisitor& v, std::size_t i) override { Field(v, "", v_[i]); }

 private:
  std::vector<T>& v_;
};

template <class T>
class ValueRecordSlot final : public RecordSlot {
 public:
  explicit ValueRecordSlot(T& t) : t_(t) {}
  void VisitFields(FieldVisitor& v) override { ReflectRecord(v, t_); }

 private:
  T& t_;
};

template <class T>
class SharedRecordSlot final : public RecordSlot {
 public:
  explicit SharedRecordSlot(std::shared_ptr<T>& t) : t_(t) {}
  bool Present() const override { return t_ != nullptr; }
  void Create() override { t_ = std::make_shared<T>(); }
  void Clear() override { t_.reset(); }
  void VisitFields(FieldVisitor& v) override { ReflectRecord(v, *t_); }

 private:
  std::shared_ptr<T>& t_;
};

template <class E>
std::span<const std::pair<std::int32_t, const char*>> EnumNameTable() {
  if constexpr (requires { EnumNames<E>::values; }) {
    static const auto table = [] {
      std::vector<std::pair<std::int32_t, const char*>> t;
      for (const auto& [e, n] : EnumNames<E>::values)
        t.emplace_back(static_cast<std::int32_t>(e), n);
      return t;
    }();
    return table;
  } else {
    return {};
  }
}

}  // namespace detail

// The value `name` stands for in an enumeration's `names`, or none.
inline std::optional<std::int32_t> EnumValueNamed(
    std::span<const std::pair<std::int32_t, const char*>> names, std::string_view name) {
  for (const auto& [value, n] : names)
    if (name == n) return value;
  return std::nullopt;
}

// What a reader reports for a name that is none of `names`: the name, and the ones it knows.
inline std::string UnknownEnumName(std::string_view name,
                                   std::span<const std::pair<std::int32_t, const char*>> names) {
  std::string known;
  for (const auto& [value, n] : names) known += (known.empty() ? "" : ", ") + std::string(n);
  return "unknown value \"" + std::string(name) + "\"" +
         (known.empty() ? std::string() : " (expected one of " + known + ")");
}

template <class T>
void Field(FieldVisitor& v, std::string_view name, T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, std::int32_t> ||
                std::is_same_v<U, std::int64_t> || std::is_same_v<U, float> ||
                std::is_same_v<U, double> || std::is_same_v<U, std::string> ||
                std::is_same_v<U, Vector2> || std::is_same_v<U, Vector3> ||
                std::is_same_v<U, Quaternion> || std::is_same_v<U, Color> ||
                std::is_same_v<U, DateTime>) {
    v.Visit(name, value);
  } else if constexpr (std::is_enum_v<U>) {
    auto raw = static_cast<std::int32_t>(value);
    v.VisitEnum(name, raw, detail::EnumNameTable<U>());
    value = static_cast<U>(raw);
  } else if constexpr (detail::IsRef<U>::value) {
    using E = typename U::element_type_tag;
    detail::WeakSlot<E> slot(value);
    v.VisitObject(name, slot);
  } else if constexpr (detail::IsSharedPtr<U>::value) {
    using E = typename U::element_type;
    if constexpr (std::is_base_of_v<Object, E>) {
      detail::StrongSlot<E> slot(value);
      v.VisitObject(name, slot);
    } else {
      static_assert(detail::IsRecord<E>, "shared_ptr field of a type without Reflect");
      detail::SharedRecordSlot<E> slot(value);
      v.VisitRecord(name, slot);
    }
  } else if constexpr (detail::IsVector<U>::value) {
    detail::VectorSlot<typename U::value_type> slot(value);
    v.VisitList(name, slot);
  } else {
    static_assert(detail::IsRecord<U>, "field type is not supported by the reflection");
    detail::ValueRecordSlot<U> slot(value);
    v.VisitRecord(name, slot);
  }
}

}  // namespace Runtime
