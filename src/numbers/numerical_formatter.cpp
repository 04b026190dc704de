#include "numbers/numerical_formatter.h"

#include <charconv>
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

}  // namespace

std::string NumericalFormatter::Format(int64_t number) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
  return FormatNumberString(std::string_view(buffer, result.ptr - buffer));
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
  const std::size_t group = (number.size() - 1) / 3;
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
