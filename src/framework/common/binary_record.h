#pragma once
// The binary form of one saved record:
//
//   offset  size  content
//   0       4     magic "ZSR1"
//   4       2     format version (little endian), currently 1
//   6       2     length N of the record's type name (1..255)
//   8       N     the record's full type name, e.g. "Brovana.Data.DataGameState"
//   8+N     4     body length L (at most kMaxBodyBytes)
//   12+N    4     CRC-32 (IEEE) of the type name and the body
//   16+N    L     body: the record's declared fields as CBOR
//
// The body is one CBOR map of field name to value, keys in byte order, each value in its
// shortest form: integers in the fewest bytes, floats as single precision when that holds them
// exactly (else double), NaN and infinities as half precision; vectors, quaternions and colours
// are arrays of numbers, DateTime its ticks, enums their name (or integer), records maps, lists
// arrays, an absent record null. The fields are written straight from the declarations and read
// straight back into them, with no tree in between.
//
// The record is self-delimiting, so a reader stops after L body bytes and ignores whatever
// follows. Every field is restored bit for bit (floats, date-time ticks, quaternions as stored).
// Damaged input of any kind throws SaveFormatError; nothing is allocated beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/reflect.h"

namespace Zentrik::Common::BinaryRecord {

class SaveFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kMagic[4] = {'Z', 'S', 'R', '1'};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::size_t kMaxTypeNameBytes = 255;
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024 * 1024;
// Records nest a few levels; anything deeper is damage, and must not recurse the decoder.
inline constexpr int kMaxDepth = 64;

// zlib's CRC-32; chains like zlib: Crc32(b, Crc32(a)) is the checksum of a then b.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// The whole file content for the record behind `slot`. References to runtime objects cannot be
// saved: a set one throws std::invalid_argument.
std::string Encode(std::string_view typeName, Runtime::RecordSlot& slot);
// Fills the record behind `slot` from the record at the start of `bytes`, which must be of
// `expectedType`. Missing fields keep their values, unknown ones are skipped; a value of the
// wrong kind throws SaveFormatError naming the field.
void Decode(std::string_view bytes, std::string_view expectedType, Runtime::RecordSlot& slot);

template <class T>
std::string Serialize(const T& record, std::string_view typeName) {
  T copy = record;  // the visitor interface takes non-const fields
  Runtime::detail::ValueRecordSlot<T> slot(copy);
  return Encode(typeName, slot);
}

template <class T>
void Deserialize(T& record, std::string_view bytes, std::string_view typeName) {
  Runtime::detail::ValueRecordSlot<T> slot(record);
  Decode(bytes, typeName, slot);
}

}  // namespace Zentrik::Common::BinaryRecord
