#include "numbers/money_offline_counter.h"

#include <limits>

namespace Zentrik::Helpers {

void MoneyOfflineCounter::AddMoneyPerMinute(const Runtime::BigInteger& value, float time) {
  tempMoneyPerMinute += value;
  // The guard keeps the count from overflowing; 2^31 minutes is beyond any real session.
  if (time > static_cast<float>(minuteCounter) &&
      minuteCounter < std::numeric_limits<int32_t>::max()) {
    minuteCounter += 1;
    moneyPerMinute = tempMoneyPerMinute;
    tempMoneyPerMinute = 0;
  }
}

}  // namespace Zentrik::Helpers
