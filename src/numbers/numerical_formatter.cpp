#include "numbers/numerical_formatter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "framework/common/tools_text.h"

namespace Zentrik::Numbers {

namespace {

constexpr char kGrave = 96;                          // base-27 digit 0
constexpr int32_t kBase27Count = 27 * 27 * 27 * 27;  // every spelling of up to four digits
constexpr std::size_t kSuffixCount = 26 + 26 * 26 + 26 * 26 * 26 + 26 * 26 * 26 * 26;

// Appends the low-first digits in reading order: the reversal of ToBase27AlphaString, done while
// copying. A constant length keeps the copy inline, and byte-wise copying avoids re-reading the
// freshly written digits as one word (a stalled store forward); both dominated the fill.
template <std::size_t N>
void AppendHighFirst(std::vector<std::string>& list, const char* digits) {
  std::string& s = list.emplace_back(N, kGrave);
  for (std::size_t j = 0; j < N; ++j) s[j] = digits[N - 1 - j];
}

// v without its lowest `count` decimal digits (count 0-13); constant divisors become
// multiplications, where one division by a looked-up power costs more than the rest of Format.
std::uint64_t DropDigits(std::uint64_t v, std::size_t count) {
  switch (count) {
    case 0:
      return v;
    case 1:
      return v / 10ull;
    case 2:
      return v / 100ull;
    case 3:
      return v / 1000ull;
    case 4:
      return v / 10000ull;
    case 5:
      return v / 100000ull;
    case 6:
      return v / 1000000ull;
    case 7:
      return v / 10000000ull;
    case 8:
      return v / 100000000ull;
    case 9:
      return v / 1000000000ull;
    case 10:
      return v / 10000000000ull;
    case 11:
      return v / 100000000000ull;
    case 12:
      return v / 1000000000000ull;
    default:
      return v / 10000000000000ull;
  }
}

// The two characters of 0..99, in order.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

std::uint64_t DigitPair(std::uint64_t v) {
  return static_cast<std::uint64_t>(static_cast<unsigned char>(kDigitPairs[2 * v])) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(kDigitPairs[2 * v + 1])) << 8;
}

// The six decimal digits of v < 10^6, leading zeros included, first digit in the lowest byte.
// Three independent pairs instead of six divisions by ten, each waiting for the one before.
std::uint64_t SixDigits(std::uint64_t v) {
  const std::uint64_t low = v % 10000;
  return DigitPair(v / 10000) | DigitPair(low / 100) << 16 | DigitPair(low % 100) << 32;
}

// Character i of the word at to[i].
void StoreWord(char* to, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &word, sizeof word);
  } else {
    for (std::size_t i = 0; i < sizeof word; ++i) to[i] = static_cast<char>(word >> (8 * i));
  }
}

}  // namespace

std::string NumericalFormatter::Format(int64_t number) {
  // Of the decimal text only its length and its first six characters (sign included) can show,
  // so only those digits are made. The text and the result are each kept as bytes of one 64-bit
  // word (character i in bits 8i..8i+7) and cut and joined with shifts and masks: the values a
  // caller formats vary in sign and length from one call to the next, and a branch or a copy
  // loop per piece mispredicts where a shift does not.
  static constexpr std::uint64_t kPow10[20] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
  const std::uint64_t negative = static_cast<std::uint64_t>(number) >> 63;
  const std::uint64_t magnitude = (static_cast<std::uint64_t>(number) ^ (0 - negative)) + negative;
  // log10 from the bit width (1233 / 4096 ~ log10(2)), corrected by one comparison.
  const auto guess = static_cast<std::size_t>(std::bit_width(magnitude) * 1233 >> 12);
  const std::size_t digits = guess + (magnitude >= kPow10[guess] ? 1 : 0) + (magnitude == 0);
  const std::size_t kept = std::min<std::size_t>(digits, 6);
  const std::uint64_t top = DropDigits(magnitude, digits - kept);
  const std::uint64_t text = ((SixDigits(top) >> (8 * (6 - kept))) << (8 * negative)) |
                             (negative * static_cast<std::uint64_t>('-'));
  const std::size_t length = negative + digits;  // at most 20

  std::uint64_t out = text;
  std::size_t n = length;
  if (length >= 5) {
    std::size_t leading = length - 3;
    char suffix = 'K';
    if (length > 6) {
      leading = (length - 7) % 3 + 1;
      const std::size_t group = (length - 1) / 3;  // 2..6
      // Group 6 takes the second procedural suffix, "b"; the list is filled when first needed,
      // as for any other text of that length.
      if (hackedValues.empty() && group == 6) PrecomputeValues();
      static constexpr char kLetters[7] = {0, 'K', 'M', 'B', 'T', 'Q', 'b'};
      suffix = kLetters[group];
    }
    const std::uint64_t head = text & ((std::uint64_t{1} << (8 * leading)) - 1);
    const std::uint64_t withDecimals =
        head | (std::uint64_t{'.'} << (8 * leading)) |
        (((text >> (8 * leading)) & 0xFFFFFFu) << (8 * (leading + 1)));
    switch (FormatType) {
      case Type::SYMBOLS4:  // leading, point and decimals are always cut to five characters
        out = withDecimals & 0xFFFFFFFFFFull;
        n = 5;
        break;
      case Type::WITHOUT_DECIMALS:
        out = head;
        n = leading;
        break;
      default:
        out = withDecimals;
        n = leading + 4;
        break;
    }
    out |= static_cast<std::uint64_t>(static_cast<unsigned char>(suffix)) << (8 * n);
    ++n;
  }
  // Eight characters at most; a constant size keeps the string's construction and the store
  // inline, in its own short buffer.
  std::string result(8, '\0');
  StoreWord(result.data(), out);
  result.resize(n);
  return result;
}

std::string NumericalFormatter::Format(const Runtime::BigInteger& number) {
  const std::string text = number.ToString();
  return FormatNumberString(text);
}

std::string NumericalFormatter::FormatNumberString(std::string_view number) {
  if (number.size() < 5) return std::string(number);
  if (number.size() <= 6) return FormatThousands(number);
  return FormatGeneral(number);
}

std::string NumericalFormatter::FormatThousands(std::string_view number) {
  const std::size_t split = number.size() - 3;
  return CreateNumericalFormat(number.substr(0, split), number.substr(split), "K");
}

std::string NumericalFormatter::FormatGeneral(std::string_view number) {
  const std::size_t leading = (number.size() - 7) % 3 + 1;
  return CreateNumericalFormat(number.substr(0, leading), number.substr(leading, 3),
                               GetSuffixForNumber(number));
}

std::string NumericalFormatter::CreateNumericalFormat(std::string_view leadingNumbers,
                                                      std::string_view decimals,
                                                      std::string_view suffix) const {
  // Written straight into the string's own short buffer (no heap, no copy): the pieces are a
  // few characters each, and appends and copies cost more than the formatting around them.
  constexpr std::size_t kShort = 15;  // what every std::string holds without the heap
  const std::size_t most = leadingNumbers.size() + 1 + decimals.size() + suffix.size();
  if (most > kShort) return CreateNumericalFormatLong(leadingNumbers, decimals, suffix);
  std::string result(kShort, '\0');
  char* text = result.data();
  std::size_t n = 0;
  // Copied in fixed-size pieces: a plain loop would become a call to memcpy for a few bytes.
  auto put = [&](std::string_view part) {
    const char* from = part.data();
    std::size_t left = part.size();
    for (; left >= 4; left -= 4, from += 4, n += 4) std::memcpy(text + n, from, 4);
    switch (left) {
      case 3:
        text[n + 2] = from[2];
        [[fallthrough]];
      case 2:
        text[n + 1] = from[1];
        [[fallthrough]];
      case 1:
        text[n] = from[0];
        break;
      default:
        break;
    }
    n += left;
  };
  put(leadingNumbers);
  switch (FormatType) {
    case Type::SYMBOLS4:
      text[n++] = '.';
      put(decimals);
      if (n > 5) n = 5;
      break;
    case Type::WITHOUT_DECIMALS:
      break;
    default:
      text[n++] = '.';
      put(decimals);
      break;
  }
  put(suffix);
  result.resize(n);
  return result;
}

std::string NumericalFormatter::CreateNumericalFormatLong(std::string_view leadingNumbers,
                                                          std::string_view decimals,
                                                          std::string_view suffix) const {
  std::string result;
  result.reserve(leadingNumbers.size() + 1 + decimals.size() + suffix.size());
  result.append(leadingNumbers);
  switch (FormatType) {
    case Type::SYMBOLS4:
      result.push_back('.');
      result.append(decimals);
      if (result.size() > 5) result.resize(5);
      break;
    case Type::WITHOUT_DECIMALS:
      break;
    default:
      result.push_back('.');
      result.append(decimals);
      break;
  }
  result.append(suffix);
  return result;
}

std::string_view NumericalFormatter::GetSuffixForNumber(std::string_view number) {
  return GetSuffixForLength(number.size());
}

std::string_view NumericalFormatter::GetSuffixForLength(std::size_t length) {
  const std::size_t group = (length - 1) / 3;
  switch (group) {
    case 1:
      return "K";
    case 2:
      return "M";
    case 3:
      return "B";
    case 4:
      return "T";
    case 5:
      return "Q";
    default:
      break;
  }
  if (group - 5 > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::out_of_range("NumericalFormatter: number too long for a suffix");
  }
  return GetProceduralSuffix(static_cast<int32_t>(group - 5));
}

const std::string& NumericalFormatter::GetProceduralSuffix(int32_t value) {
  if (hackedValues.empty()) PrecomputeValues();
  if (value < 0 || static_cast<std::size_t>(value) >= hackedValues.size()) {
    throw std::out_of_range("NumericalFormatter: procedural suffix index " + std::to_string(value) +
                            " outside 0.." + std::to_string(hackedValues.size() - 1));
  }
  return hackedValues[static_cast<std::size_t>(value)];
}

void NumericalFormatter::PrecomputeValues() {
  hackedValues.reserve(kSuffixCount);
  // Walks v = 0 .. 27^4 - 1 with its four base-27 digits kept as an odometer (lowest first),
  // which spells each v exactly as ToBase27AlphaString does without dividing every time. Below
  // 27^4 some digit is always below z, so the carry stays inside the array.
  char digits[4] = {kGrave, kGrave, kGrave, kGrave};
  std::size_t length = 1;  // 0 spells as one grave accent
  int graves = 1;          // grave accents among the first length digits
  for (int32_t v = 0; v < kBase27Count; ++v) {
    if (v > 0) {
      std::size_t i = 0;
      for (; digits[i] == kGrave + 26; ++i) {
        digits[i] = kGrave;
        ++graves;
      }
      if (i < length) {
        graves -= digits[i] == kGrave;
      } else {
        length = i + 1;
      }
      ++digits[i];
    }
    if (graves > 0) continue;
    switch (length) {
      case 1:
        AppendHighFirst<1>(hackedValues, digits);
        break;
      case 2:
        AppendHighFirst<2>(hackedValues, digits);
        break;
      case 3:
        AppendHighFirst<3>(hackedValues, digits);
        break;
      default:
        AppendHighFirst<4>(hackedValues, digits);
        break;
    }
  }
}

std::string NumericalFormatter::ToBase27AlphaString(int32_t value) {
  char digits[kMaxBase27Digits];
  std::string sb(digits, Base27DigitsLowFirst(value, digits));
  Common::Tools::Reverse(sb);
  return sb;
}

std::size_t NumericalFormatter::Base27DigitsLowFirst(int32_t value,
                                                     char (&digits)[kMaxBase27Digits]) {
  std::size_t length = 0;
  while (value >= 1) {
    digits[length++] = static_cast<char>(kGrave + value % 27);
    if (value < 27) break;
    value /= 27;
  }
  if (length == 0) digits[length++] = kGrave;
  return length;
}

std::string NumericalFormatter::GetProceduralSuffixFirst(int32_t value) {
  std::string sb;
  while (value >= 1) {
    sb.push_back(static_cast<char>('a' + value % 26));
    if (value < 26) break;
    value /= 26;
  }
  if (sb.empty()) sb.push_back('a');
  Common::Tools::Reverse(sb);
  return sb;
}

}  // namespace Zentrik::Numbers
