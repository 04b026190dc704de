#include "framework/common/binary_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/core/json_io.h"

namespace Zentrik::Common::BinaryRecord {

using nlohmann::json;

namespace {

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
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

json WriteFields(Runtime::RecordSlot& slot) {
  return Runtime::WriteSlotFields(slot, [](const std::shared_ptr<Runtime::Object>& o) -> json {
    throw std::invalid_argument("a field refers to the runtime object " + o->GetName() +
                                ", which a save cannot hold");
  });
}

void ReadFields(Runtime::RecordSlot& slot, const json& fields) {
  if (!fields.is_object())
    throw SaveFormatError("the body is " + Runtime::JsonTypeName(fields) +
                          ", not an object of fields");
  // Fields this build does not know are skipped, missing ones keep their defaults.
  Runtime::ReadContext ctx;
  ctx.file = "save";
  ctx.allowUnknownFields = true;
  ctx.exact = true;
  try {
    Runtime::ReadSlotFields(slot, fields, ctx);
  } catch (const Runtime::DataError& e) {
    throw SaveFormatError("field " + (e.pointer().empty() ? std::string("/") : e.pointer()) + ": " +
                          e.problem());
  }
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
