#pragma once
// Arbitrary-precision signed integer used for game-economy amounts and their display.
// Division truncates toward zero, like the integers of the language.
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>

// g++ 12 under the sanitizers reports cpp_int's small-buffer limbs as maybe uninitialised when
// they are inlined into callers; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/multiprecision/cpp_int.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace Runtime {

class BigInteger {
 public:
  BigInteger() = default;

  template <std::integral T>
  requires(!std::same_as<T, bool>) BigInteger(T value)
      : value_(value) {}  // NOLINT: integers convert implicitly, as in arithmetic

  // Truncates toward zero; NaN and infinities have no integer value and throw
  // std::invalid_argument.
  explicit BigInteger(double value);
  explicit BigInteger(float value) : BigInteger(static_cast<double>(value)) {}

  // Decimal text with an optional leading '-' or '+' and at least one digit, nothing else.
  // Anything else throws std::invalid_argument.
  static BigInteger Parse(const std::string& text);

  // base^exponent; a negative exponent throws std::out_of_range.
  static BigInteger Pow(BigInteger base, int exponent);
  BigInteger Pow(int exponent) const;

  // Plain decimal text, a leading '-' when negative, no separators.
  std::string ToString() const;
  // Nearest double; values beyond the double range give +/-infinity.
  double ToDouble() const;
  explicit operator double() const { return ToDouble(); }

  int Sign() const { return value_.sign(); }
  bool IsZero() const { return value_.is_zero(); }

  BigInteger operator-() const;
  BigInteger& operator+=(const BigInteger& other);
  BigInteger& operator-=(const BigInteger& other);
  BigInteger& operator*=(const BigInteger& other);
  // Division by zero throws std::domain_error.
  BigInteger& operator/=(const BigInteger& other);
  // The remainder takes the sign of the dividend (truncating division).
  BigInteger& operator%=(const BigInteger& other);

  friend BigInteger operator+(BigInteger a, const BigInteger& b) { return a += b; }
  friend BigInteger operator-(BigInteger a, const BigInteger& b) { return a -= b; }
  friend BigInteger operator*(BigInteger a, const BigInteger& b) { return a *= b; }
  friend BigInteger operator/(BigInteger a, const BigInteger& b) { return a /= b; }
  friend BigInteger operator%(BigInteger a, const BigInteger& b) { return a %= b; }

  friend bool operator==(const BigInteger& a, const BigInteger& b) { return a.value_ == b.value_; }
  friend std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b) {
    return a.value_.compare(b.value_) <=> 0;
  }

  const boost::multiprecision::cpp_int& Raw() const { return value_; }

 private:
  explicit BigInteger(boost::multiprecision::cpp_int value) : value_(std::move(value)) {}

  boost::multiprecision::cpp_int value_;
};

std::ostream& operator<<(std::ostream& out, const BigInteger& value);

}  // namespace Runtime
