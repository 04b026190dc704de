#include "game/states/soft_lock.h"

#include "drawing/entity_path_creator.h"
#include "game/controllers/game_controller.h"
#include "platform/components/navigation_components.h"
#include "platform/core/log.h"
#include "platform/core/ui_elements.h"

namespace Brovana::States {

namespace {
// Farther than the wobble of a waiter standing against something, nearer than a step.
constexpr float kProgressDistance = 0.25f;

Runtime::Vector3 Position(Entities::EntityPathCreator& creator) {
  Entities::EntityPuppet* waiter = creator.Waiter.get();
  Runtime::NavMeshAgent* agent = waiter ? waiter->Agent.get() : nullptr;
  return agent ? agent->transform()->position() : Runtime::Vector3{};
}

int Served(const Entities::EntityPathCreator& creator) {
  int n = 0;
  for (const auto& e : creator.EndPoints)
    if (e && e->EndPointState == Entities::EndPointState::COMPLETE) ++n;
  return n;
}
}  // namespace

std::optional<SoftLock> SoftLockWatch::Update(
    const std::vector<Runtime::Ref<Entities::EntityPathCreator>>& creators, float dt) {
  watches_.resize(creators.size());
  std::size_t unfinished = 0;
  for (const auto& c : creators)
    if (c && !c->AllEndPointsAreComplete()) ++unfinished;
  for (std::size_t i = 0; i < creators.size(); ++i) {
    Entities::EntityPathCreator* c = creators[i].get();
    Watch& w = watches_[i];
    if (!c || c->AllEndPointsAreComplete()) continue;
    const Runtime::Vector3 p = Position(*c);
    const int served = Served(*c);
    Runtime::Vector3 moved = p - w.anchor;
    moved.y = 0;
    // A waiter serving a table stands still on purpose, for a second of real time: at a held
    // speed-up that is more game time than the lock allows.
    const Brovana::PathFollower* follower = c->Waiter ? c->Waiter->PathFollower.get() : nullptr;
    const bool serving = follower && follower->Interacting();
    if (serving || served != w.served || moved.Magnitude() > kProgressDistance) {
      w = {p, served, 0.0f};
      continue;
    }
    // Only the last waiter still at work can be stuck for good: anyone else may yet move
    // out of its way.
    if (unfinished != 1) {
      w.still = 0;
      continue;
    }
    w.still += dt;
    if (w.still < kSoftLockSeconds) continue;
    SoftLock lock{c->gameObject()->GetName(), ""};
    float best = 1e30f;
    for (const auto& e : c->EndPoints) {
      if (!e || e->EndPointState == Entities::EndPointState::COMPLETE) continue;
      float d = Runtime::Vector3::Distance(e->transform()->position(), p);
      if (d < best) best = d, lock.table = e->gameObject()->GetName();
    }
    return lock;
  }
  return std::nullopt;
}

void ShowFailText(Controllers::GameController& controller, const std::string& text) {
  Runtime::GameObject* screen = controller.ScreenRestart.get();
  // The title may sit in a panel of the screen: the first text named so, at any depth.
  if (screen)
    for (Runtime::Text* label : screen->GetComponentsInChildren<Runtime::Text>(true))
      if (label->gameObject()->GetName() == "Title") {
        label->text = text;
        return;
      }
  Runtime::Log::Warning("The fail screen has no Title text for \"" + text + "\"");
}

}  // namespace Brovana::States
