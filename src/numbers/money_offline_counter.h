#pragma once
// Per-minute income meter: sums what is earned during the running minute and publishes the total
// when the caller's clock passes the next whole minute.
#include <cstdint>

#include "platform/bigint/big_integer.h"

namespace Zentrik::Helpers {

class MoneyOfflineCounter {
 public:
  // time: elapsed minutes as the caller counts them. Closes at most one minute per call.
  void AddMoneyPerMinute(const Runtime::BigInteger& value, float time);

  const Runtime::BigInteger& MoneyPerMinute() const { return moneyPerMinute; }
  const Runtime::BigInteger& TempMoneyPerMinute() const { return tempMoneyPerMinute; }
  int32_t MinutesCompleted() const { return minuteCounter; }

 private:
  Runtime::BigInteger moneyPerMinute;
  Runtime::BigInteger tempMoneyPerMinute;
  int32_t minuteCounter = 0;
};

}  // namespace Zentrik::Helpers
