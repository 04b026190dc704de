/*
 * Exercises BigInteger through its public operations, mostly by comparing decimal text, which
 * shows every digit of values no built-in integer can hold. Construction, arithmetic, powers,
 * parsing and conversion to double are covered in turn, each with its limits. Bad input is
 * expected to throw, with the exception type telling the cases apart: invalid_argument for
 * unusable text or floating values, domain_error for a zero divisor, out_of_range for a negative
 * exponent.
 */
#include "platform/bigint/big_integer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

using Runtime::BigInteger;

namespace {

TEST(BigInteger, ConstructsFromIntegersAndPrintsDecimal) {
  EXPECT_EQ(BigInteger().ToString(), "0");
  EXPECT_EQ(BigInteger(42).ToString(), "42");
  EXPECT_EQ(BigInteger(-7).ToString(), "-7");
  // The minimum of a signed type has no positive counterpart in that type, so taking its magnitude
  // by plain negation would overflow.
  EXPECT_EQ(BigInteger(std::numeric_limits<int32_t>::min()).ToString(), "-2147483648");
  EXPECT_EQ(BigInteger(std::numeric_limits<int64_t>::max()).ToString(), "9223372036854775807");
  EXPECT_EQ(BigInteger(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
}

TEST(BigInteger, FloatingConversionTruncatesTowardZero) {
  struct Case {
    double in;
    const char* out;
  };
  // 1e20 and -1e19 lie outside the int64_t range of about 9.22e18, so the conversion cannot go
  // through a 64-bit integer.
  const Case cases[] = {{2.9, "2"},
                        {-2.9, "-2"},
                        {0.5, "0"},
                        {-0.5, "0"},
                        {1e20, "100000000000000000000"},
                        {-1e19, "-10000000000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(BigInteger(c.in).ToString(), c.out) << c.in;
  EXPECT_EQ(BigInteger(3.75f).ToString(), "3");
  EXPECT_EQ(BigInteger(-1e10f).ToString(), "-10000000000");
}

TEST(BigInteger, FloatingConversionRejectsNanAndInfinity) {
  EXPECT_THROW(BigInteger(std::nan("")), std::invalid_argument);
  EXPECT_THROW(BigInteger{std::numeric_limits<double>::infinity()}, std::invalid_argument);
  EXPECT_THROW(BigInteger{-std::numeric_limits<float>::infinity()}, std::invalid_argument);
}

TEST(BigInteger, ArithmeticBeyond64Bits) {
  BigInteger max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ((max + 1).ToString(), "9223372036854775808");
  // (2^63 - 1)^2 is 2^126 - 2^64 + 1, so a carry lost between words would change the digits.
  EXPECT_EQ((max * max).ToString(), "85070591730234615847396907784232501249");
  EXPECT_EQ((BigInteger(5) - 8).ToString(), "-3");
  EXPECT_EQ((-BigInteger(5)).ToString(), "-5");
  EXPECT_EQ((-BigInteger(0)).ToString(), "0");
  // Runs 10, 15, -30, -31, each step working on the result of the one before.
  BigInteger acc = 10;
  acc += 5;
  acc *= -2;
  acc -= 1;
  EXPECT_EQ(acc, BigInteger(-31));
}

TEST(BigInteger, DivisionTruncatesTowardZero) {
  struct Case {
    int64_t a, b, quotient, remainder;
  };
  // The remainder takes the sign of the dividend, so a = b * quotient + remainder holds: -7 = 2 *
  // -3 - 1, and 7 = -2 * -3 + 1.
  const Case cases[] = {
      {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {1, 5, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(BigInteger(c.a) / c.b, BigInteger(c.quotient)) << c.a << "/" << c.b;
    EXPECT_EQ(BigInteger(c.a) % c.b, BigInteger(c.remainder)) << c.a << "%" << c.b;
  }
  EXPECT_THROW(BigInteger(1) / 0, std::domain_error);
  EXPECT_THROW(BigInteger(1) % 0, std::domain_error);
}

TEST(BigInteger, Comparisons) {
  BigInteger big = BigInteger::Pow(10, 30);
  EXPECT_LT(BigInteger(-1), BigInteger(0));
  EXPECT_GT(big, BigInteger(std::numeric_limits<int64_t>::max()));
  EXPECT_LT(-big, BigInteger(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(big, BigInteger::Parse("1000000000000000000000000000000"));
  EXPECT_NE(big, big + 1);
  EXPECT_LE(big, big);
}

TEST(BigInteger, Power) {
  EXPECT_EQ(BigInteger(10).Pow(0), BigInteger(1));
  EXPECT_EQ(BigInteger(0).Pow(0), BigInteger(1));
  EXPECT_EQ(BigInteger(-2).Pow(3), BigInteger(-8));
  EXPECT_EQ(BigInteger::Pow(10, 20).ToString(), "100000000000000000000");
  // 10^93 is a one followed by 93 zeros, hence 94 digits.
  EXPECT_EQ(BigInteger::Pow(10, 93).ToString().size(), 94u);
  EXPECT_THROW(BigInteger(10).Pow(-1), std::out_of_range);
  EXPECT_THROW(BigInteger::Pow(2, -5), std::out_of_range);
}

TEST(BigInteger, ParseRoundTripsAndRejectsBadText) {
  for (const char* text : {"0", "-1", "123456789012345678901234567890", "-98765432109876543210"}) {
    EXPECT_EQ(BigInteger::Parse(text).ToString(), text);
  }
  // Leading zeros stay decimal (never octal); a plus sign is accepted.
  EXPECT_EQ(BigInteger::Parse("0010").ToString(), "10");
  EXPECT_EQ(BigInteger::Parse("+77").ToString(), "77");
  EXPECT_EQ(BigInteger::Parse("-0").ToString(), "0");
  // The whole text must be one optional sign and decimal digits; surrounding spaces are not
  // trimmed and a valid prefix such as the 12 in "12a" is not enough.
  for (const char* bad : {"", "-", "+", "12a", " 1", "1 ", "0x10", "1.5", "--1", "1e5"}) {
    EXPECT_THROW(BigInteger::Parse(bad), std::invalid_argument) << '"' << bad << '"';
  }
}

TEST(BigInteger, ConvertsToDouble) {
  EXPECT_EQ(BigInteger(-12345).ToDouble(), -12345.0);
  EXPECT_EQ(BigInteger::Pow(10, 20).ToDouble(), 1e20);
  // A double has 53 significant bits, so 2^63 - 1 rounds to 2^63, and so does the literal it is
  // compared with.
  EXPECT_EQ(static_cast<double>(BigInteger(std::numeric_limits<int64_t>::max())),
            9223372036854775807.0);
  // The largest double is about 1.8e308, so 10^400 becomes infinity instead of throwing.
  EXPECT_TRUE(std::isinf(BigInteger::Pow(10, 400).ToDouble()));
}

}  // namespace
