#include "game/configs/config_main.h"

#include <stdexcept>
#include <string>

#include "framework/common/field_checks.h"

namespace Brovana::Configs {

void ConfigMain::CheckFields(std::vector<FieldProblem>& problems) const {
  // A start record must be one the level loop can play on and save.
  for (auto [name, record] : {std::pair{"InitGameState", InitGameState.get()},
                              std::pair{"DebugGameState", DebugGameState.get()}}) {
    if (record && !Data::IsPlayableLevelCounter(record->CurrentLevel))
      problems.push_back({std::string(name) + "/CurrentLevel",
                          fmt::format("must be from 0 to {}, got {}", Data::kMaxCurrentLevel,
                                      record->CurrentLevel)});
  }
  Zentrik::Common::FieldChecks::Finite(problems, "PriceStepParameter1", PriceStepParameter1);
  Zentrik::Common::FieldChecks::Finite(problems, "BaseParameter1Val", BaseParameter1Val);
  Zentrik::Common::FieldChecks::Finite(problems, "StepParameter1Val", StepParameter1Val);
}

void ConfigMain::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "InitGameState", InitGameState);
  Runtime::Field(v, "DebugGameState", DebugGameState);
  Runtime::Field(v, "BasePriceParameter1", BasePriceParameter1);
  Runtime::Field(v, "PriceStepParameter1", PriceStepParameter1);
  Runtime::Field(v, "BaseParameter1Val", BaseParameter1Val);
  Runtime::Field(v, "StepParameter1Val", StepParameter1Val);
}

std::int32_t ConfigMain::GetParameter1Val(std::int32_t level) const { return level + 1; }

std::int64_t ConfigMain::GetParameter1Price(std::int32_t level) const {
  const float price = (PriceStepParameter1 * static_cast<float>(level) + 1.0f) *
                      static_cast<float>(BasePriceParameter1);
  // Truncation toward zero; a price outside the 64-bit range (or not a number) is a broken
  // configuration, not something to convert silently.
  if (!(price > -9.2233715e18f && price < 9.2233715e18f))
    throw std::out_of_range("parameter price out of range at level " + std::to_string(level));
  return static_cast<std::int64_t>(price);
}

}  // namespace Brovana::Configs
