#include "presentation/sound_cues.h"

#include "characters/entity_puppet.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "platform/components/render_components.h"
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

  // The lines as the player sees them grow: a route only exists once its drag is done, so its
  // length would tick once at the end instead of along the drag.
  float length = 0;
  std::size_t served = 0;
  for (auto* creator : engine.FindObjectsOfType<Entities::EntityPathCreator>()) {
    if (const Runtime::LineRenderer* line = creator->PathRenderer.get();
        line && !creator->UseDefaultPath)
      for (int i = 1; i < line->positionCount(); ++i)
        length += Runtime::Vector3::Distance(line->GetPosition(i - 1), line->GetPosition(i));
    for (const auto& end : creator->EndPoints)
      if (end && end->EndPointState == Entities::EndPointState::COMPLETE) ++served;
  }
  std::size_t fallen = 0;
  for (auto* puppet : engine.FindObjectsOfType<Entities::EntityPuppet>())
    if (puppet->IsDead()) ++fallen;
  const bool won = ScreenComplete && ScreenComplete->activeInHierarchy();
  const bool lost = ScreenRestart && ScreenRestart->activeInHierarchy();

  const auto* drawing = engine.FindObjectOfType<Controllers::DrawingController>();
  const bool drawn = drawing && drawing->Input;  // lines restored by a retry come in silently

  // The first look only learns what is there: a level starts quiet.
  if (!first_) {
    // A line redrawn from its marker, or changed by anything but the finger.
    if (length < lineLength_ || !drawn) tickedAt_ = length;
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
