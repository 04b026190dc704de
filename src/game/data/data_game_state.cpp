#include "game/data/data_game_state.h"

namespace Brovana::Data {

void DataGameState::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Money", Money);
  Runtime::Field(v, "HardCurrency", HardCurrency);
  Runtime::Field(v, "TotalMoney", TotalMoney);
  Runtime::Field(v, "LastLevelUp", LastLevelUp);
  Runtime::Field(v, "CurrentMoneyLevel", CurrentMoneyLevel);
  Runtime::Field(v, "CurrentLevel", CurrentLevel);
  Runtime::Field(v, "LevelParamter1", LevelParamter1);
  Runtime::Field(v, "AppClosedDateTime", AppClosedDateTime);
}

}  // namespace Brovana::Data
