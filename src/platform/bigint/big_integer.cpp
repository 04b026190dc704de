/*
 * Does exact integer arithmetic on Boost's cpp_int, adding checks where bad input would enter.
 * Parse, Pow and negation hand a finished cpp_int to the private constructor. The compound
 * operators change value_ in place, and the header's binary operators call them on a copy of the
 * left operand, so the zero checks here cover / and % too.
 */
#include "platform/bigint/big_integer.h"

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace Runtime {

BigInteger::BigInteger(double value) {
  // trunc passes NaN and infinity through unchanged, so they have to be stopped before the
  // conversion.
  if (!std::isfinite(value)) {
    throw std::invalid_argument("BigInteger: cannot convert a NaN or infinite value");
  }
  // cpp_int converts integral doubles exactly; trunc first so the fraction never matters.
  value_ = boost::multiprecision::cpp_int(std::trunc(value));
}

BigInteger BigInteger::Parse(const std::string& text) {
  std::size_t start = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) start = 1;
  // Catches empty text (0 == 0) as well as a lone sign (1 == 1), so text[0] exists further down.
  if (start == text.size()) {
    throw std::invalid_argument("BigInteger: not a decimal integer: \"" + text + "\"");
  }
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      throw std::invalid_argument("BigInteger: not a decimal integer: \"" + text + "\"");
    }
  }
  // cpp_int would read a leading 0 as octal or hex; strip zeros so the text stays decimal.
  std::size_t firstDigit = start;
  while (firstDigit + 1 < text.size() && text[firstDigit] == '0') ++firstDigit;
  // For "-007" firstDigit stops at 3, leaving "7", which is negated to -7; "000" keeps its last
  // zero.
  boost::multiprecision::cpp_int magnitude(text.substr(firstDigit));
  return BigInteger(text[0] == '-' ? boost::multiprecision::cpp_int(-magnitude) : magnitude);
}

BigInteger BigInteger::Pow(BigInteger base, int exponent) {
  // Must come before the cast, which would turn -1 into a huge unsigned exponent.
  if (exponent < 0) {
    throw std::out_of_range("BigInteger: negative exponent " + std::to_string(exponent));
  }
  return BigInteger(boost::multiprecision::cpp_int(
      boost::multiprecision::pow(base.value_, static_cast<unsigned>(exponent))));
}

BigInteger BigInteger::Pow(int exponent) const { return Pow(*this, exponent); }

std::string BigInteger::ToString() const { return value_.str(); }

double BigInteger::ToDouble() const { return value_.convert_to<double>(); }

BigInteger BigInteger::operator-() const {
  return BigInteger(boost::multiprecision::cpp_int(-value_));
}

BigInteger& BigInteger::operator+=(const BigInteger& other) {
  value_ += other.value_;
  return *this;
}

BigInteger& BigInteger::operator-=(const BigInteger& other) {
  value_ -= other.value_;
  return *this;
}

BigInteger& BigInteger::operator*=(const BigInteger& other) {
  value_ *= other.value_;
  return *this;
}

BigInteger& BigInteger::operator/=(const BigInteger& other) {
  // Tested before value_ is touched, so a throw leaves the dividend as it was.
  if (other.value_.is_zero()) throw std::domain_error("BigInteger: division by zero");
  value_ /= other.value_;
  return *this;
}

BigInteger& BigInteger::operator%=(const BigInteger& other) {
  if (other.value_.is_zero()) throw std::domain_error("BigInteger: division by zero");
  // -7 % 3 gives -1, matching -7 / 3 = -2.
  value_ %= other.value_;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const BigInteger& value) {
  // Going through the text keeps the output decimal even on a stream set to hex.
  return out << value.ToString();
}

}  // namespace Runtime
