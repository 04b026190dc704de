#pragma once
// One table: its state in the level's flow, one state object shown per state, and the seated
// guests, who wave at random intervals until the table is served.

#include <vector>

#include "characters/path_follower.h"
#include "drawing/end_point_state.h"
#include "platform/core/game_object.h"

namespace Runtime {
class MeshRenderer;
class ParticleSystem;
}  // namespace Runtime

namespace Brovana::Entities {

class EntityEndPoint : public Runtime::Component {
  RUNTIME_TYPE(EntityEndPoint, "Brovana.Entities.EntityEndPoint")
 public:
  Brovana::Entities::EndPointState EndPointState = Brovana::Entities::EndPointState::NONE;
  std::vector<Runtime::Ref<::Brovana::PathFollower>> Citizens;
  Runtime::Ref<Runtime::GameObject> FXWaitingForDraw;
  Runtime::Ref<Runtime::GameObject> FXWaitingForMove;
  Runtime::Ref<Runtime::GameObject> FXComplete;
  // Its direct children are the seats.
  Runtime::Ref<Runtime::Transform> Table;
  Runtime::Ref<Runtime::MeshRenderer> TableRenderer;
  Runtime::Ref<Runtime::MeshRenderer> EmptyQuadRenderer;
  Runtime::Ref<Runtime::MeshRenderer> FillQuadRenderer;
  Runtime::Ref<Runtime::ParticleSystem> FXLoopDrawWaiting;
  Runtime::Ref<Runtime::ParticleSystem> FXOneShootMoveWaiting;

  void Reflect(Runtime::FieldVisitor& v) override;

  void SetEndPointState(Brovana::Entities::EndPointState state);
  // One wave of a random guest, then the next one is armed; ends once the table is served.
  void Wave();

  void Start() override;
  bool WantsUpdates() const override { return false; }
};

}  // namespace Brovana::Entities
