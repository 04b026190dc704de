/*
 * Brings up the social SDK and reports activations to it. Awake activates at once or starts an
 * initialisation whose callbacks arrive later through the pump, and a resume takes the same choice
 * with its own callback.
 */
#include "sdk/facebook_start.h"

#include "sdk/sdk_services.h"

namespace Zentrik::Helpers {

FacebookStart::FacebookStart()
    : resumeInitCallback_([] { SdkServices::SocialSdk().ActivateApp(); }) {}

void FacebookStart::Awake() {
  Initialize();
  if (!processInstance_) processInstance_ = this;
  // Must be in the engine for the initialisation requested below to finish, since the SDK
  // completes its work only when pumped.
  SdkPumpSystem::EnsureIn(gameObject()->engine());

  Runtime::Services::ISocialSdk& sdk = SdkServices::SocialSdk();
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
    return;
  }
  sdk.Initialize(&FacebookStart::InitCallback, &FacebookStart::OnGameVisibility);
}

void FacebookStart::OnApplicationPause(bool pauseStatus) {
  if (pauseStatus || processInstance_ != this) return;
  Runtime::Services::ISocialSdk& sdk = SdkServices::SocialSdk();
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
  } else {
    // This path activates without checking that the initialisation succeeded.
    sdk.Initialize(resumeInitCallback_);
  }
}

void FacebookStart::InitCallback() {
  Runtime::Services::ISocialSdk& sdk = SdkServices::SocialSdk();
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
  } else {
    Runtime::Log::Info(kInitFailedMessage);
  }
}

void FacebookStart::OnGameVisibility(bool isGameShown) {
  // The callback belongs to no instance and may come when no engine is current, hence the null
  // check.
  if (Runtime::Engine* engine = Runtime::Engine::CurrentOrNull())
    engine->time().timeScale = isGameShown ? 1.0f : 0.0f;
}

}  // namespace Zentrik::Helpers
