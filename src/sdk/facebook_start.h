#pragma once
// Starts the social SDK when the game starts and tells it of every app activation. One instance
// lives for the whole process (it survives scene loads).
//
// While the SDK's own screen covers the game, the game stands still (time scale 0).

#include <functional>

#include "framework/common/component_singleton.h"

namespace Zentrik::Helpers {

class FacebookStart : public Common::ComponentSingleton<FacebookStart> {
  RUNTIME_TYPE(FacebookStart, "Zentrik.Helpers.FacebookStart")
 public:
  static constexpr const char* kInitFailedMessage = "Failed to Initialize the Facebook SDK";

  FacebookStart();

  // Activates the app when the SDK is initialised already (a scene reload), else initialises it.
  void Awake() override;
  // On resume only: activate, or initialise again after an earlier failure. Only the process's
  // instance answers, so a copy that a reloaded scene brings along does not double the calls.
  void OnApplicationPause(bool pauseStatus) override;
  bool WantsUpdates() const override { return false; }

 private:
  static void InitCallback();
  static void OnGameVisibility(bool isGameShown);

  // Handed to the SDK on every resume that has to initialise; made once.
  std::function<void()> resumeInitCallback_;
  static inline Runtime::Ref<FacebookStart> processInstance_;
};

}  // namespace Zentrik::Helpers
