#pragma once
// The game's feedback component: the player's vibration and sound switches, kept in the
// preference store; the three feedback events (collision, money collected, interface action) as
// haptic pulses of the kinds configured in ConfigTaptic; and the game's synthesized sounds.
// Registered in the service box while it lives; sits on the global signal bus while enabled but
// handles no signal.
//
// Pulses go through one process-wide haptics adapter: SdlHaptics (a controller rumble, or
// nothing) unless a test or platform layer sets another. Sounds go to one process-wide mixer,
// which only windowed play installs: without one (headless runs, tests) every sound is silence.
// While the controller lives the mixer plays the music, muted with everything else by the switch.

#include <memory>
#include <string_view>

#include "framework/common/signal_receiver.h"
#include "platform/audio/mixer.h"
#include "platform/services/haptics.h"
#include "presentation/config_taptic.h"

namespace Brovana::Controllers {

class SoundController : public Zentrik::Controllers::SignalReceiver {
  RUNTIME_TYPE(SoundController, "Brovana.Controllers.SoundController")
 public:
  // Preference key of the switch: 1 = on, anything else = off, absent = on.
  static constexpr const char* kVibroPref = "isVibroOn";
  static constexpr const char* kSoundPref = "isSoundOn";

  std::shared_ptr<Configs::ConfigTaptic> ConfigTaptic;  // set in the scene
  // Read from the preference store on creation; not serialised.
  bool Vibro = true;
  bool Sound = true;  // the same, "isSoundOn"; not serialised

  void Reflect(Runtime::FieldVisitor& v) override;
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdates() const override { return false; }

  // Stores the switch without flushing the store to disk; it reaches the disk at the next save.
  void SetVibro(bool vibro);
  void PlayCollision();
  void PlayAddMoney();
  void PlayUi();
  // Like SetVibro, for the sound switch; off also silences what is playing.
  void SetSound(bool sound);
  // Plays one of the game's sounds when the switch is on and a mixer is installed.
  void PlaySound(Runtime::Audio::Sound sound, float gain = 1.0f, int variant = 0);

  // Interface bindings: the handler table in sound_controller.cpp.
  bool InvokeHandler(std::string_view name) override;
  bool HasHandler(std::string_view name) const override;

  // Replaces the haptics adapter for the whole process; null goes back to the default.
  static void SetHaptics(std::shared_ptr<Runtime::Services::IHaptics> haptics);
  static Runtime::Services::IHaptics& Haptics();
  // Replaces the process-wide mixer; null silences every sound.
  static void SetMixer(std::shared_ptr<Runtime::Audio::Mixer> mixer);
  static Runtime::Audio::Mixer* CurrentMixer();

 private:
  // The authored asset; a missing one is a scene error, not silence.
  const Configs::ConfigTaptic& Taptic() const;
  void PlayTaptic(Configs::TapticTypes type);
};

}  // namespace Brovana::Controllers
