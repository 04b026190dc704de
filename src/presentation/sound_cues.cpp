#include "presentation/sound_cues.h"

#include "characters/entity_puppet.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "presentation/sound_controller.h"

#include <algorithm>
#include <cmath>

namespace Brovana::Presentation {

using Runtime::Audio::Sound;

void SoundCues::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "ScreenComplete", ScreenComplete);
  Runtime::Field(v, "ScreenRestart", ScreenRestart);
  Runtime::Field(v, "Drawing", Drawing);
  Runtime::Field(v, "TickSpacing", TickSpacing);
  Runtime::Field(v, "TickGain", TickGain);
  Runtime::Field(v, "StepStride", StepStride);
  Runtime::Field(v, "StepGain", StepGain);
}

bool SoundCues::Walking(const Entities::EntityPuppet& puppet) {
  const PathFollower* follower = puppet.PathFollower.get();
  const Runtime::NavMeshAgent* agent = puppet.Agent.get();
  return !puppet.IsDead() && follower && !follower->IsWaiting() && !follower->Interacting() &&
         agent && agent->isActiveAndEnabled() && agent->speed() > 0;
}

float SoundCues::Jitter() {
  jitter_ = jitter_ * 1664525u + 1013904223u;
  return static_cast<float>(jitter_ >> 8) / static_cast<float>(1u << 24);
}

void SoundCues::Steps() {
  std::erase_if(walkers_, [this](const Walker& w) {
    return std::none_of(inPlay_.begin(), inPlay_.end(),
                        [&w](const InPlay& p) { return p.puppet == w.puppet; });
  });
  const float stride = std::max(StepStride, 0.1f);
  const auto walking = static_cast<std::size_t>(
      std::count_if(inPlay_.begin(), inPlay_.end(), [](const InPlay& p) { return p.walking; }));
  // More waiters, each a little softer: the walk's total stays about as loud as one waiter's.
  const float gain = StepGain / std::sqrt(static_cast<float>(std::max<std::size_t>(walking, 1)));
  auto& sound = *Zentrik::Common::ToolBox::Get<Controllers::SoundController>();
  for (const InPlay& p : inPlay_) {
    const Entities::EntityPuppet* puppet = p.puppet;
    const Runtime::NavMeshAgent* agent = puppet->Agent.get();
    const Runtime::Vector3 at =
        agent ? agent->transform()->position() : puppet->transform()->position();
    auto w = std::find_if(walkers_.begin(), walkers_.end(),
                          [puppet](const Walker& k) { return k.puppet == puppet; });
    if (w == walkers_.end()) {
      // Each waiter starts at its own point of the stride, so that several do not step as one.
      walkers_.push_back({puppet, at, stride * (0.3f + 0.5f * Jitter()), stride, 0});
      continue;
    }
    const float dx = at.x - w->last.x, dz = at.z - w->last.z;
    const float moved = std::sqrt(dx * dx + dz * dz);
    w->last = at;
    if (!p.walking) {
      w->walked = 0.5f * w->stride;  // a waiter that walks on again steps half a stride in
      continue;
    }
    if (moved > 3 * stride) continue;  // put somewhere else, not walked
    w->walked += moved;
    if (w->walked < w->stride) continue;
    w->walked = std::min(w->walked - w->stride, w->stride);
    w->stride = stride * (0.92f + 0.16f * Jitter());
    // Another take than the last, at a slightly different touch.
    const int takes = Runtime::Audio::VariantsOf(Sound::Step);
    w->take = (w->take + 1 + static_cast<int>(Jitter() * static_cast<float>(takes - 1))) % takes;
    sound.PlaySound(Sound::Step, gain * (0.8f + 0.2f * Jitter()), w->take);
  }
}

void SoundCues::Update() {
  using Zentrik::Common::ToolBox;
  if (!Controllers::SoundController::CurrentMixer() ||
      !ToolBox::Has<Controllers::SoundController>())
    return;
  auto& sound = *ToolBox::Get<Controllers::SoundController>();
  // Registered by the game controller, which may wake after this component.
  if (!creators_ && ToolBox::Has<Entities::ActivePathCreators>())
    creators_ = ToolBox::GetShared<Entities::ActivePathCreators>();

  // The lines as the player sees them grow: a route only exists once its drag is done, so its
  // length would tick once at the end instead of along the drag.
  float length = 0;
  std::size_t served = 0;
  std::size_t fallen = 0;
  inPlay_.clear();
  if (creators_)
    for (const auto& ref : creators_->PathCreators) {
      const Entities::EntityPathCreator* creator = ref.get();
      if (!creator || !creator->isActiveAndEnabled()) continue;
      if (const Runtime::LineRenderer* line = creator->PathRenderer.get();
          line && !creator->UseDefaultPath)
        for (int i = 1; i < line->positionCount(); ++i)
          length += Runtime::Vector3::Distance(line->GetPosition(i - 1), line->GetPosition(i));
      for (const auto& end : creator->EndPoints)
        if (end && end->EndPointState == Entities::EndPointState::COMPLETE) ++served;
      const Entities::EntityPuppet* puppet = creator->Waiter.get();
      if (!puppet || !puppet->isActiveAndEnabled()) continue;
      if (puppet->IsDead()) ++fallen;
      inPlay_.push_back({puppet, Walking(*puppet)});
    }
  const bool won = ScreenComplete && ScreenComplete->activeInHierarchy();
  const bool lost = ScreenRestart && ScreenRestart->activeInHierarchy();

  const Controllers::DrawingController* drawing = Drawing.get();
  const bool drawn = drawing && drawing->isActiveAndEnabled() && drawing->Input;

  // The first look only learns what is there: a level starts quiet.
  if (!first_) {
    // A line redrawn from its marker, or changed by anything but the finger.
    if (length < lineLength_ || !drawn) tickedAt_ = length;
    if (length >= tickedAt_ + TickSpacing) {
      sound.PlaySound(Sound::Tick, TickGain);
      tickedAt_ = length;
    }
    for (std::size_t i = served_; i < served; ++i) sound.PlaySound(Sound::Chime);
    if (fallen > fallen_) sound.PlaySound(Sound::Clatter);
    if (won && !won_) sound.PlaySound(Sound::Win);
    if (lost && !lost_) sound.PlaySound(Sound::Lose);
    Steps();
  } else {
    tickedAt_ = length;
  }
  first_ = false;
  lineLength_ = length;
  served_ = served, fallen_ = fallen, won_ = won, lost_ = lost;
}

}  // namespace Brovana::Presentation
