#pragma once
// Hears the level and plays its sounds through the SoundController: a soft tick as the drawn
// line grows, a chime for each table served, a clatter when a waiter falls, the win jingle and
// the lose sting when their screens appear. It watches state the game already keeps, so the
// game flow needs no sound calls; without a mixer (headless) it does no work at all.

#include <cstddef>

#include "platform/core/game_object.h"

namespace Brovana::Presentation {

class SoundCues : public Runtime::Component {
  RUNTIME_TYPE(SoundCues, "Brovana.Presentation.SoundCues")
 public:
  Runtime::Ref<Runtime::GameObject> ScreenComplete;
  Runtime::Ref<Runtime::GameObject> ScreenRestart;
  float TickSpacing = 0.4f;  // metres of line per tick
  float TickGain = 0.25f;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Update() override;

 private:
  bool first_ = true;
  float lineLength_ = 0;
  float tickedAt_ = 0;
  std::size_t served_ = 0;
  std::size_t fallen_ = 0;
  bool won_ = false, lost_ = false;
};

}  // namespace Brovana::Presentation
