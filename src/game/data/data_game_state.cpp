/*
 * Changes the player's balances and upgrade level and sends signals for the changes. The add and
 * buy operations each alter one balance with wrapping arithmetic; the parameter upgrade builds on
 * the soft-currency purchase, then raises the level and reports it. A purchase compares balance
 * and price first, so a refused one leaves the record as it was.
 */
#include "game/data/data_game_state.h"

#include <string>
#include <type_traits>

#include "framework/common/tool_box.h"
#include "game/configs/config_main.h"
#include "game/controllers/analytics.h"
#include "game/data/signals.h"
#include "platform/core/log.h"
#include "presentation/sound_controller.h"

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

namespace {

// Callers do not guard the look-ups; a missing registration is a scene error, not a silent skip.
template <class T>
T& Registered() {
  T* found = Zentrik::Common::ToolBox::Get<T>();
  if (!found) Runtime::ThrowMissingReference(Runtime::FullTypeName<T>());
  return *found;
}

// Currency arithmetic wraps on overflow, like the unchecked arithmetic the amounts were designed
// with, instead of being undefined.
template <class T>
T Wrapped(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Unsigned addition is modular: as int32, 2147483647 + 1 comes back as -2147483648.
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <class T>
T Negated(T a) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(U{0} - static_cast<U>(a));
}

}  // namespace

void DataGameState::AddMoney(std::int64_t value) {
  Money = Wrapped(Money, value);
  Zentrik::Common::ToolBox::Signals().Send(SignalAddMoney{value});
}

void DataGameState::AddHard(std::int32_t value) {
  HardCurrency = Wrapped(HardCurrency, value);
  Zentrik::Common::ToolBox::Signals().Send(SignalAddHardCurrency{value});
}

bool DataGameState::BuySoft(std::int64_t price) {
  if (Money >= price) {
    Money = Wrapped(Money, Negated(price));
    return true;
  }
  Runtime::Log::Error("Not enough money - cur: " + std::to_string(Money) +
                      " price: " + std::to_string(price));
  return false;
}

bool DataGameState::BuyHard(std::int32_t price) {
  if (HardCurrency >= price) {
    HardCurrency = Wrapped(HardCurrency, Negated(price));
    // Widened before the minus sign, because the lowest int32 has no positive counterpart in 32
    // bits.
    Zentrik::Common::ToolBox::Signals().Send(
        SignalAddHardCurrency{-static_cast<std::int64_t>(price)});
    return true;
  }
  Runtime::Log::Error("Not enough Hard Currency");
  return false;
}

void DataGameState::BuyParameter1Upgrade() {
  // The price is taken at the old level, and a missing config throws here, before anything is
  // spent.
  const std::int64_t price = Registered<Configs::ConfigMain>().GetParameter1Price(LevelParamter1);
  if (!BuySoft(price)) return;
  LevelParamter1 = Wrapped(LevelParamter1, 1);
  Zentrik::Common::ToolBox::Signals().Send(SignalUpgradeCharacter{});
  // BuySoft sent nothing, so the spending is announced here as a negative change: a price of 50
  // sends -50. Listeners already see the lowered balance and the raised level.
  Zentrik::Common::ToolBox::Signals().Send(SignalAddMoney{Negated(price)});
  Registered<Controllers::SoundController>().PlayUi();
  // Reports the level reached: buying from 3 sends 4.
  Controllers::Analytics::OnEvent("buy_parameter", {{"level", LevelParamter1}});
}

}  // namespace Brovana::Data
