/*
 * Walks the waiters along their routes and decides the level. Enter hands out the paths and counts
 * the end points; LogicUpdate sets each speed, marks the end points reached and compares the
 * number served with that count. The level ends through CompleteLevel or Fail, and the flags
 * complete and fail let whichever comes first stand. Walking waits until the timer from Enter sets
 * isMoveInput.
 */
#include "game/states/state_moving.h"

#include "drawing/entity_path_creator.h"
#include "framework/common/field_checks.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/level_memory.h"
#include "game/controllers/move_controller.h"
#include "game/replay/attempt_log.h"
#include "game/states/walking_speed.h"
#include "platform/components/navigation_components.h"

#include <stdexcept>

namespace Brovana::States {

using Entities::EndPointState;

void StateMoving::CheckFields(std::vector<FieldProblem>& problems) const {
  // Any of these out of range makes every level unwinnable.
  Zentrik::Common::FieldChecks::Positive(problems, "MovingSpeed", MovingSpeed);
  Zentrik::Common::FieldChecks::Positive(problems, "FindEndRadius", FindEndRadius);
  Zentrik::Common::FieldChecks::InRange(problems, "MoveInputDelay", MoveInputDelay, 0, 60);
}

void StateMoving::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "MovingSpeed", MovingSpeed);
  Runtime::Field(v, "FindEndRadius", FindEndRadius);
  Runtime::Field(v, "MoveInputDelay", MoveInputDelay);
}

void StateMoving::Enter() {
  BaseGameState::Enter();
  Controllers::LevelMemory::Instance().RememberRoutes(*sessionData);
  if (auto* log = Replay::AttemptLog::Find(host->gameObject()->engine()))
    log->BeginWalk(sessionData->PathCreators);
  endPointsCount = 0;
  for (const auto& creator : sessionData->PathCreators) {
    creator->Waiter->PathFollower->SetPath(creator->Path, true);
    endPointsCount += static_cast<std::int32_t>(creator->EndPoints.size());
  }
  isMoveInput = false;
  StartTimer(MoveInputDelay, [this] { isMoveInput = true; });
}

void StateMoving::LogicUpdate() {
  BaseGameState::LogicUpdate();
  ApplyWalkingSpeed(host->gameObject()->engine(), host->MoveController.get(),
                    isMoveInput && !fail && !complete);
  // Counted afresh each frame, so end points completed earlier must be added again below.
  std::int32_t served = 0;
  for (const auto& creator : sessionData->PathCreators) {
    Entities::EntityPuppet& waiter = *creator->Waiter;
    const bool mayWalk = isMoveInput && !creator->AllEndPointsAreComplete();
    // A waiter with all its end points complete gets speed zero, as does everyone before the delay
    // is over.
    waiter.PathFollower->SetSpeed(mayWalk ? MovingSpeed : 0.0f);
    if (waiter.IsDead()) {
      Fail();
      // A dead waiter serves nobody, and its end points are left out of served.
      continue;
    }
    const Runtime::Vector3 p = waiter.Agent->gameObject()->transform()->position();
    for (const auto& endPoint : creator->EndPoints) {
      if (endPoint->EndPointState == EndPointState::COMPLETE) {
        ++served;
      } else if (Runtime::Vector3::Distance(endPoint->transform()->position(), p) <=
                 FindEndRadius) {
        endPoint->SetEndPointState(EndPointState::COMPLETE);
        ++served;
        if (endPoint->Citizens.empty())
          throw std::out_of_range("EntityEndPoint '" + endPoint->gameObject()->GetName() +
                                  "' has no guest to serve");
        waiter.PathFollower->SetAnimationInteract(
            endPoint->Citizens.front()->transform()->position());
      }
    }
  }
  // Completion is tested first, so serving the last end point wins over a lock in the same frame.
  // The watch runs only while walking is under way and undecided, which also keeps softLock as it
  // was for Fail to read after its delay.
  if (served == endPointsCount) {
    CompleteLevel();
  } else if (isMoveInput && !fail && !complete) {
    softLock = softLockWatch.Update(sessionData->PathCreators, Runtime::Time().deltaTime);
    if (softLock) Fail();
  }
}

void StateMoving::Exit() {
  BaseGameState::Exit();
  isMoveInput = false;
  ApplyWalkingSpeed(host->gameObject()->engine(), nullptr, false);
}

void StateMoving::CompleteLevel() {
  if (complete || fail) return;
  complete = true;
  ApplyWalkingSpeed(host->gameObject()->engine(), nullptr, false);
  host->OnSuccess();
}

Runtime::Task<void> StateMoving::Fail() {
  if (fail || complete) co_return;
  fail = true;
  // The fall plays at normal speed.
  ApplyWalkingSpeed(host->gameObject()->engine(), nullptr, false);
  co_await Runtime::Async::Delay(1.0, host);
  host->OnFail();
  // Last, so that this title stands over anything OnFail sets. After a waiter's death softLock is
  // empty and the title is left alone.
  if (softLock) ShowFailText(*host, kSoftLockText);
}

}  // namespace Brovana::States
