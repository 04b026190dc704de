/*
 * Checks amounts held as a base times a power of ten, and the counter that gathers money into
 * minutes. An amount can be read exactly as a big integer, or through a double as a 64-bit or
 * 32-bit integer; the tests set out where these readings part: lost digits, fractions, and
 * saturation at the limits. The counter keeps its state between calls, so its steps must run in
 * the order given.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "numbers/money_offline_counter.h"
#include "numbers/money_value.h"

using Runtime::BigInteger;
using Zentrik::Data::Money;
using Zentrik::Data::MoneyValue;
using Zentrik::Helpers::MoneyOfflineCounter;

namespace {

// The amount is base * 10^power: 25 and 3 make 25000. Type keeps its default.
MoneyValue Amount(int64_t base, int32_t power) {
  MoneyValue value;
  value.Base = base;
  value.Power = power;
  return value;
}

TEST(MoneyValue, StartsAtZeroSoft) {
  MoneyValue value;
  EXPECT_EQ(value.Type, Money::SOFT);
  EXPECT_EQ(value.Value(), BigInteger(0));
  EXPECT_EQ(static_cast<int32_t>(Money::HARD), 1);
}

TEST(MoneyValue, ExactAndDoublePrecisionValues) {
  struct Case {
    int64_t base;
    int32_t power;
    const char* exact;
    int64_t asLong;
    int32_t asInt;
  };
  // Out-of-range results stop at the nearest limit: -3 * 10^10 fits 64 bits but becomes the lowest
  // 32-bit integer. Near 1.2 * 10^17 doubles lie 16 apart, hence the ...784 for ...789.
  const Case cases[] = {
      {25, 3, "25000", 25000, 25000},
      {-25, 3, "-25000", -25000, -25000},
      // The double product loses the low digits that Value keeps.
      {123456789123456789, 0, "123456789123456789", 123456789123456784,
       std::numeric_limits<int32_t>::max()},
      {1, 20, "100000000000000000000", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int32_t>::max()},
      {-3, 10, "-30000000000", -30000000000, std::numeric_limits<int32_t>::min()},
      {0, 0, "0", 0, 0},
  };
  for (const Case& c : cases) {
    const MoneyValue value = Amount(c.base, c.power);
    EXPECT_EQ(value.Value().ToString(), c.exact) << c.base << "e" << c.power;
    EXPECT_EQ(value.ValueLong(), c.asLong) << c.base << "e" << c.power;
    EXPECT_EQ(value.ValueInt(), c.asInt) << c.base << "e" << c.power;
  }
}

TEST(MoneyValue, NegativePowerOnlyForDoubleValues) {
  struct Case {
    int64_t base;
    int32_t power;
    int64_t truncated;
  };
  // The fraction is cut towards zero, not rounded down: -15 * 10^-1 is -1.5 and gives -1, not -2.
  const Case cases[] = {{15, -1, 1}, {-15, -1, -1}, {9, -1, 0}, {123, -2, 1}};
  for (const Case& c : cases) {
    const MoneyValue value = Amount(c.base, c.power);
    // The exact reading has no place for a fraction, so a negative power throws, while the double
    // readings below still answer.
    EXPECT_THROW(value.Value(), std::out_of_range);
    EXPECT_EQ(value.ValueLong(), c.truncated) << c.base << "e" << c.power;
    EXPECT_EQ(value.ValueInt(), c.truncated) << c.base << "e" << c.power;
  }
}

TEST(MoneyValue, DoubleValuesSaturateInsteadOfOverflowing) {
  // 10^400 is infinite in double precision; 0 times it is not a number.
  EXPECT_EQ(Amount(5, 400).ValueLong(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Amount(-5, 400).ValueInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Amount(0, 400).ValueLong(), 0);
  // The lowest 64-bit integer is -2^63, which a double holds exactly, so it passes through
  // unchanged.
  EXPECT_EQ(Amount(std::numeric_limits<int64_t>::min(), 0).ValueLong(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Amount(std::numeric_limits<int32_t>::max(), 0).ValueInt(),
            std::numeric_limits<int32_t>::max());
  // 10^-400 is below the smallest double, so the product is zero.
  EXPECT_EQ(Amount(5, -400).ValueLong(), 0);
}

TEST(MoneyOfflineCounter, ClosesAtMostOneMinutePerCall) {
  MoneyOfflineCounter counter;
  struct Step {
    int64_t add;
    float time;
    int64_t perMinute;
    int64_t temp;
    int32_t minutes;
  };
  // A minute closes whenever the clock is past the number of minutes already closed; the
  // clock being far ahead still closes only one per call, and equal is not past.
  const Step steps[] = {
      {5, 0.5f, 5, 0, 1}, {3, 0.9f, 5, 3, 1}, {4, 1.2f, 7, 0, 2},
      {6, 9.0f, 6, 0, 3}, {1, 9.0f, 1, 0, 4}, {2, 4.0f, 1, 2, 4},
  };
  // One counter goes through all the steps. The 3 added at 0.9 waits, because one minute is
  // already closed and 0.9 is not past 1; at 1.2 it is closed together with the 4, giving 7. At
  // 4.0 with four minutes closed, the 2 stays in the open sum.
  for (const Step& s : steps) {
    counter.AddMoneyPerMinute(s.add, s.time);
    EXPECT_EQ(counter.MoneyPerMinute(), BigInteger(s.perMinute)) << "after adding " << s.add;
    EXPECT_EQ(counter.TempMoneyPerMinute(), BigInteger(s.temp)) << "after adding " << s.add;
    EXPECT_EQ(counter.MinutesCompleted(), s.minutes) << "after adding " << s.add;
  }
}

TEST(MoneyOfflineCounter, TimeZeroNeverClosesAMinute) {
  MoneyOfflineCounter counter;
  // This amount is far beyond 64 bits, so the open sum has to be a big integer. Zero is not past
  // zero closed minutes, so both additions stay there.
  counter.AddMoneyPerMinute(BigInteger::Pow(10, 30), 0.0f);
  counter.AddMoneyPerMinute(7, 0.0f);
  EXPECT_EQ(counter.MinutesCompleted(), 0);
  EXPECT_EQ(counter.MoneyPerMinute(), BigInteger(0));
  EXPECT_EQ(counter.TempMoneyPerMinute(), BigInteger::Pow(10, 30) + 7);
}

}  // namespace
