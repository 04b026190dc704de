#pragma once
// The persistence half of the game controller: which progress record the scene plays with, and
// when it is saved.

#include <cstdint>
#include <memory>

#include "framework/common/signal_receiver.h"
#include "game/configs/config_main.h"
#include "game/configs/game_settings.h"
#include "game/data/data_game_state.h"
#include "game/data/session_data.h"

namespace Brovana::Controllers {

class BaseGameController : public Zentrik::Controllers::SignalReceiver {
  RUNTIME_TYPE(BaseGameController, "Brovana.Controllers.BaseGameController")
 public:
  // Shared with the service box and every game state; made on creation, not serialised.
  std::shared_ptr<::Brovana::Data::DataGameState> GameState;
  std::shared_ptr<::Brovana::Data::SessionData> SessionData =
      std::make_shared<::Brovana::Data::SessionData>();

  // Creation step: configuration, the shared per-scene objects, the progress record.
  void Awake() override;
  void OnApplicationPause(bool pauseStatus) override;

  // Seconds since the record was last saved; 0 under a minute (or for a clock set back).
  std::int32_t TimeFromLastSessionInSeconds() const;

 protected:
  void SaveGameState();

  std::shared_ptr<::Brovana::Configs::GameSettings> Settings;
  std::shared_ptr<::Brovana::Configs::ConfigMain> Configs;

 private:
  void InitGameState();
};

}  // namespace Brovana::Controllers
