/*
 * Packs a level's JSON into a text code and unpacks it again. EncodeLevel parses, checks the
 * sharing rules, dumps, compresses and then frames the result as version byte, four-byte length,
 * zlib stream and CRC before turning it into text. DecodeLevel undoes those steps in reverse and
 * tests each layer before it uses the next. Both directions run CheckShareable, and a failed check
 * leaves through Fail as a ShareError.
 */
#include "game/share/share_code.h"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <vector>

namespace Brovana::Share {

namespace {

using nlohmann::json;

constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Counted in JSON nesting, not in generations of objects: a child sits inside the "children" list,
// so each generation costs two.
constexpr int kMaxDepth = 12;
constexpr std::size_t kMaxObjects = 400;
constexpr std::size_t kMaxString = 80;
constexpr const char* kComponentKinds[] = {"Brovana.Entities.EntityPathCreator",
                                           "Runtime.BezierPathComponent"};
constexpr const char* kForbiddenKeys[] = {"ref", "asset", "id"};

[[noreturn]] void Fail(const std::string& what) { throw ShareError(what); }

std::uint32_t Crc(const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Highest byte first, as GetU32 reads it back: 258 becomes 0, 0, 1, 2.
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

std::uint32_t GetU32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Three bytes become four characters; one byte left over gives two and two give three, with the
// unused low bits zero. The single byte 255 becomes "_w": indices 63 and 48.
std::string Base64Url(const std::vector<unsigned char>& in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (in.size() - i == 1) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (in.size() - i == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    for (int s = 18; s >= 6; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  return out;
}

// Strict: only the alphabet, no impossible length, unused trailing bits zero, so that every
// text decodes to at most one byte string and every byte string has exactly one text.
std::vector<unsigned char> FromBase64Url(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int k = 0; k < 64; ++k) value[static_cast<unsigned char>(kAlphabet[k])] = k;
  // One character too many or too few (a slip while copying); no code has such a length.
  if (text.size() % 4 == 1) Fail("the code is damaged (a character too many or too few)");
  std::vector<unsigned char> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) Fail("the code has a character that no code contains");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
    }
  }
  // "_w" carries 12 bits, a byte and four zeros. "_x" would give the same byte with a leftover bit
  // set, so it is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) Fail("the code is damaged (its last character)");
  return out;
}

void CheckValue(const json& j, const std::string& at, int depth, std::size_t& objects) {
  if (depth > kMaxDepth) Fail(at + ": nested too deeply");
  if (j.is_string() && j.get_ref<const std::string&>().size() > kMaxString)
    Fail(at + ": a text longer than " + std::to_string(kMaxString) + " characters");
  if (j.is_object()) {
    for (const char* key : kForbiddenKeys)
      if (j.contains(key))
        Fail(fmt::format("{}: \"{}\" is not allowed in a shared level", at, key));
    for (const auto& [key, value] : j.items())
      CheckValue(value, at + "/" + key, depth + 1, objects);
  }
  if (j.is_array())
    for (std::size_t i = 0; i < j.size(); ++i)
      CheckValue(j[i], at + "/" + std::to_string(i), depth + 1, objects);
}

// Checks the parts that have a meaning in a level: prefab, components and children, each optional.
// Other keys have only CheckValue's limits to meet.
void CheckObject(const json& j, const std::string& at, int depth, std::size_t& objects) {
  if (!j.is_object()) Fail(at + ": an object is expected");
  if (++objects > kMaxObjects) Fail(fmt::format("more than {} objects", kMaxObjects));
  if (auto p = j.find("prefab"); p != j.end()) {
    const std::string prefab = p->is_string() ? p->get<std::string>() : "";
    // The prefix has 8 characters and the ending 5, so 14 leaves at least one for the name. The
    // last search starts past the prefix's own slash: "prefabs/a.json" passes, "prefabs/a/b.json"
    // does not.
    if (prefab.rfind("prefabs/", 0) != 0 || prefab.find("..") != std::string::npos ||
        prefab.size() < 14 || prefab.compare(prefab.size() - 5, 5, ".json") != 0 ||
        prefab.find('/', 8) != std::string::npos)
      Fail(at + "/prefab: only the game's own prefabs (\"prefabs/NAME.json\") can be shared");
  }
  if (auto c = j.find("components"); c != j.end()) {
    if (!c->is_array()) Fail(at + "/components: a list is expected");
    for (std::size_t i = 0; i < c->size(); ++i) {
      const json& comp = (*c)[i];
      const std::string where = fmt::format("{}/components/{}", at, i);
      // comp is const, and reading a missing key of a const object is undefined, hence contains
      // first. A missing or non-string type becomes empty and matches no kind.
      const std::string type = comp.is_object() && comp.contains("type") && comp["type"].is_string()
                                   ? comp["type"].get<std::string>()
                                   : "";
      bool known = false;
      for (const char* kind : kComponentKinds) known = known || type == kind;
      if (!known) Fail(where + ": this kind of component cannot be shared");
    }
  }
  if (auto ch = j.find("children"); ch != j.end()) {
    if (!ch->is_array()) Fail(at + "/children: a list is expected");
    for (std::size_t i = 0; i < ch->size(); ++i)
      CheckObject((*ch)[i], fmt::format("{}/children/{}", at, i), depth + 1, objects);
  }
}

}  // namespace

void CheckShareable(const json& level) {
  std::size_t objects = 0;
  if (!level.is_object()) Fail("a level is a JSON object");
  std::size_t values = 0;
  // CheckValue goes first because it bounds the nesting that CheckObject then recurses through.
  CheckValue(level, "", 0, values);
  CheckObject(level, "", 0, objects);
}

std::string EncodeLevel(std::string_view levelJson) {
  json level;
  try {
    level = json::parse(levelJson);
  } catch (const json::parse_error& e) {
    Fail(fmt::format("not valid JSON (near byte {})", e.byte));
  }
  CheckShareable(level);
  // Parsing and dumping drops spaces and sorts keys, so two spellings of one level give the same
  // code.
  const std::string canonical = level.dump();
  if (canonical.size() > kMaxLevelBytes) Fail("the level is too large to share");
  // compressBound is the worst case, so the buffer suffices. compress2 then lowers packedSize to
  // the bytes written, and only those are copied below.
  uLongf packedSize = compressBound(static_cast<uLong>(canonical.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(canonical.data()),
                static_cast<uLong>(canonical.size()), Z_BEST_COMPRESSION) != Z_OK)
    Fail("the level could not be compressed");
  std::vector<unsigned char> payload;
  payload.push_back(static_cast<unsigned char>(kCodeVersion));
  PutU32(payload, static_cast<std::uint32_t>(canonical.size()));
  payload.insert(payload.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
  PutU32(payload, Crc(payload.data(), payload.size()));
  return std::string(kCodePrefix) + Base64Url(payload);
}

json DecodeLevel(std::string_view code) {
  if (code.size() > kMaxCodeLength) Fail("the code is too long to be a level code");
  if (code.substr(0, 3) == "brv" && code.size() > 4 && code[4] == '-' && code[3] != '1' &&
      code[3] >= '0' && code[3] <= '9')
    Fail(fmt::format("the code is of version {}; this build reads version {}", code[3],
                     kCodeVersion));
  if (code.substr(0, kCodePrefix.size()) != kCodePrefix)
    Fail("not a Brovana level code (it must begin with \"brv1-\")");
  const std::vector<unsigned char> payload = FromBase64Url(code.substr(kCodePrefix.size()));
  // Version, length, a two-byte zlib header and the CRC: 11 bytes at least. The fixed offsets
  // below rely on it.
  if (payload.size() < 1 + 4 + 2 + 4) Fail("the code is cut short");
  const std::size_t body = payload.size() - 4;
  // Tested before any field is read, so a slip in copying is reported as damage and not as a
  // strange version or size.
  if (Crc(payload.data(), body) != GetU32(payload.data() + body))
    Fail("the code is damaged (its checksum does not match)");
  if (payload[0] != kCodeVersion)
    Fail(fmt::format("the code is of version {}; this build reads version {}", payload[0],
                     kCodeVersion));
  const std::uint32_t size = GetU32(payload.data() + 1);
  if (size == 0 || size > kMaxLevelBytes) Fail("the code's level size is impossible");
  std::string text(size, '\0');
  uLongf outSize = size;
  // A stream longer than size fails in uncompress; a shorter one succeeds with a smaller outSize,
  // so both are tested.
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &outSize, payload.data() + 5,
                 static_cast<uLong>(body - 5)) != Z_OK ||
      outSize != size)
    Fail("the code is damaged (its level does not unpack)");
  json level;
  try {
    level = json::parse(text);
  } catch (const json::parse_error&) {
    Fail("the code's level is not valid JSON");
  }
  // Parsing accepts spaces and any key order, so {"a": 1} would get this far; refusing it keeps
  // one JSON text per level.
  if (level.dump() != text) Fail("the code's level is not in canonical form");
  // The checksum shows only that the code arrived intact, not that EncodeLevel made it, so the
  // rules are applied again.
  CheckShareable(level);
  return level;
}

// Made from the canonical text, so equal levels share a name. The CRC is padded to eight digits:
// 0x1a2b gives "shared-00001a2b.json".
std::string SharedFileName(const json& level) {
  const std::string text = level.dump();
  return fmt::format("shared-{:08x}.json",
                     Crc(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace Brovana::Share
