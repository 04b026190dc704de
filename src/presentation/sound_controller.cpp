/*
 * Gates sound and vibration by two stored switches and passes what they let through to a mixer and
 * a haptics device. Both devices live in process-wide slots that outlast a controller, while the
 * switches are read afresh in Awake. Awake also puts the controller in the tool box, where button
 * presses look it up, and OnDestroy takes it out again. Interface buttons reach the switches by
 * name through the handler table.
 */
#include "presentation/sound_controller.h"

#include "framework/common/tool_box.h"
#include "platform/core/handler_table.h"
#include "platform/core/prefs.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Controllers {

namespace {

// A function-local static is built on first use, so SetHaptics may be called before any controller
// exists.
std::shared_ptr<Runtime::Services::IHaptics>& CurrentHaptics() {
  static std::shared_ptr<Runtime::Services::IHaptics> haptics;
  return haptics;
}

std::shared_ptr<Runtime::Audio::Mixer>& Mixer() {
  static std::shared_ptr<Runtime::Audio::Mixer> mixer;
  return mixer;
}

}  // namespace

void SoundController::SetHaptics(std::shared_ptr<Runtime::Services::IHaptics> haptics) {
  CurrentHaptics() = std::move(haptics);
}

Runtime::Services::IHaptics& SoundController::Haptics() {
  auto& haptics = CurrentHaptics();
  // Made on first need, so a device set earlier is kept; setting null brings this default back at
  // the next use.
  if (!haptics) haptics = std::make_shared<Runtime::Services::SdlHaptics>();
  return *haptics;
}

void SoundController::SetMixer(std::shared_ptr<Runtime::Audio::Mixer> mixer) {
  Mixer() = std::move(mixer);
}

Runtime::Audio::Mixer* SoundController::CurrentMixer() { return Mixer().get(); }

void SoundController::Reflect(Runtime::FieldVisitor& v) {
  SignalReceiver::Reflect(v);
  Runtime::Field(v, "ConfigTaptic", ConfigTaptic);
}

void SoundController::Awake() {
  // An absent key reads as 1, so both switches start on; a stored value other than 1 means off.
  Vibro = Runtime::Preferences::GetInt(kVibroPref, 1) == 1;
  Sound = Runtime::Preferences::GetInt(kSoundPref, 1) == 1;
  if (auto* mixer = CurrentMixer()) {
    mixer->SetMuted(!Sound);
    mixer->SetMusicOn(true);  // the music lives with the game scene; the switch may mute it
  }
  Zentrik::Common::ToolBox::Add(this);
  // The controller is looked up at each press rather than captured, so the callback holds no
  // pointer to one that may be gone.
  Runtime::Button::SetPressObserver([](const Runtime::Button&) {
    if (Zentrik::Common::ToolBox::Has<SoundController>())
      Zentrik::Common::ToolBox::Get<SoundController>()->PlaySound(Runtime::Audio::Sound::Click);
  });
}

void SoundController::OnDestroy() {
  // The mixer's slot outlives this controller, so the music has to be switched off here.
  if (auto* mixer = CurrentMixer()) mixer->SetMusicOn(false);
  Runtime::Button::SetPressObserver({});
  Zentrik::Common::ToolBox::Remove<SoundController>();
}

void SoundController::SetSound(bool sound) {
  Runtime::Preferences::SetInt(kSoundPref, sound ? 1 : 0);
  Sound = sound;
  if (auto* mixer = CurrentMixer()) mixer->SetMuted(!sound);
}

void SoundController::PlaySound(Runtime::Audio::Sound sound, float gain, int variant) {
  if (!Sound) return;
  if (auto* mixer = CurrentMixer()) mixer->Play(sound, gain, variant);
}

void SoundController::SetVibro(bool vibro) {
  Runtime::Preferences::SetInt(kVibroPref, vibro ? 1 : 0);
  Vibro = vibro;
}

// Taptic() runs before PlayTaptic tests Vibro, so a missing config throws even with vibration off.
void SoundController::PlayCollision() { PlayTaptic(Taptic().Collision); }
void SoundController::PlayAddMoney() { PlayTaptic(Taptic().CollectMoney); }
void SoundController::PlayUi() { PlayTaptic(Taptic().Ui); }

const Configs::ConfigTaptic& SoundController::Taptic() const {
  if (!ConfigTaptic) Runtime::ThrowMissingReference(Runtime::FullTypeName<Configs::ConfigTaptic>());
  return *ConfigTaptic;
}

void SoundController::PlayTaptic(Configs::TapticTypes type) {
  if (!Vibro) return;
  // A type with no haptic kind gives an empty result and plays nothing.
  if (auto kind = Configs::HapticKindFor(type)) Haptics().Play(*kind);
}

// The interface's bindings; a new button is one line here.
constexpr Runtime::ButtonHandler<SoundController> kHandlers[] = {
    {"PlayUi", &SoundController::PlayUi},
    {"VibroOn", [](SoundController& s) { s.SetVibro(true); }},
    {"VibroOff", [](SoundController& s) { s.SetVibro(false); }},
    // A switch the player flips is written at once, so a crash cannot take the choice back.
    {"ToggleVibro",
     [](SoundController& s) {
       s.SetVibro(!s.Vibro);
       Runtime::Preferences::Save();
     }},
    {"ToggleSound",
     [](SoundController& s) {
       s.SetSound(!s.Sound);
       Runtime::Preferences::Save();
     }},
};

bool SoundController::InvokeHandler(std::string_view name) {
  // This class's own table is tried first; the base is asked only when that finds no handler.
  return Runtime::InvokeButtonHandler(kHandlers, *this, name) ||
         SignalReceiver::InvokeHandler(name);
}

bool SoundController::HasHandler(std::string_view name) const {
  return Runtime::HasButtonHandler(kHandlers, name) || SignalReceiver::HasHandler(name);
}

}  // namespace Brovana::Controllers
