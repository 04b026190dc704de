/*
 * Drives a waiter through its ragdoll state: OnEnable makes it alive and kinematic, a timer later
 * hands it to the simulation, and the first accepted collision marks it dead. Awake finds the
 * parts and subscribes to the collision group, whose event leads through OnEventCollisionEnter to
 * Fall and DropHandObject. Update derives the navigation agent's enabled flag from the same state.
 * Enabling the waiter again revives it but does not put thrown objects back in its hand.
 */
#include "characters/entity_puppet.h"

#include <fmt/format.h>

#include "characters/thrown_prop.h"

#include "framework/common/tool_box.h"
#include "framework/common/tools_timers.h"
#include "framework/common/tools_util.h"
#include "framework/helpers/timer_helper.h"
#include "platform/components/collision.h"
#include "platform/components/navigation_components.h"
#include "platform/components/physics_components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/core/log.h"

namespace Brovana::Entities {

namespace Tools = Zentrik::Common::Tools;
using Runtime::Physics::RagdollMode;
using Runtime::Physics::RagdollState;

namespace {
// A waiter taken into play stands kinematic this long before its ragdoll is simulated.
constexpr float kActivateAfterSeconds = 3.0f;
constexpr float kShowAgainSeconds = 0.5f;
}  // namespace

void EntityPuppet::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Ragdoll", Ragdoll);
  Runtime::Field(v, "Agent", Agent);
  Runtime::Field(v, "PathFollower", PathFollower);
  Runtime::Field(v, "IgnoreCollisions", IgnoreCollisions);
  Runtime::Field(v, "IgnorCollisionsTime", IgnorCollisionsTime);
  Runtime::Field(v, "HandObject", HandObject);
  Runtime::Field(v, "ThrownLayer", ThrownLayer);
  Runtime::Field(v, "FallenLayer", FallenLayer);
}

bool EntityPuppet::IsDead() const {
  const Runtime::RagdollPuppet* ragdoll = Ragdoll.get();
  return ragdoll && ragdoll->state() == RagdollState::Dead;
}

void EntityPuppet::Awake() {
  // These lookups replace whatever a data file put in the three reflected fields.
  Ragdoll = GetComponentInChildren<Runtime::RagdollPuppet>();
  Agent = GetComponentInChildren<Runtime::NavMeshAgent>();
  PathFollower = GetComponent<::Brovana::PathFollower>();
  // Kept so that OnEnable can undo the layer set by Fall; -1 means there is nothing to restore.
  if (const Runtime::RagdollPuppet* ragdoll = Ragdoll.get()) standingLayer_ = ragdoll->Layer;

  if (auto* group = GetComponentInChildren<ZentrikCore::Components::RigidbodyAgent>()) {
    // The lambda captures this as a plain pointer; naming this as owner makes the event skip the
    // handler once the puppet is destroyed.
    group->OnEventCollisionEnter.Subscribe(
        [this](const Runtime::Collision& c) { OnEventCollisionEnter(c); }, this);
  }

  // The window counts from creation, not from each time the waiter is taken into play.
  if (IgnorCollisionsTime > 0.0f) {
    // With a time of 0 or less the flag is left as loaded, so a true from a data file has no timer
    // to end it.
    IgnoreCollisions = true;
    Tools::StartTimer(this, IgnorCollisionsTime, [this] { IgnoreCollisions = false; });
  }
}

void EntityPuppet::OnEnable() {
  if (Runtime::RagdollPuppet* ragdoll = Ragdoll.get()) {
    ragdoll->SetState(RagdollState::Alive);
    ragdoll->SetMode(RagdollMode::Kinematic);
    if (standingLayer_ >= 0 && ragdoll->Layer != standingLayer_) ragdoll->SetLayer(standingLayer_);
  }
  Tools::StartTimer(this, kActivateAfterSeconds, [this] {
    if (Runtime::RagdollPuppet* ragdoll = Ragdoll.get()) ragdoll->SetMode(RagdollMode::Active);
  });
}

void EntityPuppet::Update() {
  Runtime::NavMeshAgent* agent = Agent.get();
  const Runtime::RagdollPuppet* ragdoll = Ragdoll.get();
  if (!agent || !ragdoll) return;
  const bool alive = ragdoll->state() == RagdollState::Alive;
  // PathFollower reads this flag too: with the agent disabled it stops advancing the route and
  // reports not walking.
  if (agent->enabled() != alive) agent->SetEnabled(alive);
}

void EntityPuppet::OnEventCollisionEnter(const Runtime::Collision& collision) {
  Runtime::RagdollPuppet* ragdoll = Ragdoll.get();
  if (!ragdoll || ragdoll->state() == RagdollState::Dead || IgnoreCollisions) return;
  // Set before the fall and the throw, so that a further contact raised meanwhile returns at the
  // check above and nothing is thrown twice.
  ragdoll->SetState(RagdollState::Dead);
  Runtime::Log::Info(fmt::format("collision with {0}", collision.gameObject
                                                           ? collision.gameObject->ToString()
                                                           : std::string("null")));
  Fall();
  DropHandObject();
}

void EntityPuppet::Fall() {
  Runtime::RagdollPuppet* ragdoll = Ragdoll.get();
  if (!ragdoll || FallenLayer < 0) return;
  if (FallenLayer > 31) {
    Runtime::Log::Error(
        fmt::format("EntityPuppet: FallenLayer {0} is outside 0-31; the limbs keep their layer",
                    FallenLayer),
        gameObject());
    // Stored as "keep the layer", so a bad value such as 40 is logged at the first fall only.
    FallenLayer = -1;
    return;
  }
  ragdoll->SetLayer(FallenLayer);
}

void EntityPuppet::DropHandObject() {
  Runtime::Transform* hand = HandObject.get();
  if (!hand) return;
  // Listed before anything moves, so every item on the tray is thrown.
  const std::vector<Runtime::Transform*> items = Tools::GetChildren(hand);
  ThrowObject(hand);
  // A tray with two items makes three calls, and each item moves from the tray to the waiter.
  // HandObject stays set, so a later fall throws the tray again, without these items.
  for (Runtime::Transform* item : items) ThrowObject(item);
}

void EntityPuppet::ThrowObject(Runtime::Transform* obj) {
  if (!obj) throw std::invalid_argument("EntityPuppet.ThrowObject: obj is null");
  obj->SetParent(transform(), true);
  Runtime::GameObject* go = obj->gameObject();
  if (ThrownLayer < 0 || ThrownLayer > 31) {
    Runtime::Log::Error(
        fmt::format("EntityPuppet: ThrownLayer {0} is outside 0-31; thrown objects go on layer 0",
                    ThrownLayer),
        gameObject());
    // Replaces the bad value for good: the tray's throw logs the error, and the items after it use
    // layer 0 silently.
    ThrownLayer = 0;
  }
  go->SetLayer(ThrownLayer);
  for (Runtime::Collider* collider : obj->GetComponentsInChildren<Runtime::Collider>())
    collider->SetEnabled(true);
  // A second body would hold none of the colliders (they belong to the first) and fall
  // through everything, dragging the object along.
  auto* body = go->GetComponent<Runtime::Rigidbody>();
  // True only when the body is created here. An object thrown again, or one that came with its own
  // body, gets the prop's Apply but no new tumble.
  const bool first = body == nullptr;
  if (first) body = go->AddComponent<Runtime::Rigidbody>();
  if (const auto* prop = go->GetComponent<ThrownProp>()) {
    prop->Apply(*body);
    if (first) prop->StartTumble(*body, obj->position() - transform()->position());
  }
}

void EntityPuppet::SetPosition(Runtime::Transform* position) {
  if (!position) throw std::invalid_argument("EntityPuppet.SetPosition: position is null");
  // Hidden before the move; becoming active again later runs OnEnable, which brings a fallen
  // waiter back alive and on its standing layer.
  gameObject()->SetActive(false);
  // Without the timer helper nothing here shows the waiter again.
  if (auto* timers = Zentrik::Common::ToolBox::Get<Zentrik::Helpers::TimerHelper>()) {
    Runtime::Ref<Runtime::GameObject> self(gameObject());
    timers->StartTimer(kShowAgainSeconds, [self] {
      if (Runtime::GameObject* go = self.get()) go->SetActive(true);
    });
  }
  Tools::SetSame(transform(), position, false);
  // Walking or falling may have carried these two away from the root; clearing their local pose
  // brings them back onto it.
  for (Runtime::Transform* t :
       {Ragdoll ? Ragdoll->transform() : nullptr, Agent ? Agent->transform() : nullptr}) {
    if (!t) continue;
    t->SetLocalPosition({});
    t->SetLocalRotation(Runtime::Quaternion::Identity());
  }
}

}  // namespace Brovana::Entities
