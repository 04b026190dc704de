/*
 * Checks how numbers are shortened to a few digits and a suffix, in three format types and through
 * both the 64-bit and the big-integer overload. The formatter works on the decimal text: its
 * length chooses the suffix, and digits are cut off, not rounded. Short numbers use fixed letters;
 * longer ones take an entry from a suffix list that is filled on first need and then kept. The
 * tests therefore check the texts, the moment of filling, and the list's order and ends.
 */
#include "numbers/numerical_formatter.h"

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using Runtime::BigInteger;
using Zentrik::Numbers::NumericalFormatter;
using Type = NumericalFormatter::Type;

namespace Zentrik::Numbers {

// Opens the formatter's inner steps to the tests, so that a digit text or a list index can be
// given directly instead of through a number of that size.
class NumericalFormatterTestPeer {
 public:
  static std::string FormatText(NumericalFormatter& formatter, std::string_view text) {
    return formatter.FormatNumberString(text);
  }
  static std::string ToBase27AlphaString(int32_t value) {
    return NumericalFormatter::ToBase27AlphaString(value);
  }
  // Returns the formatter's own list, not a copy. It is empty until something has needed a suffix
  // from it.
  static const std::vector<std::string>& Suffixes(const NumericalFormatter& formatter) {
    return formatter.hackedValues;
  }
  // Works on a formatter that has formatted nothing yet; the tests ask for entry 0 on a fresh one
  // and get a suffix.
  static const std::string& Suffix(NumericalFormatter& formatter, int32_t index) {
    return formatter.GetProceduralSuffix(index);
  }
};

}  // namespace Zentrik::Numbers

namespace {

using Zentrik::Numbers::NumericalFormatterTestPeer;

// One number with the text expected from each of the three format types.
struct FormatCase {
  BigInteger number;
  const char* byDefault;
  const char* withoutDecimals;
  const char* symbols4;
};

TEST(NumericalFormatter, FormatsEveryShape) {
  const BigInteger int64Max = std::numeric_limits<int64_t>::max();
  // A text of up to four characters stays whole, and a minus sign counts as one: 9999 is kept,
  // -1000 becomes "-1.000K". SYMBOLS4 keeps four characters besides the point, so 12345 gives
  // "12.34K" but -12345 only "-12.3K". For -100000 the seven characters split into "-", "100" and
  // "000", which leaves no digit before the point.
  const FormatCase cases[] = {
      {0, "0", "0", "0"},
      {999, "999", "999", "999"},
      {9999, "9999", "9999", "9999"},
      {10000, "10.000K", "10K", "10.00K"},
      {12345, "12.345K", "12K", "12.34K"},
      {123456, "123.456K", "123K", "123.4K"},
      {999999, "999.999K", "999K", "999.9K"},
      {1000000, "1.000M", "1M", "1.000M"},
      {1234567, "1.234M", "1M", "1.234M"},
      {12345678, "12.345M", "12M", "12.34M"},
      {123456789, "123.456M", "123M", "123.4M"},
      {1234567890, "1.234B", "1B", "1.234B"},
      {1234567890123, "1.234T", "1T", "1.234T"},
      {12345678901234567, "12.345Q", "12Q", "12.34Q"},
      {BigInteger::Pow(10, 17), "100.000Q", "100Q", "100.0Q"},
      {BigInteger::Pow(10, 18), "1.000b", "1b", "1.000b"},
      {int64Max, "9.223b", "9b", "9.223b"},
      {BigInteger::Pow(10, 21), "1.000c", "1c", "1.000c"},
      {BigInteger::Pow(10, 90), "1.000z", "1z", "1.000z"},
      {BigInteger::Pow(10, 93), "1.000aa", "1aa", "1.000aa"},
      {BigInteger::Pow(10, 96), "1.000ab", "1ab", "1.000ab"},
      {-999, "-999", "-999", "-999"},
      {-1000, "-1.000K", "-1K", "-1.00K"},
      {-12345, "-12.345K", "-12K", "-12.3K"},
      {-1234567, "-1.234M", "-1M", "-1.23M"},
      // The minus sign is a character of the text, so it can be the whole leading part.
      {-100000, "-.100M", "-M", "-.100M"},
      {std::numeric_limits<int64_t>::min(), "-9.223b", "-9b", "-9.22b"},
  };
  NumericalFormatter byDefault, withoutDecimals, symbols4;
  byDefault.FormatType = Type::DEFAULT;
  withoutDecimals.FormatType = Type::WITHOUT_DECIMALS;
  symbols4.FormatType = Type::SYMBOLS4;
  for (const FormatCase& c : cases) {
    EXPECT_EQ(byDefault.Format(c.number), c.byDefault) << c.number;
    EXPECT_EQ(withoutDecimals.Format(c.number), c.withoutDecimals) << c.number;
    EXPECT_EQ(symbols4.Format(c.number), c.symbols4) << c.number;
  }
}

TEST(NumericalFormatter, Int64AndBigIntegerOverloadsAgree) {
  // The int64 path makes only the digits that can show; the BigInteger path formats the whole
  // text. Every length, both sides of each power of ten, both signs and every type.
  std::vector<int64_t> values{0,
                              -5,
                              98765,
                              -7654321,
                              int64_t{1} << 62,
                              std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max()};
  // The loop has no condition of its own, because multiplying 10^18 by ten would overflow; the
  // break inside ends it before that step.
  for (int64_t p = 1;; p *= 10) {
    // The largest value made here is 3.5 * 10^18, still below the 64-bit maximum of about 9.22 *
    // 10^18, so negating it is fine too.
    for (int64_t v : {p - 1, p, p + 1, 3 * p + p / 2, 2 * p - 1})
      for (int64_t s : {1, -1}) values.push_back(s * v);
    if (p == 1000000000000000000) break;  // the last power of ten an int64 holds
  }
  // Random digits at every length and sign, as the int64 path cuts and joins them by position.
  std::mt19937_64 random(7);
  // The generator has a fixed seed, so a failure comes back with the same values on the next run.
  for (int i = 0; i < 2000; ++i) {
    const int64_t v = static_cast<int64_t>(random());
    // Shifting right by 0 to 63 bits spreads the values over all lengths; unshifted random numbers
    // would nearly all have 18 or 19 digits. The shift keeps the sign, so negative values stay
    // negative.
    values.push_back(v >> (random() % 64));
  }
  for (Type type : {Type::SYMBOLS4, Type::WITHOUT_DECIMALS, Type::DEFAULT}) {
    NumericalFormatter formatter;
    formatter.FormatType = type;
    // The explicit BigInteger picks the other overload; the plain value would take the 64-bit one
    // on both sides.
    for (int64_t v : values) EXPECT_EQ(formatter.Format(v), formatter.Format(BigInteger(v))) << v;
  }
}

TEST(NumericalFormatter, StartsAsSymbols4AndUnknownTypesFormatAsDefault) {
  NumericalFormatter formatter;
  EXPECT_EQ(formatter.FormatType, Type::SYMBOLS4);
  // Neither 7 nor -1 is a named type, and both must give the DEFAULT text with three decimals.
  formatter.FormatType = static_cast<Type>(7);
  EXPECT_EQ(formatter.Format(int64_t{12345}), "12.345K");
  formatter.FormatType = static_cast<Type>(-1);
  EXPECT_EQ(formatter.Format(int64_t{1234567}), "1.234M");
}

TEST(NumericalFormatter, SuffixesAreFilledOnceOnFirstLongText) {
  NumericalFormatter formatter;
  // The maximum divided by ten has 18 digits, the longest text that still ends in a fixed letter.
  EXPECT_EQ(formatter.Format(std::numeric_limits<int64_t>::max() / 10), "922.3Q");
  EXPECT_EQ(formatter.SuffixCount(), 0u) << "18 characters must not fill the list";
  EXPECT_EQ(formatter.Format(BigInteger::Pow(10, 18)), "1.000b");
  // The list holds every suffix of one to four letters: 26 + 676 + 17576 + 456976 = 475254.
  EXPECT_EQ(formatter.SuffixCount(), 475254u);
  EXPECT_EQ(formatter.Format(BigInteger::Pow(10, 93)), "1.000aa");
  EXPECT_EQ(formatter.SuffixCount(), 475254u);
}

TEST(NumericalFormatter, ProceduralSuffixListOrder) {
  // Text length 3g + 1 selects entry g - 5, so entry i is reached with 10^(3(i + 5)).
  NumericalFormatter formatter;
  formatter.FormatType = Type::WITHOUT_DECIMALS;
  struct Case {
    int entry;
    const char* suffix;
  };
  // The cases stand on both sides of each change in suffix length: 26 one-letter entries put "aa"
  // at 26, and 26 + 676 puts "aaa" at 702. Entry 0, "a", is missing because it would need 10^15,
  // which is still written with "Q".
  const Case cases[] = {{1, "b"},   {25, "z"},   {26, "aa"},   {27, "ab"},     {51, "az"},
                        {52, "ba"}, {701, "zz"}, {702, "aaa"}, {18277, "zzz"}, {18278, "aaaa"}};
  for (const Case& c : cases) {
    EXPECT_EQ(formatter.Format(BigInteger::Pow(10, 3 * (c.entry + 5))), std::string("1") + c.suffix)
        << c.entry;
  }
}

TEST(NumericalFormatter, SuffixListEndsAndOutsideThrows) {
  NumericalFormatter formatter;
  // Indexes on both sides of the list must throw. The valid ones run from 0 to 475253, one less
  // than the number of entries.
  EXPECT_THROW(NumericalFormatterTestPeer::Suffix(formatter, -1), std::out_of_range);
  EXPECT_EQ(NumericalFormatterTestPeer::Suffix(formatter, 0), "a");
  EXPECT_EQ(NumericalFormatterTestPeer::Suffix(formatter, 475253), "zzzz");
  EXPECT_THROW(NumericalFormatterTestPeer::Suffix(formatter, 475254), std::out_of_range);
  // The last entry is reached by a text of 3 * (475253 + 5) + 1 characters; one group more
  // is outside. Such numbers are too slow to build, so the texts go in directly.
  const std::string last = "1" + std::string(3 * 475258, '0');
  EXPECT_EQ(NumericalFormatterTestPeer::FormatText(formatter, last), "1.000zzzz");
  // Three more zeros make one more group, which asks for entry 475254, the first one past the end.
  const std::string tooLong = "1" + std::string(3 * 475259, '0');
  EXPECT_THROW(NumericalFormatterTestPeer::FormatText(formatter, tooLong), std::out_of_range);
}

TEST(NumericalFormatter, Base27SpellingUsesGraveForZero) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // The digits 1 to 26 are "a" to "z", and zero is the grave accent, the character just before "a"
  // in ASCII. So 27 is one and zero, "a`", and 28 is "aa". Negative values are spelled like zero.
  const Case cases[] = {{0, "`"},   {-4, "`"},    {1, "a"},         {26, "z"},        {27, "a`"},
                        {28, "aa"}, {729, "a``"}, {531440, "zzzz"}, {531441, "a````"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NumericalFormatterTestPeer::ToBase27AlphaString(c.value), c.text) << c.value;
  }
}

TEST(NumericalFormatter, FilledListIsEveryGraveFreeSpellingInOrder) {
  std::vector<std::string> expected;
  // 531441 is 27^4, so the loop goes through every spelling of up to four digits. Dropping those
  // with a zero digit leaves just the ones made of letters, in rising order of length and then
  // alphabet.
  for (int32_t v = 0; v < 531441; ++v) {
    std::string s = NumericalFormatterTestPeer::ToBase27AlphaString(v);
    if (s.find('`') == std::string::npos) expected.push_back(std::move(s));
  }
  NumericalFormatter formatter;
  // The result is not needed; a 19-digit number is the first that makes the formatter fill its
  // list.
  formatter.Format(BigInteger::Pow(10, 18));
  EXPECT_TRUE(NumericalFormatterTestPeer::Suffixes(formatter) == expected);
}

TEST(NumericalFormatter, ProceduralSuffixFirstIsBase26Letters) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // Here "a" stands for zero in plain base 26, so 26 is "ba" and no value is spelled "aa". The
  // order therefore differs from the filled list, where "aa" follows "z". A negative value gives
  // "a".
  const Case cases[] = {{0, "a"},   {1, "b"},    {25, "z"},    {26, "ba"},
                        {27, "bb"}, {675, "zz"}, {676, "baa"}, {-3, "a"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NumericalFormatter::GetProceduralSuffixFirst(c.value), c.text) << c.value;
  }
}

}  // namespace
