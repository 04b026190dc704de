#include "presentation/sound_cues.h"

#include "characters/entity_puppet.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "platform/core/engine.h"
#include "presentation/sound_controller.h"

namespace Brovana::Presentation {

using Runtime::Audio::Sound;

void SoundCues::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "ScreenComplete", ScreenComplete);
  Runtime::Field(v, "ScreenRestart", ScreenRestart);
  Runtime::Field(v, "TickSpacing", TickSpacing);
  Runtime::Field(v, "TickGain", TickGain);
}

void SoundCues::Update() {
  if (!Controllers::SoundController::CurrentMixer() ||
      !Zentrik::Common::ToolBox::Has<Controllers::SoundController>())
    return;
  auto& sound = *Zentrik::Common::ToolBox::Get<Controllers::SoundController>();
  const auto& engine = Runtime::Engine::Current();

  float length = 0;
  std::size_t served = 0;
  for (auto* creator : engine.FindObjectsOfType<Entities::EntityPathCreator>()) {
    if (!creator->UseDefaultPath)
      for (std::size_t i = 1; i < creator->Path.size(); ++i)
        length += Runtime::Vector3::Distance(creator->Path[i - 1], creator->Path[i]);
    for (const auto& end : creator->EndPoints)
      if (end && end->EndPointState == Entities::EndPointState::COMPLETE) ++served;
  }
  std::size_t fallen = 0;
  for (auto* puppet : engine.FindObjectsOfType<Entities::EntityPuppet>())
    if (puppet->IsDead()) ++fallen;
  const bool won = ScreenComplete && ScreenComplete->activeInHierarchy();
  const bool lost = ScreenRestart && ScreenRestart->activeInHierarchy();

  // The first look only learns what is there: a level starts quiet.
  if (!first_) {
    if (length < lineLength_) tickedAt_ = length;  // a line redrawn from its marker
    if (length >= tickedAt_ + TickSpacing) {
      sound.PlaySound(Sound::Tick, TickGain);
      tickedAt_ = length;
    }
    for (std::size_t i = served_; i < served; ++i) sound.PlaySound(Sound::Chime, 0.8f);
    if (fallen > fallen_) sound.PlaySound(Sound::Clatter);
    if (won && !won_) sound.PlaySound(Sound::Win);
    if (lost && !lost_) sound.PlaySound(Sound::Lose);
  } else {
    tickedAt_ = length;
  }
  first_ = false;
  lineLength_ = length;
  served_ = served, fallen_ = fallen, won_ = won, lost_ = lost;
}

}  // namespace Brovana::Presentation
