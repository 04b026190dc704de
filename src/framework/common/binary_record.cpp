#include "framework/common/binary_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/core/json_io.h"

namespace Zentrik::Common::BinaryRecord {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------- checksum

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- little-endian fields

void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetU(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// Type names come from the file; keep them printable in messages.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// ---------------------------------------------------------------- exact field visitors

class ExactWriter final : public Runtime::FieldVisitor {
 public:
  ExactWriter(json& target, std::string pointer) : target_(target), pointer_(std::move(pointer)) {}

  void Visit(std::string_view n, bool& v) override { Put(n, v); }
  void Visit(std::string_view n, std::int32_t& v) override { Put(n, v); }
  void Visit(std::string_view n, std::int64_t& v) override { Put(n, v); }
  void Visit(std::string_view n, float& v) override { Put(n, static_cast<double>(v)); }
  void Visit(std::string_view n, double& v) override { Put(n, v); }
  void Visit(std::string_view n, std::string& v) override { Put(n, v); }
  void Visit(std::string_view n, Runtime::Vector2& v) override { Put(n, Floats({v.x, v.y})); }
  void Visit(std::string_view n, Runtime::Vector3& v) override { Put(n, Floats({v.x, v.y, v.z})); }
  void Visit(std::string_view n, Runtime::Quaternion& v) override {
    Put(n, Floats({v.x, v.y, v.z, v.w}));
  }
  void Visit(std::string_view n, Runtime::Color& v) override {
    Put(n, Floats({v.r, v.g, v.b, v.a}));
  }
  void Visit(std::string_view n, Runtime::DateTime& v) override { Put(n, v.ticks); }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>>) override {
    Put(n, v);
  }
  void VisitObject(std::string_view n, Runtime::ObjectSlot& slot) override {
    if (slot.Get())
      throw std::invalid_argument("field " + At(n) +
                                  " refers to a runtime object, which a save cannot hold");
    Put(n, nullptr);
  }
  void VisitList(std::string_view n, Runtime::ListSlot& list) override {
    json arr = json::array();
    ExactWriter w(arr, At(n));
    for (std::size_t i = 0; i < list.Size(); ++i) list.VisitElement(w, i);
    Put(n, std::move(arr));
  }
  void VisitRecord(std::string_view n, Runtime::RecordSlot& rec) override {
    if (!rec.Present()) return Put(n, nullptr);
    json obj = json::object();
    ExactWriter w(obj, At(n));
    rec.VisitFields(w);
    Put(n, std::move(obj));
  }

 private:
  static json Floats(std::initializer_list<float> values) {
    json arr = json::array();
    for (float f : values) arr.push_back(static_cast<double>(f));
    return arr;
  }
  void Put(std::string_view n, json value) {
    if (n.empty() && target_.is_array())
      target_.push_back(std::move(value));
    else
      target_[std::string(n)] = std::move(value);
  }
  std::string At(std::string_view n) const {
    return n.empty() ? pointer_ : pointer_ + "/" + std::string(n);
  }
  json& target_;
  std::string pointer_;
};

class ExactReader final : public Runtime::FieldVisitor {
 public:
  // Reads the named members of `obj`, or (element mode) the single value `elem`.
  ExactReader(const json* obj, const json* elem, std::string pointer)
      : obj_(obj), elem_(elem), pointer_(std::move(pointer)) {}

  void Visit(std::string_view n, bool& v) override {
    if (auto* j = Take(n)) {
      if (!j->is_boolean()) Wrong(n, "a boolean", *j);
      v = j->get<bool>();
    }
  }
  void Visit(std::string_view n, std::int32_t& v) override {
    if (auto* j = Take(n)) v = static_cast<std::int32_t>(Integer(n, *j, INT32_MIN, INT32_MAX));
  }
  void Visit(std::string_view n, std::int64_t& v) override {
    if (auto* j = Take(n)) v = Integer(n, *j, INT64_MIN, INT64_MAX);
  }
  void Visit(std::string_view n, float& v) override {
    if (auto* j = Take(n)) v = static_cast<float>(Number(n, *j));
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
  void Visit(std::string_view n, Runtime::Vector2& v) override {
    if (auto* j = Take(n)) {
      auto a = Floats(n, *j, 2);
      v = {a[0], a[1]};
    }
  }
  void Visit(std::string_view n, Runtime::Vector3& v) override {
    if (auto* j = Take(n)) {
      auto a = Floats(n, *j, 3);
      v = {a[0], a[1], a[2]};
    }
  }
  void Visit(std::string_view n, Runtime::Quaternion& v) override {
    if (auto* j = Take(n)) {
      auto a = Floats(n, *j, 4);
      v = Runtime::Quaternion{a[0], a[1], a[2], a[3]};  // as stored, not renormalised
    }
  }
  void Visit(std::string_view n, Runtime::Color& v) override {
    if (auto* j = Take(n)) {
      auto a = Floats(n, *j, 4);
      v = {a[0], a[1], a[2], a[3]};
    }
  }
  void Visit(std::string_view n, Runtime::DateTime& v) override {
    if (auto* j = Take(n)) v.ticks = Integer(n, *j, INT64_MIN, INT64_MAX);
  }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>>) override {
    if (auto* j = Take(n)) v = static_cast<std::int32_t>(Integer(n, *j, INT32_MIN, INT32_MAX));
  }
  void VisitObject(std::string_view n, Runtime::ObjectSlot& slot) override {
    if (auto* j = Take(n)) {
      if (!j->is_null()) Wrong(n, "null", *j);
      slot.Set(nullptr);
    }
  }
  void VisitList(std::string_view n, Runtime::ListSlot& list) override {
    auto* j = Take(n);
    if (!j) return;
    if (!j->is_array()) Wrong(n, "an array", *j);
    list.Resize(j->size());
    for (std::size_t i = 0; i < j->size(); ++i) {
      ExactReader r(nullptr, &(*j)[i], At(n) + "/" + std::to_string(i));
      list.VisitElement(r, i);
    }
  }
  void VisitRecord(std::string_view n, Runtime::RecordSlot& rec) override {
    auto* j = Take(n);
    if (!j) return;
    if (j->is_null()) return rec.Clear();
    if (!j->is_object()) Wrong(n, "an object", *j);
    if (!rec.Present()) rec.Create();
    ExactReader r(j, nullptr, At(n));
    rec.VisitFields(r);
  }

 private:
  const json* Take(std::string_view n) const {
    if (elem_ && n.empty()) return elem_;
    if (!obj_) return nullptr;
    auto it = obj_->find(std::string(n));
    return it == obj_->end() ? nullptr : &*it;
  }
  std::string At(std::string_view n) const {
    return n.empty() ? pointer_ : pointer_ + "/" + std::string(n);
  }
  [[noreturn]] void Wrong(std::string_view n, const char* want, const json& got) const {
    throw SaveFormatError("field " + (At(n).empty() ? std::string("/") : At(n)) + ": expected " +
                          want + ", got " + Runtime::JsonTypeName(got));
  }
  std::int64_t Integer(std::string_view n, const json& j, std::int64_t lo, std::int64_t hi) const {
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(hi)) Wrong(n, "an integer in range", j);
      return static_cast<std::int64_t>(u);
    }
    if (!j.is_number_integer()) Wrong(n, "an integer", j);
    auto v = j.get<std::int64_t>();
    if (v < lo || v > hi) Wrong(n, "an integer in range", j);
    return v;
  }
  double Number(std::string_view n, const json& j) const {
    if (!j.is_number_float()) Wrong(n, "a number", j);
    return j.get<double>();
  }
  std::array<float, 4> Floats(std::string_view n, const json& j, std::size_t count) const {
    if (!j.is_array() || j.size() != count ||
        !std::all_of(j.begin(), j.end(), [](const json& e) { return e.is_number_float(); }))
      Wrong(n,
            count == 2 ? "an array of 2 numbers"
                       : (count == 3 ? "an array of 3 numbers" : "an array of 4 numbers"),
            j);
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(j[i].get<double>());
    return out;
  }

  const json* obj_;
  const json* elem_;
  std::string pointer_;
};

// Walks the CBOR body without building it, refusing nesting beyond kMaxDepth before the
// decoder recurses into it.
class DepthCheck final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

  std::string error;
  bool tooDeep = false;

 private:
  bool Enter() {
    if (++depth_ > kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

json WriteFields(Runtime::RecordSlot& slot) {
  json out = json::object();
  ExactWriter w(out, "");
  slot.VisitFields(w);
  return out;
}

void ReadFields(Runtime::RecordSlot& slot, const json& fields) {
  if (!fields.is_object())
    throw SaveFormatError("the body is " + Runtime::JsonTypeName(fields) +
                          ", not an object of fields");
  ExactReader r(&fields, nullptr, "");
  slot.VisitFields(r);
}

std::string Encode(std::string_view typeName, const json& fields) {
  if (typeName.empty() || typeName.size() > kMaxTypeNameBytes)
    throw std::invalid_argument("a save record's type name must have 1 to 255 bytes");
  std::vector<std::uint8_t> body = json::to_cbor(fields);
  if (body.size() > kMaxBodyBytes)
    throw std::invalid_argument("the record's fields take " + std::to_string(body.size()) +
                                " bytes, more than a save record may hold");
  const std::string_view bodyView(reinterpret_cast<const char*>(body.data()), body.size());

  std::string out;
  out.reserve(16 + typeName.size() + body.size());
  out.append(kMagic, sizeof kMagic);
  PutU16(out, kFormatVersion);
  PutU16(out, static_cast<std::uint16_t>(typeName.size()));
  out.append(typeName);
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  PutU32(out, Crc32(bodyView, Crc32(typeName)));
  out.append(bodyView);
  return out;
}

json Decode(std::string_view bytes, std::string_view expectedType) {
  if (bytes.size() < 8)
    throw SaveFormatError("too short for a save record (" + std::to_string(bytes.size()) +
                          " bytes)");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    throw SaveFormatError("not a save record (unknown file signature)");
  const std::uint32_t version = GetU(bytes, 4, 2);
  if (version != kFormatVersion)
    throw SaveFormatError("save format version " + std::to_string(version) +
                          " is not supported (expected " + std::to_string(kFormatVersion) + ")");
  const std::size_t nameLength = GetU(bytes, 6, 2);
  if (nameLength == 0 || nameLength > kMaxTypeNameBytes)
    throw SaveFormatError("damaged header (type name length " + std::to_string(nameLength) + ")");
  if (bytes.size() < 16 + nameLength) throw SaveFormatError("truncated header");
  const std::string_view typeName = bytes.substr(8, nameLength);
  if (typeName != expectedType)
    throw SaveFormatError("holds a record of type " + Printable(typeName) + ", not " +
                          std::string(expectedType));
  const std::size_t bodyLength = GetU(bytes, 8 + nameLength, 4);
  const std::uint32_t checksum = GetU(bytes, 12 + nameLength, 4);
  if (bodyLength > kMaxBodyBytes)
    throw SaveFormatError("damaged header (body length " + std::to_string(bodyLength) +
                          " exceeds the limit of " + std::to_string(kMaxBodyBytes) + ")");
  const std::size_t available = bytes.size() - (16 + nameLength);
  if (available < bodyLength)
    throw SaveFormatError("truncated: the body needs " + std::to_string(bodyLength) +
                          " bytes, the file has " + std::to_string(available));
  const std::string_view body = bytes.substr(16 + nameLength, bodyLength);
  if (Crc32(body, Crc32(typeName)) != checksum)
    throw SaveFormatError("checksum mismatch (the file is damaged)");

  DepthCheck check;
  const bool ok = json::sax_parse(body.begin(), body.end(), &check, json::input_format_t::cbor);
  if (check.tooDeep)
    throw SaveFormatError("damaged body (nested deeper than " + std::to_string(kMaxDepth) +
                          " levels)");
  if (!ok) throw SaveFormatError("damaged body: " + check.error);
  json fields = json::from_cbor(body.begin(), body.end(), true, false);
  if (fields.is_discarded()) throw SaveFormatError("damaged body");
  return fields;
}

}  // namespace Zentrik::Common::BinaryRecord
