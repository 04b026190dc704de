#include "presentation/served_waves.h"

#include <algorithm>

#include "drawing/entity_end_point.h"
#include "platform/core/engine.h"

namespace Brovana::Presentation {

using Entities::EndPointState;

namespace {
// Frames between looks for tables while there are none (a scene without a level).
constexpr int kLookEvery = 30;
}  // namespace

void ServedWaves::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "DelaySeconds", DelaySeconds);
  Runtime::Field(v, "StaggerSeconds", StaggerSeconds);
}

bool ServedWaves::FindTables() {
  tables_.clear();
  for (auto* end : Runtime::Engine::Current().FindObjectsOfType<Entities::EntityEndPoint>())
    tables_.push_back({end, end->EndPointState == EndPointState::COMPLETE});
  return !tables_.empty();
}

void ServedWaves::Update() {
  // A level is built once per scene load; look again only when none is there or one went.
  const bool gone =
      std::any_of(tables_.begin(), tables_.end(), [](const Table& t) { return !t.end; });
  if (tables_.empty() || gone) {
    if (lookAgainIn_ > 0 && !gone) {
      --lookAgainIn_;
    } else if (!FindTables()) {
      lookAgainIn_ = kLookEvery;
    }
  }
  for (Table& t : tables_) {
    const Entities::EntityEndPoint* end = t.end.get();
    if (!end) continue;
    const bool served = end->EndPointState == EndPointState::COMPLETE;
    if (served && !t.served) {
      float due = DelaySeconds;
      for (const auto& guest : end->Citizens) {
        pending_.push_back({guest, due});
        due += StaggerSeconds;
      }
    }
    t.served = served;
  }
  if (pending_.empty()) return;
  // Game time: a paused game holds the waves, a hurried walk hurries them.
  const float dt = Runtime::Time().deltaTime;
  for (Wave& w : pending_) {
    w.due -= dt;
    if (w.due <= 0)
      if (PathFollower* guest = w.guest.get()) guest->SetAnimationWave();
  }
  std::erase_if(pending_, [](const Wave& w) { return w.due <= 0; });
}

}  // namespace Brovana::Presentation
