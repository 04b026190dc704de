#pragma once
// The player's persistent progress. One record is shared by reference (the controller, the
// service box and every game state hold the same object) and saved whole by the save store.

#include <cstdint>

#include "platform/core/datetime.h"
#include "platform/core/reflect.h"

namespace Brovana::Data {

// The highest count of levels won. One below the type's maximum, so that the 1-based level
// number shown to the player still fits; a win at the limit keeps the counter there.
inline constexpr std::int32_t kMaxCurrentLevel = 2147483646;
constexpr bool IsPlayableLevelCounter(std::int32_t counter) {
  return counter >= 0 && counter <= kMaxCurrentLevel;
}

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

  // One more level won; saturates at kMaxCurrentLevel.
  void CountLevelWon() {
    if (CurrentLevel < kMaxCurrentLevel) ++CurrentLevel;
  }

  // Currency operations for shop and reward screens. Each change of a currency is announced on
  // the global signal bus; failed purchases change nothing, send nothing and log an error.
  void AddMoney(std::int64_t value);
  void AddHard(std::int32_t value);
  // Sends no signal: the caller announces what the money was spent on.
  bool BuySoft(std::int64_t price);
  bool BuyHard(std::int32_t price);
  // One level of the parameter upgrade at ConfigMain's price for the current level, with the
  // upgrade and money signals, the interface feedback and the "buy_parameter" report, in that
  // order. Not saved here; progress is saved on pause and on a won level.
  void BuyParameter1Upgrade();
};

}  // namespace Brovana::Data
