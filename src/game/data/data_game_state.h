#pragma once
// The player's persistent progress. One record is shared by reference (the controller, the
// service box and every game state hold the same object) and saved whole by the save store.

#include <cstdint>

#include "platform/core/datetime.h"
#include "platform/core/reflect.h"

namespace Brovana::Data {

struct DataGameState {
  static constexpr const char* kFullTypeName = "Brovana.Data.DataGameState";

  std::int64_t Money = 0;
  std::int32_t HardCurrency = 0;
  std::int64_t TotalMoney = 0;
  std::int32_t LastLevelUp = 0;
  std::int32_t CurrentMoneyLevel = 0;
  // 0-based count of levels won; selects the level to play.
  std::int32_t CurrentLevel = 0;
  std::int32_t LevelParamter1 = 0;
  // Local time of the device when the record was last saved.
  Runtime::DateTime AppClosedDateTime = Runtime::DateTime::MinValue();

  void Reflect(Runtime::FieldVisitor& v);
};

}  // namespace Brovana::Data
