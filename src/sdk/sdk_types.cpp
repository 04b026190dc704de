#include "sdk/sdk_types.h"

#include "platform/core/object.h"
#include "presentation/config_sounds.h"
#include "presentation/config_taptic.h"
#include "presentation/sound_controller.h"
#include "sdk/facebook_start.h"
#include "sdk/firebase_script_example.h"
#include "sdk/flurry_start.h"

namespace Brovana {

void RegisterSdkTypes() {
  using Runtime::TypeRegistry;
  TypeRegistry::Add<Controllers::SoundController>();
  TypeRegistry::Add<Configs::ConfigTaptic>();
  TypeRegistry::Add<Configs::ConfigSounds>();
  TypeRegistry::Add<Zentrik::Helpers::FacebookStart>();
  TypeRegistry::Add<FlurryStart>();
  TypeRegistry::Add<Zentrik::Helpers::FirebaseScriptEXAMPLE>();
}

}  // namespace Brovana
