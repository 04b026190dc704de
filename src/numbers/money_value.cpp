#include "numbers/money_value.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Zentrik::Data {

namespace {

double Product(int32_t power, int64_t base) {
  return std::pow(10.0, power) * static_cast<double>(base);
}

// Casting a double outside the integer's range is undefined, so saturate first. The bounds are
// powers of two and therefore exact doubles.
template <typename Int>
Int TruncateSaturating(double value) {
  if (std::isnan(value)) return 0;
  constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min());  // 2^(bits-1)
  if (value >= upper) return std::numeric_limits<Int>::max();
  if (value <= -upper) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace

Runtime::BigInteger MoneyValue::Value() const {
  if (Power < 0) {
    throw std::out_of_range("MoneyValue: negative power " + std::to_string(Power) +
                            " has no exact integer value");
  }
  return Runtime::BigInteger(Base) * Runtime::BigInteger::Pow(10, Power);
}

int64_t MoneyValue::ValueLong() const { return TruncateSaturating<int64_t>(Product(Power, Base)); }

int32_t MoneyValue::ValueInt() const { return TruncateSaturating<int32_t>(Product(Power, Base)); }

}  // namespace Zentrik::Data
