#pragma once
// A money amount written as Base x 10^Power, in one of the two currencies.
#include <cstdint>

#include "numbers/i_data.h"
#include "platform/bigint/big_integer.h"

namespace Zentrik::Data {

enum class Money : int32_t {
  SOFT = 0,
  HARD = 1,
};

class MoneyValue : public IData {
 public:
  Money Type = Money::SOFT;
  int64_t Base = 0;
  int32_t Power = 0;

  // Exact amount; a negative Power throws std::out_of_range.
  Runtime::BigInteger Value() const;
  // 10^Power x Base in double precision, truncated toward zero (negative powers allowed, so
  // 15 x 10^-1 gives 1). Amounts beyond the result type saturate at its smallest or largest
  // value; an amount that is not a number (0 x 10^huge) gives 0.
  int64_t ValueLong() const;
  int32_t ValueInt() const;
};

}  // namespace Zentrik::Data
