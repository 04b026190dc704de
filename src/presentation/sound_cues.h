#pragma once
// Hears the level and plays its sounds through the SoundController: a soft tick as the drawn
// line grows, a chime for each table served, a clatter when a waiter falls, the win jingle and
// the lose sting when their screens appear, and the footsteps of every walking waiter, one per
// stride of the ground it covers (so they follow its speed, and the speed-up while held). It
// watches state the game already keeps, so the game flow needs no sound calls; without a mixer
// (headless) it does no work at all.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <memory>

#include "drawing/active_path_creators.h"
#include "drawing/drawing_controller.h"
#include "platform/core/game_object.h"
#include "platform/math/math.h"

namespace Brovana::Entities {
class EntityPuppet;
}

namespace Brovana::Presentation {

class SoundCues : public Runtime::Component {
  RUNTIME_TYPE(SoundCues, "Brovana.Presentation.SoundCues")
 public:
  Runtime::Ref<Runtime::GameObject> ScreenComplete;
  Runtime::Ref<Runtime::GameObject> ScreenRestart;
  // The drawing area: its finger is what draws (lines a retry puts back come in silently).
  Runtime::Ref<Controllers::DrawingController> Drawing;
  float TickSpacing = 0.4f;  // metres of line per tick
  float TickGain = 1.0f;
  // Ground a waiter covers per footstep, in world units (a waiter walks about five a second).
  float StepStride = 2.0f;
  float StepGain = 1.0f;

  // Whether that waiter walks now: on its route, not fallen, not at its serving gesture, not
  // finished.
  static bool Walking(const Entities::EntityPuppet& puppet);

  void Reflect(Runtime::FieldVisitor& v) override;
  void Update() override;

 private:
  bool first_ = true;
  float lineLength_ = 0;
  float tickedAt_ = 0;
  std::size_t served_ = 0;
  std::size_t fallen_ = 0;
  bool won_ = false, lost_ = false;

  struct Walker {
    const Entities::EntityPuppet* puppet;
    Runtime::Vector3 last;
    float walked;  // ground covered since the last step
    float stride;  // this step's stride: a little varied
    int take;      // the last step's take
  };
  // The level's waiters this frame, each asked once whether it walks.
  struct InPlay {
    const Entities::EntityPuppet* puppet;
    bool walking;
  };
  void Steps();
  float Jitter();  // 0..1, our own sequence: the game's seeded random is left alone
  // The level's path creators (and through them its waiters), as the game keeps them.
  std::shared_ptr<Entities::ActivePathCreators> creators_;
  std::vector<InPlay> inPlay_;
  std::vector<Walker> walkers_;
  std::uint32_t jitter_ = 0x2F6B9A1Du;
};

}  // namespace Brovana::Presentation
