/*
 * Switches a table's state objects along with its state and keeps its guests waving through a
 * chain of timers. Start gathers the guests and arms the first timer, then each wave arms the
 * next. The chain ends for good when a timer finds the table complete or without guests; a later
 * change of state does not restart it.
 */
#include "drawing/entity_end_point.h"

#include "framework/common/tools_timers.h"
#include "framework/common/tools_util.h"
#include "platform/components/render_components.h"
#include "platform/core/random.h"

namespace Brovana::Entities {

namespace Tools = Zentrik::Common::Tools;

namespace {
// First wave 5-10 s after the level starts, later ones 3-10 s apart.
constexpr float kFirstWaveMin = 5.0f;
constexpr float kFirstWaveMax = 10.0f;
constexpr float kNextWaveMin = 3.0f;
constexpr float kNextWaveMax = 10.0f;

void SetShown(const Runtime::Ref<Runtime::GameObject>& fx, bool shown) {
  if (auto* go = fx.get()) go->SetActive(shown);
}
}  // namespace

void EntityEndPoint::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "EndPointState", EndPointState);
  Runtime::Field(v, "Citizens", Citizens);
  Runtime::Field(v, "FXWaitingForDraw", FXWaitingForDraw);
  Runtime::Field(v, "FXWaitingForMove", FXWaitingForMove);
  Runtime::Field(v, "FXComplete", FXComplete);
  Runtime::Field(v, "Table", Table);
  Runtime::Field(v, "TableRenderer", TableRenderer);
  Runtime::Field(v, "EmptyQuadRenderer", EmptyQuadRenderer);
  Runtime::Field(v, "FillQuadRenderer", FillQuadRenderer);
  Runtime::Field(v, "FXLoopDrawWaiting", FXLoopDrawWaiting);
  Runtime::Field(v, "FXOneShootMoveWaiting", FXOneShootMoveWaiting);
}

// NONE matches none of the three tests, so it hides all the state objects. Writing the field
// directly would leave them as they were.
void EntityEndPoint::SetEndPointState(Brovana::Entities::EndPointState state) {
  EndPointState = state;
  SetShown(FXWaitingForDraw, state == EndPointState::WAITING_DRAW);
  SetShown(FXWaitingForMove, state == EndPointState::WAITING_MOVE);
  SetShown(FXComplete, state == EndPointState::COMPLETE);
}

void EntityEndPoint::Start() {
  if (Runtime::Transform* table = Table.get()) {
    for (Runtime::Transform* seat : Tools::GetChildren(table)) {
      if (!seat->gameObject()->activeInHierarchy()) continue;
      // Added to the guests the field already holds, at most one for each active seat.
      if (auto* guest = seat->GetComponentInChildren<::Brovana::PathFollower>())
        Citizens.emplace_back(guest);
    }
  }
  Tools::StartTimer(this, Runtime::Random::Range(kFirstWaveMin, kFirstWaveMax), [this] { Wave(); });
}

void EntityEndPoint::Wave() {
  // Checked when the timer fires, so a table served during the wait gets no further wave.
  if (EndPointState == EndPointState::COMPLETE) return;
  if (Citizens.empty()) return;
  // The upper bound must be exclusive for this to index the list: three guests give 0 to 2.
  const int index = Runtime::Random::Range(0, static_cast<int>(Citizens.size()));
  // A guest removed from the scene meanwhile simply skips its turn.
  if (auto* guest = Citizens[static_cast<std::size_t>(index)].get()) guest->SetAnimationWave();
  Tools::StartTimer(this, Runtime::Random::Range(kNextWaveMin, kNextWaveMax), [this] { Wave(); });
}

}  // namespace Brovana::Entities
