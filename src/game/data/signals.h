#pragma once
// The game's signal records for the global signal bus. Nothing in the level loop receives them;
// they are the contract for counters, effects and dialogs that listen.

#include <cstdint>

namespace Brovana {

struct SignalGameStart {};
struct SignalGameOver {};
struct SignalUpgradeCharacter {};
struct SignalAddMoney {
  // The change of soft currency.
  std::int64_t Money = 0;
};
struct SignalAddHardCurrency {
  // The change of hard currency.
  std::int64_t HardCurrency = 0;
};
struct SignalUIShowSomeDialog {};
struct SignalUIHideSomeDialog {};

}  // namespace Brovana
