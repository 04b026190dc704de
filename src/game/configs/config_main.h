#pragma once
// Starting records and the price rules of the parameter upgrade.

#include <cstdint>
#include <memory>

#include "framework/common/scene_hooks.h"
#include "game/data/data_game_state.h"
#include "platform/core/config_asset.h"

namespace Brovana::Configs {

class ConfigMain : public Runtime::ConfigAsset, public Zentrik::Common::INeedInitialization {
  RUNTIME_TYPE(ConfigMain, "Brovana.Configs.ConfigMain")
 public:
  // Held by pointer so the progress record can be taken by reference from the registered clone:
  // play changes the clone's record, never the authored asset's.
  std::shared_ptr<Data::DataGameState> InitGameState = std::make_shared<Data::DataGameState>();
  std::shared_ptr<Data::DataGameState> DebugGameState = std::make_shared<Data::DataGameState>();
  std::int64_t BasePriceParameter1 = 0;
  float PriceStepParameter1 = 0;
  float BaseParameter1Val = 0;
  float StepParameter1Val = 0;

  void Reflect(Runtime::FieldVisitor& v) override;
  void CheckFields(std::vector<FieldProblem>& problems) const override;
  void Initialize() override {}

  std::int32_t GetParameter1Val(std::int32_t level) const;
  // truncate((PriceStepParameter1 * level + 1) * BasePriceParameter1), in single precision.
  std::int64_t GetParameter1Price(std::int32_t level) const;
};

}  // namespace Brovana::Configs
