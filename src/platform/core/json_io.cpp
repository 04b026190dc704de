/*
 * Converts reflected objects to and from JSON through the one FieldVisitor interface. Writer
 * stores each field an object presents under its name; Reader looks up the same names, checks type
 * and range, and assigns. Nested lists and records get a visitor of their own, while object
 * references are left to the caller's encode and resolve callbacks. Problems in the input go to
 * ReadContext::Fail with a JSON pointer to the offending value, and the code relies on that call
 * not returning. CopyFields joins both directions to copy one object's fields onto another.
 */
#include "platform/core/json_io.h"

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace Runtime {

using nlohmann::json;

// The names include their article so that they fit after "got" in the error messages. Signed and
// unsigned integers read the same.
std::string JsonTypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

// Escapes a key for use as one step of a JSON pointer, so a slash inside a key is not taken for a
// separator: "a/b~c" becomes "a~1b~0c". Working character by character keeps the added tildes from
// being escaped again.
std::string JsonPointerToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

namespace {

// ---------------------------------------------------------------- writer

class Writer final : public FieldVisitor {
 public:
  // Keeps references to both arguments, so they must outlive the writer. target is an object when
  // fields are written and an array when list elements are.
  Writer(json& target, const RefEncoder& encode) : target_(target), encode_(encode) {}

  void Visit(std::string_view n, bool& v) override { Put(n, v); }
  void Visit(std::string_view n, std::int32_t& v) override { Put(n, v); }
  void Visit(std::string_view n, std::int64_t& v) override { Put(n, v); }
  void Visit(std::string_view n, float& v) override { Put(n, v); }
  void Visit(std::string_view n, double& v) override { Put(n, v); }
  void Visit(std::string_view n, std::string& v) override { Put(n, v); }
  void Visit(std::string_view n, Vector2& v) override { Put(n, json::array({v.x, v.y})); }
  void Visit(std::string_view n, Vector3& v) override { Put(n, json::array({v.x, v.y, v.z})); }
  void Visit(std::string_view n, Quaternion& v) override {
    Put(n, json::array({v.x, v.y, v.z, v.w}));
  }
  void Visit(std::string_view n, Color& v) override { Put(n, json::array({v.r, v.g, v.b, v.a})); }
  void Visit(std::string_view n, DateTime& v) override { Put(n, v.ticks); }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>> names) override {
    // The first name with this value wins. A value without a name is written as a number, which
    // Reader::VisitEnum accepts too.
    for (const auto& [value, name] : names)
      if (value == v) return Put(n, name);
    Put(n, v);
  }
  void VisitObject(std::string_view n, ObjectSlot& slot) override {
    auto obj = slot.Get();
    Put(n, obj ? encode_(obj) : json(nullptr));
  }
  void VisitList(std::string_view n, ListSlot& list) override {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    json arr = json::array();
    Writer w(arr, encode_);
    for (std::size_t i = 0; i < list.Size(); ++i) list.VisitElement(w, i);
    Put(n, std::move(arr));
  }
  void VisitRecord(std::string_view n, RecordSlot& rec) override {
    // An absent record becomes null, which the reader turns back into Clear. A present one without
    // fields is still written as {}.
    if (!rec.Present()) return Put(n, json(nullptr));
    json obj = json::object();
    Writer w(obj, encode_);
    rec.VisitFields(w);
    Put(n, std::move(obj));
  }

 private:
  // List elements arrive without a name and are appended; anything else is stored under its name,
  // replacing an earlier value of the same name.
  void Put(std::string_view n, json value) {
    if (n.empty() && target_.is_array()) {
      target_.push_back(std::move(value));
    } else {
      target_[std::string(n)] = std::move(value);
    }
  }
  json& target_;
  const RefEncoder& encode_;
};

// ---------------------------------------------------------------- reader

class Reader final : public FieldVisitor {
 public:
  // Reads named fields of `obj`, or (element mode) the single value `elem`.
  Reader(const json* obj, const json* elem, std::string pointer, ReadContext& ctx)
      : obj_(obj), elem_(elem), pointer_(std::move(pointer)), ctx_(ctx) {}

  // Take gives null for a missing key, and the field then keeps the value it had. The other visits
  // follow the same rule.
  void Visit(std::string_view n, bool& v) override {
    if (auto* j = Take(n)) {
      if (!j->is_boolean()) Wrong(n, "a boolean", *j);
      v = j->get<bool>();
    }
  }
  void Visit(std::string_view n, std::int32_t& v) override {
    // The range is checked on 64 bits before the cast, so a large number fails instead of
    // wrapping.
    if (auto* j = Take(n)) v = static_cast<std::int32_t>(Integer(n, *j, INT32_MIN, INT32_MAX));
  }
  void Visit(std::string_view n, std::int64_t& v) override {
    if (auto* j = Take(n)) v = Integer(n, *j, INT64_MIN, INT64_MAX);
  }
  void Visit(std::string_view n, float& v) override {
    if (auto* j = Take(n)) v = Single(At(n), Number(n, *j));
  }
  void Visit(std::string_view n, double& v) override {
    if (auto* j = Take(n)) v = Number(n, *j);
  }
  void Visit(std::string_view n, std::string& v) override {
    if (auto* j = Take(n)) {
      if (!j->is_string()) Wrong(n, "a string", *j);
      v = j->get<std::string>();
    }
  }
  void Visit(std::string_view n, Vector2& v) override {
    if (auto* j = Take(n)) {
      // Numbers fails on any other count, so both indexes exist. The visits below rely on it
      // likewise.
      auto a = Numbers(n, *j, 2, 2);
      v = {a[0], a[1]};
    }
  }
  void Visit(std::string_view n, Vector3& v) override {
    if (auto* j = Take(n)) {
      auto a = Numbers(n, *j, 3, 3);
      v = {a[0], a[1], a[2]};
    }
  }
  void Visit(std::string_view n, Quaternion& v) override {
    // Either [x, y, z, w] or Euler degrees [x, y, z].
    if (auto* j = Take(n)) {
      // Exact mode insists on the four components the writer produced and keeps them unscaled.
      // Otherwise four are normalized, so [0, 0, 0, 2] becomes [0, 0, 0, 1], and three are taken
      // as angles.
      auto a = Numbers(n, *j, ctx_.exact ? 4 : 3, 4);
      if (ctx_.exact) {
        v = Quaternion{a[0], a[1], a[2], a[3]};
      } else {
        v = a.size() == 4 ? Quaternion{a[0], a[1], a[2], a[3]}.Normalized()
                          : Quaternion::Euler(a[0], a[1], a[2]);
      }
    }
  }
  void Visit(std::string_view n, Color& v) override {
    if (auto* j = Take(n)) {
      auto a = Numbers(n, *j, 3, 4);
      // Alpha may be left out and is then opaque.
      v = {a[0], a[1], a[2], a.size() == 4 ? a[3] : 1.0f};
    }
  }
  void Visit(std::string_view n, DateTime& v) override {
    if (auto* j = Take(n)) v.ticks = Integer(n, *j, INT64_MIN, INT64_MAX);
  }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>> names) override {
    auto* j = Take(n);
    if (!j) return;
    if (j->is_string()) {
      const std::string s = j->get<std::string>();
      if (const auto value = EnumValueNamed(names, s)) {
        v = *value;
        return;
      }
      ctx_.Fail(At(n), UnknownEnumName(s, names));
    }
    // Numbers are not checked against the known names, because the writer produces them for
    // unnamed values.
    v = static_cast<std::int32_t>(Integer(n, *j, INT32_MIN, INT32_MAX));
  }
  void VisitObject(std::string_view n, ObjectSlot& slot) override {
    auto* j = Take(n);
    if (!j) return;
    // Handled before the resolver is needed, so null is accepted even where references are not
    // allowed.
    if (j->is_null()) {
      slot.Set(nullptr);
      return;
    }
    if (!ctx_.resolve) ctx_.Fail(At(n), "references are not allowed here");
    // The resolver gets a copy of the context whose pointer names this field, leaving the pointer
    // of ctx_ as it was.
    ReadContext sub = ctx_;
    sub.pointer = At(n);
    auto obj = ctx_.resolve(*j, slot, sub);
    // Set refuses an object that does not fit the slot's type, and the message then names both
    // types.
    if (!slot.Set(obj)) {
      ctx_.Fail(At(n), "expected a reference to " + slot.ExpectedTypeName() + ", got " +
                           (obj ? obj->GetType().fullName : std::string("nothing")));
    }
  }
  void VisitList(std::string_view n, ListSlot& list) override {
    auto* j = Take(n);
    if (!j) return;
    if (!j->is_array()) Wrong(n, "an array", *j);
    // The list takes the size of the JSON array before any element is read, so VisitElement has a
    // slot for every index. An error in the third element of "Items" is reported under "/Items/2".
    list.Resize(j->size());
    for (std::size_t i = 0; i < j->size(); ++i) {
      Reader r(nullptr, &(*j)[i], At(n) + "/" + std::to_string(i), ctx_);
      list.VisitElement(r, i);
    }
  }
  void VisitRecord(std::string_view n, RecordSlot& rec) override {
    auto* j = Take(n);
    if (!j) return;
    if (j->is_null()) {
      rec.Clear();
      return;
    }
    if (!j->is_object()) Wrong(n, "an object", *j);
    // A record that is already there is filled in place, so fields missing from the JSON keep
    // their values.
    if (!rec.Present()) rec.Create();
    Reader r(j, nullptr, At(n), ctx_);
    rec.VisitFields(r);
    r.CheckUnknown();
  }

  // Must run after the fields were visited, since it reports each key that no Take has asked for;
  // a misspelled key thus fails instead of being ignored. Element mode has no keys to check.
  void CheckUnknown() const {
    if (!obj_ || ctx_.allowUnknownFields) return;
    for (auto it = obj_->begin(); it != obj_->end(); ++it)
      if (!taken_.count(it.key()))
        ctx_.Fail(pointer_ + "/" + JsonPointerToken(it.key()),
                  "unknown field \"" + it.key() + "\"");
  }

 private:
  // An empty name in element mode means the element itself. A key counts as known only once it was
  // found here.
  const json* Take(std::string_view n) {
    if (elem_ && n.empty()) return elem_;
    if (!obj_) return nullptr;
    auto it = obj_->find(std::string(n));
    if (it == obj_->end()) return nullptr;
    taken_.insert(std::string(n));
    return &*it;
  }
  std::string At(std::string_view n) const {
    return n.empty() ? pointer_ : pointer_ + "/" + JsonPointerToken(n);
  }
  [[noreturn]] void Wrong(std::string_view n, const char* want, const json& got) const {
    ctx_.Fail(At(n), std::string("expected ") + want + ", got " + JsonTypeName(got));
  }
  // Non-negative integers may be held as unsigned, so they are compared with hi before the cast:
  // 9223372036854775808 would otherwise turn negative. That branch needs no check against lo, as
  // callers pass a negative lo and a positive hi.
  std::int64_t Integer(std::string_view n, const json& j, std::int64_t lo, std::int64_t hi) const {
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(hi)) ctx_.Fail(At(n), "integer out of range");
      return static_cast<std::int64_t>(u);
    }
    // A number with a fraction part is refused even if it is whole, such as 3.0.
    if (!j.is_number_integer()) Wrong(n, "an integer", j);
    auto v = j.get<std::int64_t>();
    if (v < lo || v > hi) ctx_.Fail(At(n), "integer out of range");
    return v;
  }
  double Number(std::string_view n, const json& j) const {
    if (!j.is_number()) Wrong(n, "a number", j);
    return j.get<double>();
  }
  // Checks the count and every element's type before converting, so callers can index the result
  // up to minN. Range errors name the single element, as in "/Color/1".
  std::vector<float> Numbers(std::string_view n, const json& j, std::size_t minN,
                             std::size_t maxN) const {
    if (!j.is_array() || j.size() < minN || j.size() > maxN ||
        !std::all_of(j.begin(), j.end(), [](const json& e) { return e.is_number(); })) {
      ctx_.Fail(At(n), "expected an array of " + std::to_string(minN) +
                           (maxN != minN ? " or " + std::to_string(maxN) : std::string()) +
                           " numbers, got " + JsonTypeName(j));
    }
    std::vector<float> out;
    for (std::size_t i = 0; i < j.size(); ++i)
      out.push_back(Single(At(n) + "/" + std::to_string(i), j[i].get<double>()));
    return out;
  }
  // Single-precision fields would turn larger numbers of a data file into infinity; saves
  // (exact mode) hold whatever the field held, infinities and NaN included.
  float Single(const std::string& at, double v) const {
    if (ctx_.exact) return static_cast<float>(v);
    // Written as a negated "at most" so that NaN, for which every comparison is false, fails too.
    // 1e39 fails because the largest float is about 3.4e38.
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())))
      ctx_.Fail(at, "number " + fmt::format("{}", v) + " is out of range (at most " +
                        fmt::format("{}", std::numeric_limits<float>::max()) + ")");
    return static_cast<float>(v);
  }

  // One of obj_ and elem_ is set and the other null. Both point into the caller's JSON, which must
  // outlive the reader.
  const json* obj_;
  const json* elem_;
  std::string pointer_;
  ReadContext& ctx_;
  std::set<std::string> taken_;
};

}  // namespace

json WriteFields(Object& obj, const RefEncoder& encode) {
  json out = json::object();
  Writer w(out, encode);
  obj.Reflect(w);
  return out;
}

// Fields are assigned as they are visited and unknown keys are looked for last, so after a failure
// obj may already hold some of the new values.
void ReadFields(Object& obj, const json& fields, ReadContext& ctx) {
  if (!fields.is_object())
    ctx.Fail(ctx.pointer, "expected an object of fields, got " + JsonTypeName(fields));
  Reader r(&fields, nullptr, ctx.pointer, ctx);
  obj.Reflect(r);
  r.CheckUnknown();
}

// Does not ask whether the record is present, unlike VisitRecord, and so never returns null.
json WriteSlotFields(RecordSlot& slot, const RefEncoder& encode) {
  json out = json::object();
  Writer w(out, encode);
  slot.VisitFields(w);
  return out;
}

void ReadSlotFields(RecordSlot& slot, const json& fields, ReadContext& ctx) {
  if (!fields.is_object())
    ctx.Fail(ctx.pointer, "expected an object of fields, got " + JsonTypeName(fields));
  Reader r(&fields, nullptr, ctx.pointer, ctx);
  slot.VisitFields(r);
  r.CheckUnknown();
}

// References travel through a side table: the JSON holds only an index, and resolve looks the
// object up again. Those found in remap are replaced by their counterpart and the rest stay shared
// with src. If src refers to A and then B, and remap holds only A, the fields carry indexes 0 and
// 1 and dst ends up with A's counterpart and B itself.
void CopyFields(const Object& src, Object& dst,
                const std::unordered_map<const Object*, std::shared_ptr<Object>>& remap) {
  std::vector<std::shared_ptr<Object>> table;
  RefEncoder encode = [&table](const std::shared_ptr<Object>& o) {
    table.push_back(o);
    // The object was pushed just before, so its index is the size minus one. Repeated references
    // simply get an entry each.
    return json{{"$obj", table.size() - 1}};
  };
  // Writing does not change the source; the visitor interface is shared with reading.
  json fields = WriteFields(const_cast<Object&>(src), encode);
  ReadContext ctx;
  ctx.file = "<copy of " + src.GetName() + ">";
  ctx.resolve = [&table, &remap](const json& j, ObjectSlot&, ReadContext&) {
    auto obj = table.at(j.at("$obj").get<std::size_t>());
    auto it = remap.find(obj.get());
    return it != remap.end() ? it->second : obj;
  };
  ReadFields(dst, fields, ctx);
}

// References come out as their ToString text, not as something a resolver could look up.
json DumpFields(Object& obj) {
  return WriteFields(obj, [](const std::shared_ptr<Object>& o) { return json(o->ToString()); });
}

}  // namespace Runtime
