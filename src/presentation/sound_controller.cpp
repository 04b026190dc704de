#include "presentation/sound_controller.h"

#include "framework/common/tool_box.h"
#include "platform/core/prefs.h"

namespace Brovana::Controllers {

namespace {

std::shared_ptr<Runtime::Services::IHaptics>& CurrentHaptics() {
  static std::shared_ptr<Runtime::Services::IHaptics> haptics;
  return haptics;
}

constexpr std::string_view kHandlers[] = {"PlayUi", "VibroOn", "VibroOff", "ToggleVibro"};

}  // namespace

void SoundController::SetHaptics(std::shared_ptr<Runtime::Services::IHaptics> haptics) {
  CurrentHaptics() = std::move(haptics);
}

Runtime::Services::IHaptics& SoundController::Haptics() {
  auto& haptics = CurrentHaptics();
  if (!haptics) haptics = std::make_shared<Runtime::Services::SdlHaptics>();
  return *haptics;
}

void SoundController::Reflect(Runtime::FieldVisitor& v) {
  SignalReceiver::Reflect(v);
  Runtime::Field(v, "ConfigTaptic", ConfigTaptic);
}

void SoundController::Awake() {
  Vibro = Runtime::Preferences::GetInt(kVibroPref, 1) == 1;
  Zentrik::Common::ToolBox::Add(this);
}

void SoundController::OnDestroy() { Zentrik::Common::ToolBox::Remove<SoundController>(); }

void SoundController::SetVibro(bool vibro) {
  Runtime::Preferences::SetInt(kVibroPref, vibro ? 1 : 0);
  Vibro = vibro;
}

void SoundController::PlayCollision() { PlayTaptic(Taptic().Collision); }
void SoundController::PlayAddMoney() { PlayTaptic(Taptic().CollectMoney); }
void SoundController::PlayUi() { PlayTaptic(Taptic().Ui); }

const Configs::ConfigTaptic& SoundController::Taptic() const {
  if (!ConfigTaptic) Runtime::ThrowMissingReference(Runtime::FullTypeName<Configs::ConfigTaptic>());
  return *ConfigTaptic;
}

void SoundController::PlayTaptic(Configs::TapticTypes type) {
  if (!Vibro) return;
  if (auto kind = Configs::HapticKindFor(type)) Haptics().Play(*kind);
}

bool SoundController::InvokeHandler(std::string_view name) {
  if (name == "PlayUi") {
    PlayUi();
  } else if (name == "VibroOn") {
    SetVibro(true);
  } else if (name == "VibroOff") {
    SetVibro(false);
  } else if (name == "ToggleVibro") {
    SetVibro(!Vibro);
  } else {
    return SignalReceiver::InvokeHandler(name);
  }
  return true;
}

bool SoundController::HasHandler(std::string_view name) const {
  for (std::string_view h : kHandlers)
    if (h == name) return true;
  return SignalReceiver::HasHandler(name);
}

}  // namespace Brovana::Controllers
