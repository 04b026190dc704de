#pragma once
// Turns integers into short display texts with a magnitude suffix (12.34K, 1.234M, 9.223b).
// Every decision is taken on the decimal text, a leading minus sign included; digits are cut,
// never rounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bigint/big_integer.h"

namespace Zentrik::Numbers {

class NumericalFormatter {
 public:
  enum class Type : int32_t {
    DEFAULT = 0,           // 12.345K
    WITHOUT_DECIMALS = 1,  // 12K
    SYMBOLS4 = 2,          // 12.34K
  };

  // Any value other than WITHOUT_DECIMALS and SYMBOLS4 formats as DEFAULT.
  Type FormatType = Type::SYMBOLS4;

  std::string Format(int64_t number);
  std::string Format(const Runtime::BigInteger& number);

  // Base-26 spelling with a..z as the digits: 0 -> "a", 25 -> "z", 26 -> "ba". Unused by Format.
  static std::string GetProceduralSuffixFirst(int32_t value);

  // Number of procedural suffixes held; 0 until the first text of 19 or more characters.
  std::size_t SuffixCount() const { return hackedValues.size(); }

 private:
  friend class NumericalFormatterTestPeer;  // reaches texts too long to build as numbers

  std::string FormatNumberString(std::string_view number);
  std::string FormatThousands(std::string_view number);
  std::string FormatGeneral(std::string_view number);
  std::string CreateNumericalFormat(std::string_view leadingNumbers, std::string_view decimals,
                                    std::string_view suffix) const;
  std::string CreateNumericalFormatLong(std::string_view leadingNumbers, std::string_view decimals,
                                        std::string_view suffix) const;
  std::string_view GetSuffixForNumber(std::string_view number);
  std::string_view GetSuffixForLength(std::size_t length);
  // Throws std::out_of_range outside the list.
  const std::string& GetProceduralSuffix(int32_t value);
  void PrecomputeValues();
  static std::string ToBase27AlphaString(int32_t value);
  // The digits of ToBase27AlphaString before its reversal.
  static constexpr std::size_t kMaxBase27Digits = 7;  // 27^7 > 2^31
  static std::size_t Base27DigitsLowFirst(int32_t value, char (&digits)[kMaxBase27Digits]);

  // Every text of one to four letters a..z, filled once on first need.
  std::vector<std::string> hackedValues;
};

}  // namespace Zentrik::Numbers
