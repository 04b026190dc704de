/*
 * Hands a fixed list of component and asset types to the engine's type registry, so that code
 * working from a type name can find them.
 */
#include "presentation/presentation_types.h"

#include "platform/core/object.h"
#include "presentation/camera_framing.h"
#include "presentation/camera_rigs.h"
#include "presentation/config_sounds.h"
#include "presentation/config_taptic.h"
#include "presentation/game_screens.h"
#include "presentation/joysticks.h"
#include "presentation/scene_components.h"
#include "presentation/served_waves.h"
#include "presentation/sound_controller.h"
#include "presentation/sound_cues.h"
#include "presentation/tall_layout.h"
#include "presentation/touch_camera_drag.h"

namespace Brovana {

// Registration happens when this is called, not at program start by itself, so the call has to
// come before anything looks one of these types up by name.
void RegisterPresentationTypes() {
  using Runtime::TypeRegistry;
  // No name is passed: it belongs to the type, as "Touch.FloatingJoystick" does in RUNTIME_TYPE,
  // so a new component needs that declaration as well as a line here.
  TypeRegistry::Add<Touch::TouchDragArea>();
  TypeRegistry::Add<Touch::TouchCameraDrag>();
  TypeRegistry::Add<Zentrik::Helpers::CameraFollowScript>();
  TypeRegistry::Add<Zentrik::Helpers::CameraMoveSmooth>();
  TypeRegistry::Add<Zentrik::Helpers::FixedCameraMoveSmooth>();
  TypeRegistry::Add<Zentrik::Helpers::ScriptFollow>();
  TypeRegistry::Add<Zentrik::Helpers::LookAtScript>();
  TypeRegistry::Add<ZentrikCore::Scripts::Components::Rotator>();
  TypeRegistry::Add<Zentrik::Helpers::Unwrapper>();
  TypeRegistry::Add<ZentrikCore::Scripts::Components::ProgressBarWorldSpace>();
  TypeRegistry::Add<BaseJoystick>();
  TypeRegistry::Add<Touch::FloatingJoystick>();
  TypeRegistry::Add<HorizontalJoystick>();
  TypeRegistry::Add<Presentation::GameScreens>();
  TypeRegistry::Add<Presentation::ButtonRow>();
  TypeRegistry::Add<Presentation::TutorialHand>();
  TypeRegistry::Add<Presentation::CameraFraming>();
  TypeRegistry::Add<Presentation::SoundCues>();
  TypeRegistry::Add<Presentation::ServedWaves>();
  TypeRegistry::Add<Presentation::TallLayout>();
  TypeRegistry::Add<Controllers::SoundController>();
  // Settings assets rather than components; SoundController refers to a ConfigTaptic.
  TypeRegistry::Add<Configs::ConfigTaptic>();
  TypeRegistry::Add<Configs::ConfigSounds>();
}

}  // namespace Brovana
