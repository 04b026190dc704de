/*
 * Stores a record as a small checksummed header followed by a CBOR map of its fields, and reads it
 * back. Both directions are field visitors: the record presents its fields by name, Encoder
 * appends each value to a buffer, and Decoder looks each name up in the map. Encode lays out
 * nested records in scratch buffers, one per nesting level, before it adds the header. Decode
 * checks the header, the checksum and then the structure of the whole body before it touches a
 * field, and the decoder's later unchecked steps through the bytes rely on that order.
 */
#include "framework/common/binary_record.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <zlib.h>

#include "platform/core/json_io.h"

namespace Zentrik::Common::BinaryRecord {

namespace {

// ---------------------------------------------------------------- little-endian fields

void PutU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Has no bounds check of its own: the caller makes sure that at + width lies within bytes, and
// width is at most 4. The bytes 01 02 read with width 2 give 0x0201, or 513. The cast to unsigned
// char keeps a byte above 0x7F from being sign-extended over the higher bits.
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

// ---------------------------------------------------------------- CBOR writing

enum Major : std::uint8_t {
  kUnsigned = 0,
  kNegative = 1,
  kBytes = 2,
  kText = 3,
  kArray = 4,
  kMap = 5,
  kTag = 6,
  kSimple = 7
};

void PutBigEndian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A head in its shortest form: the argument in the initial byte up to 23, else in 1, 2, 4 or 8
// bytes after it.
void PutHead(std::string& out, Major major, std::uint64_t arg) {
  const auto initial = static_cast<std::uint8_t>(major << 5);
  // An unsigned 23 takes the single byte 17 (hex), 24 takes 18 18, and 500 takes 19 01 F4. The low
  // five bits 24 to 27 announce 1, 2, 4 or 8 argument bytes, which Body::Head turns back into a
  // width.
  if (arg <= 23) {
    out.push_back(static_cast<char>(initial | arg));
  } else if (arg <= 0xFF) {
    out.push_back(static_cast<char>(initial | 24));
    PutBigEndian(out, arg, 1);
  } else if (arg <= 0xFFFF) {
    out.push_back(static_cast<char>(initial | 25));
    PutBigEndian(out, arg, 2);
  } else if (arg <= 0xFFFFFFFFu) {
    out.push_back(static_cast<char>(initial | 26));
    PutBigEndian(out, arg, 4);
  } else {
    out.push_back(static_cast<char>(initial | 27));
    PutBigEndian(out, arg, 8);
  }
}

void PutInteger(std::string& out, std::int64_t v) {
  if (v >= 0) {
    PutHead(out, kUnsigned, static_cast<std::uint64_t>(v));
  } else {
    // CBOR stores a negative v as -1 - v, so -1 becomes 0 and -500 becomes 499. Unlike -v, this
    // cannot overflow: the smallest int64 maps to the largest.
    PutHead(out, kNegative, static_cast<std::uint64_t>(-1 - v));
  }
}

void PutNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    // Each NaN is written as the same half-precision pattern, so its sign and payload are not
    // kept. The explicit length is needed because the last byte is zero and would end a C string
    // early.
    out.append("\xF9\x7E\x00", 3);
  } else if (std::isinf(v)) {
    out.append(v > 0 ? std::string_view("\xF9\x7C\x00", 3) : std::string_view("\xF9\xFC\x00", 3));
  } else if (v >= static_cast<double>(std::numeric_limits<float>::lowest()) &&
             v <= static_cast<double>(std::numeric_limits<float>::max()) &&
             static_cast<double>(static_cast<float>(v)) == v) {
    std::uint32_t bits;
    const float f = static_cast<float>(v);
    std::memcpy(&bits, &f, sizeof bits);
    out.push_back('\xFA');
    PutBigEndian(out, bits, 4);
  } else {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    out.push_back('\xFB');
    PutBigEndian(out, bits, 8);
  }
}

void PutText(std::string& out, std::string_view s) {
  PutHead(out, kText, s.size());
  out.append(s);
}

// N comes from the braced list at the call, so the array head and the number of values written
// cannot disagree.
template <std::size_t N>
void PutNumbers(std::string& out, const float (&values)[N]) {
  PutHead(out, kArray, N);
  for (float v : values) PutNumber(out, v);
}

// The fields of one record being written: each value goes to `bytes` as it comes, and the map
// is laid out once the record is complete, keys in byte order (a name given twice keeps its
// last value).
struct RecordScratch {
  struct Entry {
    // Offsets rather than pointers or views, because `bytes` and `keys` may reallocate while
    // further fields are added.
    std::size_t keyAt, keyLength, valueAt, valueLength;
  };
  std::string bytes;
  // The names of all fields, one after another without separators; an entry's keyAt and keyLength
  // cut its own name out.
  std::string keys;
  std::vector<Entry> entries;
  std::vector<std::uint32_t> order;
  // Leaves `order` alone, since WriteRecord resizes and refills it. The strings and the entry list
  // are emptied at the start of each record, so whatever an encode that threw left behind does no
  // harm.
  void Clear() {
    bytes.clear();
    keys.clear();
    entries.clear();
  }
  // The view is good only until the next append to `keys`; WriteRecord calls this after all fields
  // have been visited.
  std::string_view Key(const Entry& e) const { return {keys.data() + e.keyAt, e.keyLength}; }
};

// Each Visit puts one value between Begin and End. In record mode `out_` is the scratch's own
// `bytes`, so positions in `out_` serve directly as entry offsets. In list mode Begin and End do
// nothing and the values follow each other in the output, as an array needs.
class Encoder final : public Runtime::FieldVisitor {
 public:
  // Writes a record's fields into `record`, or (record null) list elements straight to `out`.
  Encoder(std::string& out, RecordScratch* record,
          std::vector<std::unique_ptr<RecordScratch>>& pool, std::size_t depth)
      : out_(out), record_(record), pool_(pool), depth_(depth) {}

  void Visit(std::string_view n, bool& v) override {
    Begin(n);
    out_.push_back(v ? '\xF5' : '\xF4');
    End();
  }
  void Visit(std::string_view n, std::int32_t& v) override {
    Begin(n);
    PutInteger(out_, v);
    End();
  }
  void Visit(std::string_view n, std::int64_t& v) override {
    Begin(n);
    PutInteger(out_, v);
    End();
  }
  void Visit(std::string_view n, float& v) override {
    Begin(n);
    PutNumber(out_, v);
    End();
  }
  void Visit(std::string_view n, double& v) override {
    Begin(n);
    PutNumber(out_, v);
    End();
  }
  void Visit(std::string_view n, std::string& v) override {
    Begin(n);
    PutText(out_, v);
    End();
  }
  void Visit(std::string_view n, Runtime::Vector2& v) override {
    Begin(n);
    PutNumbers(out_, {v.x, v.y});
    End();
  }
  void Visit(std::string_view n, Runtime::Vector3& v) override {
    Begin(n);
    PutNumbers(out_, {v.x, v.y, v.z});
    End();
  }
  void Visit(std::string_view n, Runtime::Quaternion& v) override {
    Begin(n);
    PutNumbers(out_, {v.x, v.y, v.z, v.w});
    End();
  }
  void Visit(std::string_view n, Runtime::Color& v) override {
    Begin(n);
    PutNumbers(out_, {v.r, v.g, v.b, v.a});
    End();
  }
  void Visit(std::string_view n, Runtime::DateTime& v) override {
    Begin(n);
    PutInteger(out_, v.ticks);
    End();
  }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>> names) override {
    Begin(n);
    // A value that has a name is stored by name, so it survives a renumbering of the enum. One
    // without a name is stored as its number, and Decoder::VisitEnum accepts both forms.
    const auto named = std::find_if(names.begin(), names.end(),
                                    [&](const auto& entry) { return entry.first == v; });
    if (named != names.end()) {
      PutText(out_, named->second);
    } else {
      PutInteger(out_, v);
    }
    End();
  }
  void VisitObject(std::string_view n, Runtime::ObjectSlot& slot) override {
    // An empty reference is stored as null, the one value that Decoder::VisitObject accepts. A
    // live one ends the whole encode with an exception, before anything is added for this field.
    if (auto o = slot.Get())
      throw std::invalid_argument("a field refers to the runtime object " + o->GetName() +
                                  ", which a save cannot hold");
    Begin(n);
    out_.push_back('\xF6');
    End();
  }
  void VisitList(std::string_view n, Runtime::ListSlot& list) override {
    Begin(n);
    const std::size_t size = list.Size();
    PutHead(out_, kArray, size);
    // The elements go straight into this encoder's buffer behind the array head. They keep the
    // same depth, because a list needs no scratch of its own; records among them use depth_ + 1
    // one after another.
    Encoder elements(out_, nullptr, pool_, depth_);
    for (std::size_t i = 0; i < size; ++i) list.VisitElement(elements, i);
    End();
  }
  void VisitRecord(std::string_view n, Runtime::RecordSlot& rec) override {
    Begin(n);
    if (rec.Present()) {
      WriteRecord(rec, out_, pool_, depth_ + 1);
    } else {
      out_.push_back('\xF6');
    }
    End();
  }

  static void WriteRecord(Runtime::RecordSlot& rec, std::string& out,
                          std::vector<std::unique_ptr<RecordScratch>>& pool, std::size_t depth) {
    // Depth grows by one from 0, so a single push is enough. The pool holds pointers because a
    // deeper record may enlarge it while `s` and the encoder above still refer to their scratches,
    // which therefore must not move.
    if (depth >= pool.size()) pool.push_back(std::make_unique<RecordScratch>());
    RecordScratch& s = *pool[depth];
    s.Clear();
    Encoder fields(s.bytes, &s, pool, depth);
    rec.VisitFields(fields);

    s.order.resize(s.entries.size());
    for (std::uint32_t i = 0; i < s.order.size(); ++i) s.order[i] = i;
    // Sorting by name makes the output independent of the order in which fields are visited. It is
    // plain byte order, so "AB" comes before "B". The sort has to be stable: equal names stay in
    // writing order, and the loop below depends on that.
    std::stable_sort(s.order.begin(), s.order.end(), [&s](std::uint32_t a, std::uint32_t b) {
      return s.Key(s.entries[a]) < s.Key(s.entries[b]);
    });
    // Of equal names, the last one written stands.
    std::size_t unique = 0;
    // Keeps an index only when the next name differs, which leaves the last of each run. Fields B,
    // A, A sort to the indices 1, 2, 0; index 1 is dropped and 2, 0 remain. Compacting in place
    // works because `unique` does not overtake i.
    for (std::size_t i = 0; i < s.order.size(); ++i) {
      if (i + 1 < s.order.size() &&
          s.Key(s.entries[s.order[i]]) == s.Key(s.entries[s.order[i + 1]]))
        continue;
      s.order[unique++] = s.order[i];
    }
    // The head needs the final count, so it can be written only after the duplicates are gone.
    PutHead(out, kMap, unique);
    for (std::size_t i = 0; i < unique; ++i) {
      const RecordScratch::Entry& e = s.entries[s.order[i]];
      PutText(out, s.Key(e));
      out.append(s.bytes, e.valueAt, e.valueLength);
    }
  }

 private:
  void Begin(std::string_view n) {
    if (!record_) return;
    record_->entries.push_back({record_->keys.size(), n.size(), out_.size(), 0});
    record_->keys.append(n);
  }
  void End() {
    // The last entry is still the one Begin added: nested records fill another scratch, and list
    // elements have no record. The length is whatever `out_` has grown by since then.
    if (record_)
      record_->entries.back().valueLength = out_.size() - record_->entries.back().valueAt;
  }

  std::string& out_;
  RecordScratch* record_;
  std::vector<std::unique_ptr<RecordScratch>>& pool_;
  std::size_t depth_;
};

// ---------------------------------------------------------------- CBOR reading

// One data item of the body: where it starts, its major type and head argument.
struct Item {
  std::size_t at = 0;    // of the initial byte
  std::size_t data = 0;  // of what follows the head
  std::uint8_t major = 0;
  std::uint8_t info = 0;  // the initial byte's low five bits
  // The value of an integer, the byte length of a string, the element count of an array or the
  // pair count of a map. For a float it holds the raw bits, which Number reinterprets.
  std::uint64_t arg = 0;
};

[[noreturn]] void Damaged(const std::string& what) {
  throw SaveFormatError("damaged body: " + what);
}

// Reads items by byte position without copying the body. Head checks only the head itself; Skip
// checks an item with all its contents. Text and the walks in Decoder check nothing, so they may
// be used only on bytes that Skip has passed.
class Body {
 public:
  explicit Body(std::string_view bytes) : bytes_(bytes) {}

  // The head of the item at `at`; definite lengths only.
  Item Head(std::size_t at) const {
    if (at >= bytes_.size()) Damaged("ends inside a value");
    Item it;
    it.at = at;
    const auto initial = static_cast<std::uint8_t>(bytes_[at]);
    it.major = initial >> 5;
    it.info = initial & 0x1F;
    std::size_t width = 0;
    if (it.info < 24) {
      it.arg = it.info;
    } else if (it.info <= 27) {
      // Gives 1, 2, 4 or 8 for 24 to 27. The argument is then read most significant byte first,
      // and a longer head than necessary is accepted: 18 05 reads as 5.
      width = std::size_t{1} << (it.info - 24);
    } else {
      Damaged(it.info == 31 ? "indefinite lengths are not used in saves"
                            : "reserved head at byte " + std::to_string(at));
    }
    // Compares with the bytes left, which cannot wrap because `at` was checked to be below the
    // size.
    if (bytes_.size() - at - 1 < width) Damaged("ends inside a value");
    for (std::size_t i = 0; i < width; ++i)
      it.arg = (it.arg << 8) | static_cast<std::uint8_t>(bytes_[at + 1 + i]);
    it.data = at + 1 + width;
    return it;
  }

  // Where the item at `at` ends, having checked all of it (nesting at most kMaxDepth deep).
  std::size_t Skip(std::size_t at, int depth) const {
    const Item it = Head(at);
    switch (it.major) {
      case kUnsigned:
      case kNegative:
        return it.data;
      case kBytes:
      case kText:
        // Written as a comparison with the bytes left, since adding a huge length to the position
        // could wrap round and pass.
        if (it.arg > bytes_.size() - it.data) Damaged("ends inside a string");
        return it.data + static_cast<std::size_t>(it.arg);
      case kArray:
      case kMap: {
        // The outermost container counts as level 1. The limit bounds the recursion of this
        // function, so a deeply nested body ends in an error and not in an exhausted stack.
        if (depth + 1 > kMaxDepth)
          throw SaveFormatError("damaged body (nested deeper than " + std::to_string(kMaxDepth) +
                                " levels)");
        // Each element takes at least one byte: a count beyond the bytes left is damage, found
        // before any long walk.
        const std::uint64_t items = it.major == kMap ? 2 * it.arg : it.arg;
        // The count is tested by itself first because doubling it for a map can overflow: 2^63
        // pairs would give 0 items and pass the second test.
        if (it.arg > bytes_.size() || items > bytes_.size() - it.data)
          Damaged("ends inside a container");
        std::size_t next = it.data;
        for (std::uint64_t i = 0; i < items; ++i) {
          // Keys and values alternate, so the even items are names. Only their type is tested
          // here; the Skip below checks their length.
          if (it.major == kMap && i % 2 == 0 && Head(next).major != kText)
            Damaged("a field name is not text");
          next = Skip(next, depth + 1);
        }
        return next;
      }
      case kTag:
        Damaged("tags are not used in saves");
      default:  // simple values and floats
        switch (it.info) {
          case 20:  // false
          case 21:  // true
          case 22:  // null
          case 25:  // half, single and double precision
          case 26:
          case 27:
            return it.data;
          default:
            Damaged("unknown simple value at byte " + std::to_string(at));
        }
    }
  }

  std::string_view Text(const Item& it) const {
    return bytes_.substr(it.data, static_cast<std::size_t>(it.arg));
  }

  static bool IsNumber(const Item& it) {
    return it.major == kUnsigned || it.major == kNegative ||
           (it.major == kSimple && it.info >= 25 && it.info <= 27);
  }
  static bool IsNull(const Item& it) { return it.major == kSimple && it.info == 22; }

  double Number(const Item& it) const {
    if (it.major == kUnsigned) return static_cast<double>(it.arg);
    if (it.major == kNegative) return -1.0 - static_cast<double>(it.arg);
    // Half precision has no standard C++ type to copy the bits into, so it is computed. Exponent 0
    // means mantissa times 2^-24, otherwise the hidden 1024 is added. For 0x3E00 the exponent is
    // 15 and the mantissa 512, giving 1536 * 2^-10 = 1.5.
    if (it.info == 25) {
      const auto half = static_cast<unsigned>(it.arg);
      const int exponent = static_cast<int>((half >> 10) & 0x1F);
      const unsigned mantissa = half & 0x3FF;
      double v;
      if (exponent == 0) {
        v = std::ldexp(mantissa, -24);
      } else if (exponent == 31) {
        v = mantissa == 0 ? std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::quiet_NaN();
      } else {
        v = std::ldexp(mantissa + 1024, exponent - 25);
      }
      return (half & 0x8000) != 0 ? -v : v;
    }
    if (it.info == 26) {
      const auto bits = static_cast<std::uint32_t>(it.arg);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, &it.arg, sizeof d);
    return d;
  }

  // What a value is, in the words of data-file messages.
  static const char* KindName(const Item& it) {
    switch (it.major) {
      case kUnsigned:
      case kNegative:
        return "an integer";
      case kText:
        return "a string";
      case kArray:
        return "an array";
      case kMap:
        return "an object";
      case kSimple:
        if (it.info == 20 || it.info == 21) return "a boolean";
        if (it.info == 22) return "null";
        return "a number";
      default:
        return "a value";
    }
  }

 private:
  std::string_view bytes_;
};

// The fields of one map: name and where its value starts, in the order of the file.
struct MapEntry {
  std::string_view name;
  std::size_t value;
};

// Each Visit asks Take for its field and leaves the target as it was when the field is missing;
// names in the file that no visit asks for are ignored. A value of the wrong kind throws. Decoders
// live on the stack and point to their parent, so a parent has to outlive the decoders made from
// it.
class Decoder final : public Runtime::FieldVisitor {
 public:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  // Reads the fields of `map` (checked already), or (element mode, map null) the one value at
  // `element`. `parent` and the place (a field name, or the index in a list) say where this
  // value sits, for messages only.
  Decoder(const Body& body, const Item* map, std::size_t element, const Decoder* parent,
          std::string_view placeName, std::size_t placeIndex, std::size_t depth)
      : body_(body),
        element_(element),
        parent_(parent),
        placeName_(placeName),
        placeIndex_(placeIndex),
        depth_(depth),
        isMap_(map != nullptr) {
    if (!isMap_) return;
    // One list per nesting level, kept for the next load (a deque keeps them in place).
    thread_local std::deque<std::vector<MapEntry>> pool;
    while (depth >= pool.size()) pool.emplace_back();
    // Decoders of one depth share this list, which works because sibling records are read one
    // after another. A deeper record uses the next list and leaves this one intact.
    entries_ = &pool[depth];
    entries_->clear();
    std::size_t next = map->data;
    for (std::uint64_t i = 0; i < map->arg; ++i) {
      const Item key = body_.Head(next);
      next = key.data + static_cast<std::size_t>(key.arg);
      entries_->push_back({body_.Text(key), next});
      // Starts again at depth 0, which is enough here: Decode has already checked the nesting of
      // the whole body, and a part of it cannot be deeper.
      next = body_.Skip(next, 0);
    }
  }

  void Visit(std::string_view n, bool& v) override {
    if (auto it = Take(n)) {
      if (it->major != kSimple || (it->info != 20 && it->info != 21)) Wrong(n, "a boolean", *it);
      v = it->info == 21;
    }
  }
  void Visit(std::string_view n, std::int32_t& v) override {
    if (auto it = Take(n)) v = static_cast<std::int32_t>(Integer(n, *it, INT32_MIN, INT32_MAX));
  }
  void Visit(std::string_view n, std::int64_t& v) override {
    if (auto it = Take(n)) v = Integer(n, *it, INT64_MIN, INT64_MAX);
  }
  void Visit(std::string_view n, float& v) override {
    if (auto it = Take(n)) v = static_cast<float>(Number(n, *it));
  }
  void Visit(std::string_view n, double& v) override {
    if (auto it = Take(n)) v = Number(n, *it);
  }
  void Visit(std::string_view n, std::string& v) override {
    if (auto it = Take(n)) {
      if (it->major != kText) Wrong(n, "a string", *it);
      v.assign(body_.Text(*it));
    }
  }
  void Visit(std::string_view n, Runtime::Vector2& v) override {
    float a[2];
    if (Numbers(n, a, 2, 2)) v = {a[0], a[1]};
  }
  void Visit(std::string_view n, Runtime::Vector3& v) override {
    float a[3];
    if (Numbers(n, a, 3, 3)) v = {a[0], a[1], a[2]};
  }
  void Visit(std::string_view n, Runtime::Quaternion& v) override {
    float a[4];
    if (Numbers(n, a, 4, 4)) v = Runtime::Quaternion{a[0], a[1], a[2], a[3]};
  }
  void Visit(std::string_view n, Runtime::Color& v) override {
    float a[4];
    // Three numbers are accepted as an opaque colour with alpha 1. Numbers returns 0 only for a
    // missing field, as an accepted array has at least three entries, and then the colour is kept.
    if (const std::size_t count = Numbers(n, a, 3, 4))
      v = {a[0], a[1], a[2], count == 4 ? a[3] : 1.0f};
  }
  void Visit(std::string_view n, Runtime::DateTime& v) override {
    if (auto it = Take(n)) v.ticks = Integer(n, *it, INT64_MIN, INT64_MAX);
  }
  void VisitEnum(std::string_view n, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>> names) override {
    auto it = Take(n);
    if (!it) return;
    if (it->major == kText) {
      const std::string_view s = body_.Text(*it);
      // A name that is not in the table is an error. A stored integer is checked only for the
      // int32 range, so values written without a name can be read back.
      if (const auto value = Runtime::EnumValueNamed(names, s)) {
        v = *value;
        return;
      }
      Fail(n, Runtime::UnknownEnumName(s, names));
    }
    v = static_cast<std::int32_t>(Integer(n, *it, INT32_MIN, INT32_MAX));
  }
  void VisitObject(std::string_view n, Runtime::ObjectSlot& slot) override {
    auto it = Take(n);
    if (!it) return;
    if (!Body::IsNull(*it)) Fail(n, "references are not allowed here");
    slot.Set(nullptr);
  }
  void VisitList(std::string_view n, Runtime::ListSlot& list) override {
    auto it = Take(n);
    if (!it) return;
    if (it->major != kArray) Wrong(n, "an array", *it);
    // The whole body was checked before any field was read: the count fits the bytes.
    const auto size = static_cast<std::size_t>(it->arg);
    list.Resize(size);
    Decoder owner(body_, nullptr, 0, this, n, kNoIndex, depth_);  // names the list in messages
    std::size_t next = it->data;
    for (std::size_t i = 0; i < size; ++i) {
      // The owner contributes "/List" and the element "/2" to a message. The element has no field
      // map, so Take answers only a visit with an empty name.
      Decoder element(body_, nullptr, next, &owner, {}, i, depth_);
      list.VisitElement(element, i);
      // The step is taken from the bytes and not from what the element read, so the next element
      // starts at the right place even if this one was left partly unread.
      next = body_.Skip(next, 0);
    }
  }
  void VisitRecord(std::string_view n, Runtime::RecordSlot& rec) override {
    auto it = Take(n);
    if (!it) return;
    // Null and missing differ: null clears the record, a missing field leaves it untouched. A
    // record already present is filled in place, so its fields that the file lacks keep their
    // values.
    if (Body::IsNull(*it)) {
      rec.Clear();
      return;
    }
    if (it->major != kMap) Wrong(n, "an object", *it);
    if (!rec.Present()) rec.Create();
    Decoder fields(body_, &*it, 0, this, n, kNoIndex, depth_ + 1);
    rec.VisitFields(fields);
  }

 private:
  // The value of field n (the last one of that name, as a map keeps it), or of the element;
  // none when missing.
  std::optional<Item> Take(std::string_view n) const {
    if (!isMap_) {
      if (n.empty()) return body_.Head(element_);
      return std::nullopt;
    }
    // Searched from the back so that the last of several equal names wins, the same choice
    // WriteRecord makes.
    for (auto e = entries_->rbegin(); e != entries_->rend(); ++e)
      if (e->name == n) return body_.Head(e->value);
    return std::nullopt;
  }

  // "/Name", "/List/2/Name": built only for a message.
  std::string Place() const {
    if (!parent_) return {};
    std::string up = parent_->Place();
    if (placeIndex_ != kNoIndex) return up + "/" + std::to_string(placeIndex_);
    // A record that is itself a list element is visited with an empty name and adds nothing, which
    // gives "/List/2/Name" and not "/List/2//Name".
    return placeName_.empty() ? up : up + "/" + Runtime::JsonPointerToken(placeName_);
  }
  [[noreturn]] void Fail(std::string_view n, const std::string& problem) const {
    std::string at = Place();
    if (!n.empty()) at += "/" + Runtime::JsonPointerToken(n);
    throw SaveFormatError("field " + (at.empty() ? std::string("/") : at) + ": " + problem);
  }
  [[noreturn]] void Wrong(std::string_view n, const char* want, const Item& got) const {
    Fail(n, std::string("expected ") + want + ", got " + Body::KindName(got));
  }
  std::int64_t Integer(std::string_view n, const Item& it, std::int64_t lo, std::int64_t hi) const {
    if (it.major == kUnsigned) {
      if (it.arg > static_cast<std::uint64_t>(hi)) Fail(n, "integer out of range");
      return static_cast<std::int64_t>(it.arg);
    }
    if (it.major != kNegative) Wrong(n, "an integer", it);
    // After this test -1 - arg fits an int64; the largest permitted argument gives exactly
    // INT64_MIN. A negative value needs no comparison with `hi`, because the callers pass a
    // positive one.
    if (it.arg > static_cast<std::uint64_t>(INT64_MAX)) Fail(n, "integer out of range");
    const std::int64_t v = -1 - static_cast<std::int64_t>(it.arg);
    if (v < lo) Fail(n, "integer out of range");
    return v;
  }
  double Number(std::string_view n, const Item& it) const {
    if (!Body::IsNumber(it)) Wrong(n, "a number", it);
    return body_.Number(it);
  }
  // Reads an array of minN..maxN numbers into out; its length, or 0 when the field is missing.
  std::size_t Numbers(std::string_view n, float* out, std::size_t minN, std::size_t maxN) const {
    auto it = Take(n);
    if (!it) return 0;
    // `out` has room for maxN values, so the count must be tested before the first write. The
    // callers pass a local array, and a bad element therefore throws before the field itself is
    // changed.
    bool ok = it->major == kArray && it->arg >= minN && it->arg <= maxN;
    std::size_t next = it->data;
    for (std::size_t i = 0; ok && i < it->arg; ++i) {
      const Item e = body_.Head(next);
      ok = Body::IsNumber(e);
      if (ok) out[i] = static_cast<float>(body_.Number(e));
      next = e.data;  // numbers have no content after their head
    }
    if (!ok)
      Fail(n, "expected an array of " + std::to_string(minN) +
                  (maxN != minN ? " or " + std::to_string(maxN) : std::string()) +
                  " numbers, got " + Body::KindName(*it));
    return static_cast<std::size_t>(it->arg);
  }

  const Body& body_;
  std::size_t element_;
  const Decoder* parent_;
  std::string_view placeName_;
  std::size_t placeIndex_;
  std::size_t depth_;
  bool isMap_;
  std::vector<MapEntry>* entries_ = nullptr;
};

}  // namespace

// `crc` is the checksum so far, so calls can be chained: Crc32(body, Crc32(name)) equals the
// checksum of the name and body joined together.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string Encode(std::string_view typeName, Runtime::RecordSlot& slot) {
  if (typeName.empty() || typeName.size() > kMaxTypeNameBytes)
    throw std::invalid_argument("a save record's type name must have 1 to 255 bytes");
  // The scratch of each nesting level is kept for the next save of this thread.
  thread_local std::vector<std::unique_ptr<RecordScratch>> pool;
  thread_local std::string body;
  // The buffer is kept between calls on a thread, so the previous record, or the remains of one
  // that threw, must be removed first.
  body.clear();
  Encoder::WriteRecord(slot, body, pool, 0);
  if (body.size() > kMaxBodyBytes)
    throw std::invalid_argument("the record's fields take " + std::to_string(body.size()) +
                                " bytes, more than a save record may hold");

  std::string out;
  // The fixed fields take 16 bytes: signature 4, version 2, name length 2, body length 4 and
  // checksum 4. With a name of 10 bytes the body length stands at 18, the checksum at 22 and the
  // body at 26, where Decode looks for them.
  out.reserve(16 + typeName.size() + body.size());
  out.append(kMagic, sizeof kMagic);
  PutU16(out, kFormatVersion);
  PutU16(out, static_cast<std::uint16_t>(typeName.size()));
  out.append(typeName);
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  PutU32(out, Crc32(body, Crc32(typeName)));
  out.append(body);
  return out;
}

void Decode(std::string_view bytes, std::string_view expectedType, Runtime::RecordSlot& slot) {
  // Covers the reads of the signature, version and name length, which end at byte 8. The rest of
  // the header depends on the name length and gets its own test below.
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
  // Tested before the checksum, so a record of another type is reported as that and not as damage.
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
  const std::string_view bodyBytes = bytes.substr(16 + nameLength, bodyLength);
  if (Crc32(bodyBytes, Crc32(typeName)) != checksum)
    throw SaveFormatError("checksum mismatch (the file is damaged)");

  // All of the body is checked before the first field is read.
  const Body body(bodyBytes);
  // One value must fill the body exactly. This also validates every head and length that Decoder
  // later follows without checking.
  if (body.Skip(0, 0) != bodyBytes.size()) Damaged("bytes after the fields");
  const Item top = body.Head(0);
  if (top.major != kMap)
    throw SaveFormatError(std::string("the body is ") + Body::KindName(top) +
                          ", not an object of fields");
  Decoder fields(body, &top, 0, nullptr, {}, Decoder::kNoIndex, 0);
  // Structural damage has been ruled out by now, but a field of the wrong kind is found only here,
  // after earlier fields may have been set. A caller that needs all or nothing has to decode into
  // a spare record.
  slot.VisitFields(fields);
}

}  // namespace Zentrik::Common::BinaryRecord
