/*
 * Runs the world: it owns the game objects, drives their components through wake-up, frame and
 * teardown callbacks, and switches scenes. Step is the heart of it and moves one frame through
 * time, input, starts, fixed steps, updates, routines, rendering and finally destruction and scene
 * loads. Callbacks may change the world while it is being walked, so the code works on copies,
 * weak references or emptied slots and tidies up once the walk is over. Building and cloning hold
 * activation back until EndBuild, which then wakes the finished objects in execution order.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/json_io.h"
#include "platform/core/log.h"

namespace Runtime {

namespace {
Engine* g_current = nullptr;
}

// Measures on the steady clock, so changes to the system's wall time cannot make a frame negative
// or huge.
double RealClock::Advance() {
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  return dt;
}

// Engines nest: the constructor remembers the engine that was current and the destructor puts it
// back, so they must be destroyed in the reverse order of their creation.
Engine::Engine() : clock_(std::make_unique<VirtualClock>()) {
  previous_ = g_current;
  g_current = this;
}

Engine::~Engine() {
  // Suspended tasks go first, while the objects and systems that their locals may refer to still
  // exist.
  DestroyAllFrames();
  ++building_;  // nothing new wakes up while the world is torn down
  // RootObjects returns a copy, which is needed because DestroyObjectNow removes each root from
  // roots_.
  for (GameObject* root : RootObjects()) DestroyObjectNow(root);
  destroyQueue_.clear();
  routines_.clear();
  updateList_.clear();
  owned_.clear();
  systemLookups_.clear();
  systems_.clear();
  systemLookups_.clear();
  g_current = previous_;
}

Engine& Engine::Current() {
  if (!g_current) throw std::logic_error("no runtime engine is running");
  return *g_current;
}

Engine* Engine::CurrentOrNull() { return g_current; }

// ---------------------------------------------------------------- frame loop

namespace {

// The frame moments of c's type; all of them for a class that does not declare its own runtime
// type (it may add moments its registered base does not have).
std::uint8_t FrameMomentsOf(const Component& c) {
  const TypeInfo& type = c.GetType();
  return std::type_index(typeid(c)) == type.index ? type.frameMoments : kAllFrameMoments;
}

}  // namespace

template <void (Component::*Moment)()>
void Engine::WalkUpdates(std::uint8_t bit) {
  // Components added during the walk wait for the next frame; removed ones leave an emptied
  // slot that CompactUpdateList clears once nobody walks the list. The entries say who takes
  // part, so components without this moment are passed over without being touched.
  std::size_t n = updateList_.size();
  // While this is set, Deactivate blanks the last slot instead of popping it, so the length taken
  // above stays valid.
  walkingUpdates_ = true;
  for (std::size_t i = 0; i < n; ++i) {
    // The entry is copied because the callback may add components and so reallocate the list. A
    // blanked slot has no moment bits and fails the test below, so its null pointer is never
    // called.
    const UpdateEntry e = updateList_[i];
    if (e.moments & bit) Guarded([c = e.component] { (c->*Moment)(); });
  }
  walkingUpdates_ = false;
}

void Engine::Step() {
  double real = clock_->Advance();
  time_.realDeltaTime = real;
  time_.realtimeSinceStartup += real;
  // A long stall (debugger, window drag, slow disk) would otherwise arrive as one huge step:
  // routes would jump, and the fixed-step catch-up loop would spiral.
  float unscaled = std::min(static_cast<float>(real), time_.maximumDeltaTime);
  time_.unscaledDeltaTime = unscaled;
  time_.deltaTime = unscaled * time_.timeScale;
  time_.unscaledTime += unscaled;
  time_.time += time_.deltaTime;
  // Raised before any callback runs, so that routines and tasks can tell work begun in this frame
  // from older work.
  ++frameNumber_;

  if (poller_) poller_(input_);
  if (filter_) filter_(input_);
  RunPendingStarts();

  // Time left over is carried to the next frame. With a fixed step of 0.02 and a frame of 0.05,
  // two steps run and 0.01 remains. The small tolerance keeps rounding from delaying a step that
  // is due, and a time scale of 0 adds nothing, so no step runs.
  fixedAccumulator_ += time_.deltaTime;
  while (fixedAccumulator_ >= time_.fixedDeltaTime - 1e-7) {
    fixedAccumulator_ -= time_.fixedDeltaTime;
    time_.inFixedStep = true;
    time_.fixedTime += time_.fixedDeltaTime;
    WalkUpdates<&Component::FixedUpdate>(kFixedUpdateMoment);
    // The size is read again on each turn, so a system added by another one during this pass still
    // takes part in it.
    for (std::size_t i = 0; i < systems_.size(); ++i)
      Guarded([&] { systems_[i]->FixedStep(time_.fixedDeltaTime); });
    time_.inFixedStep = false;
  }

  if (!input_.Empty()) events_.Dispatch(*this, input_.Drain());

  // Fixed steps and input handlers may have activated components. Starting them here lets them
  // take part in this frame's Update, since their list entries carry no moments until then.
  RunPendingStarts();
  WalkUpdates<&Component::Update>(kUpdateMoment);
  for (std::size_t i = 0; i < systems_.size(); ++i)
    Guarded([&] { systems_[i]->Update(time_.deltaTime); });

  RunRoutinesAndTasks();

  WalkUpdates<&Component::LateUpdate>(kLateUpdateMoment);
  for (std::size_t i = 0; i < systems_.size(); ++i)
    Guarded([&] { systems_[i]->LateUpdate(time_.deltaTime); });
  frameDrawn_ = drawFrames_;
  if (frameDrawn_)
    for (std::size_t i = 0; i < systems_.size(); ++i) Guarded([&] { systems_[i]->Render(); });

  // Queued destruction waits until here, so an object destroyed during Update is still present for
  // the late updates and rendering of the same frame.
  ProcessDestroys();
  CompactUpdateList();
  if (pendingLoad_ >= 0) {
    // The request is cleared before loading, so a load asked for while the new scene is being
    // built is kept for the end of the next frame.
    int index = std::exchange(pendingLoad_, -1);
    DoLoadScene(index);
  }
  ++time_.frameCount;
}

// Tests the condition before each step and once more after the last, so it takes no step if the
// condition already holds, and at most maxFrames steps otherwise.
bool Engine::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Step();
  }
  return pred();
}

// Loops until no start is pending, because a Start may activate further components, whose starts
// then run in the same call.
void Engine::RunPendingStarts() {
  // The two lists trade places so that neither loses its capacity.
  while (!pendingStarts_.empty()) {
    std::vector<std::weak_ptr<Object>>& batch = startBatch_;
    batch.swap(pendingStarts_);
    for (auto& w : batch) {
      auto obj = w.lock();
      auto* c = static_cast<Component*>(obj.get());
      // Cleared even when the start is skipped, so that a component switched off before its Start
      // is queued again the next time it is activated.
      if (c) c->startQueued_ = false;
      if (!c || c->IsDestroyed() || !c->live_ || c->started_) continue;
      // Set before the call, so that a Start which switches its own component off and on does not
      // queue a second one.
      c->started_ = true;
      // Activate entered the component with no moments; from here on the update walks call it.
      if (c->updateIndex_ >= 0)
        updateList_[static_cast<std::size_t>(c->updateIndex_)].moments = c->frameMoments_;
      Guarded([c] { c->Start(); });
    }
    batch.clear();
  }
}

// Closes the gaps while keeping the call order, and rewrites each stored index to match. For
// example, A, empty, B becomes A, B, and B's index goes from 2 to 1. It must not run during a
// walk, which relies on fixed positions.
void Engine::CompactUpdateList() {
  if (!updateListDirty_) return;
  updateListDirty_ = false;
  std::size_t w = 0;
  for (std::size_t r = 0; r < updateList_.size(); ++r) {
    if (Component* c = updateList_[r].component) {
      c->updateIndex_ = static_cast<int>(w);
      updateList_[w++] = updateList_[r];
    }
  }
  updateList_.resize(w);
}

// ---------------------------------------------------------------- lifecycle

void Engine::Activate(Component* c) {
  // Transforms take no part in the lifecycle, so they get no callbacks and no slot in the update
  // list.
  if (c->IsDestroyed() || dynamic_cast<Transform*>(c)) return;
  // Awake runs once in a component's life, and also when the component is disabled, provided its
  // object is active. OnEnable further down needs both.
  if (!c->awoken_) {
    c->awoken_ = true;
    Guarded([c] { c->Awake(); });
  }
  // Awake may have destroyed the component or switched its object off, so both are checked again.
  if (c->IsDestroyed() || !c->gameObject_->activeInHierarchy()) return;
  if (c->enabled_ && !c->live_) {
    c->live_ = true;
    if (c->WantsUpdates()) {
      c->frameMoments_ = FrameMomentsOf(*c);
      if (c->frameMoments_ != 0) {
        c->updateIndex_ = static_cast<int>(updateList_.size());
        // A component that has not started yet gets an entry without moments, which reserves its
        // place in the order while keeping updates away until RunPendingStarts fills them in.
        updateList_.push_back({c, c->started_ ? c->frameMoments_ : std::uint8_t{0}});
      }
    }
    if (!c->started_ && !c->startQueued_) {
      c->startQueued_ = true;
      // Held weakly, so that a component destroyed before its Start is simply dropped from the
      // queue.
      pendingStarts_.push_back(c->weak_from_this());
    }
    Guarded([c] { c->OnEnable(); });
  }
}

void Engine::Deactivate(Component* c) {
  // Only a live component goes on, so every OnDisable answers an earlier activation, and repeated
  // calls do nothing.
  if (!c->live_) return;
  c->live_ = false;
  if (c->updateIndex_ >= 0) {
    auto idx = static_cast<std::size_t>(c->updateIndex_);
    // The newest entry goes at once (no frame loop may be walking past it: walks take their
    // length first and skip null slots only), so switching one object on and off never grows
    // the list.
    if (idx + 1 == updateList_.size() && !walkingUpdates_) {
      updateList_.pop_back();
    } else {
      updateList_[idx] = {nullptr, 0};
      updateListDirty_ = true;
    }
    c->updateIndex_ = -1;
  }
  Guarded([c] { c->OnDisable(); });
}

// Scratch lists are reused (one set per nesting depth, since callbacks may switch objects on
// and off themselves), so switching a pooled object does not allocate once warmed up.
Engine::Scratch& Engine::AcquireScratch() {
  if (scratchDepth_ >= scratch_.size()) scratch_.push_back(std::make_unique<Scratch>());
  // Each set sits behind its own pointer, so the reference held by an outer level stays valid when
  // a deeper one makes scratch_ grow. Every acquire needs its release in reverse order.
  Scratch& s = *scratch_[scratchDepth_++];
  s.objects.clear();
  s.comps.clear();
  return s;
}

void Engine::ReleaseScratch() {
  Scratch& s = *scratch_[--scratchDepth_];
  s.objects.clear();  // drop the references, keep the capacity
  s.comps.clear();
}

void Engine::CollectTree(GameObject* go, bool includeInactive, Scratch& s) {
  // Pre-order, children in order; the list itself serves as the work queue.
  std::size_t first = s.objects.size();
  // Strong references keep the objects alive while callbacks run over the list. The starting
  // object is added whatever its own active flag says.
  s.objects.push_back(std::static_pointer_cast<GameObject>(go->shared_from_this()));
  for (std::size_t i = first; i < s.objects.size(); ++i) {
    const auto& ch = s.objects[i]->transform_->children_;
    // Insert children right after their parent to keep pre-order.
    std::size_t at = i + 1;
    for (Transform* t : ch) {
      GameObject* c = t->gameObject();
      // A child left out here is never expanded, so its whole subtree is left out with it.
      if (!includeInactive && !c->activeSelf_) continue;
      // For A with children B and C, and D below B, the list grows from A to A, B, C and then to
      // A, B, D, C.
      s.objects.insert(s.objects.begin() + static_cast<std::ptrdiff_t>(at++),
                       std::static_pointer_cast<GameObject>(c->shared_from_this()));
    }
  }
}

void Engine::AwakeAndEnable(GameObject* go) {
  Scratch& s = AcquireScratch();
  CollectTree(go, false, s);
  for (std::size_t i = 0; i < s.objects.size(); ++i) {
    GameObject* g = s.objects[i].get();
    // A callback on an earlier object may have destroyed this one or switched it or a parent off.
    // The inner loop repeats the test for the same reason.
    if (g->IsDestroyed() || !g->activeInHierarchy()) continue;
    // Callbacks may add or remove components: walk a copy.
    s.comps.assign(g->components_.begin(), g->components_.end());
    for (auto& c : s.comps) {
      if (!g->activeInHierarchy()) break;
      Activate(c.get());
    }
  }
  ReleaseScratch();
}

void Engine::DisableTree(GameObject* go) {
  Scratch& s = AcquireScratch();
  CollectTree(go, true, s);
  for (std::size_t i = 0; i < s.objects.size(); ++i) {
    GameObject* g = s.objects[i].get();
    s.comps.assign(g->components_.begin(), g->components_.end());
    for (auto& c : s.comps) {
      // Routines end for good when their object is switched off; switching it on again does not
      // resume them.
      StopRoutines(c.get());
      Deactivate(c.get());
    }
  }
  ReleaseScratch();
}

void Engine::OnComponentAdded(Component* c) {
  // Moves on before the hold is checked, so changes made during a build count too.
  ++structureStamp_;
  if (LifecycleHeld()) return;
  if (c->gameObject_->activeInHierarchy()) Activate(c);
}

void Engine::OnActiveChanged(GameObject* go, bool wasActiveInHierarchy) {
  ++structureStamp_;
  if (LifecycleHeld()) return;
  bool now = go->activeInHierarchy();
  // Only a change of the effective state matters. Setting an object active below an inactive
  // parent leaves it inactive in the hierarchy, so nothing is called.
  if (now && !wasActiveInHierarchy) {
    AwakeAndEnable(go);
  } else if (!now && wasActiveInHierarchy) {
    DisableTree(go);
  }
}

void Engine::OnEnabledChanged(Component* c) {
  ++structureStamp_;
  if (LifecycleHeld()) return;
  if (c->enabled_) {
    if (c->gameObject_->activeInHierarchy()) Activate(c);
  } else {
    // Disabling a single component leaves its routines running, unlike switching its object off,
    // which stops them in DisableTree.
    Deactivate(c);
  }
}

void Engine::EndBuild(const std::vector<GameObject*>& built) {
  // Builds nest, and an inner call only lowers the count and ignores its list. Whoever ends the
  // outermost build must therefore pass every root that is to be woken.
  if (--building_ > 0) return;
  std::vector<std::shared_ptr<Component>> comps;
  for (GameObject* root : built) {
    if (!root || root->IsDestroyed()) continue;
    root->VisitTree(false, [&](const GameObject& g) {
      for (auto& c : g.components_)
        if (!dynamic_cast<Transform*>(c.get())) comps.push_back(c);
      return true;
    });
  }
  // Lower execution orders wake first, across all the built objects. The sort is stable, so
  // components with equal orders keep the order in which the trees were visited.
  std::stable_sort(comps.begin(), comps.end(), [](const auto& a, const auto& b) {
    return a->GetType().executionOrder < b->GetType().executionOrder;
  });
  for (auto& c : comps) {
    // An earlier component's Awake or OnEnable may have destroyed this one or switched its object
    // off.
    if (c->IsDestroyed() || !c->gameObject_->activeInHierarchy()) continue;
    Activate(c.get());
  }
}

// ---------------------------------------------------------------- objects

GameObject* Engine::CreateGameObject(std::string name, Transform* parent) {
  // Each object gets its transform as its first component. The engine's owned_ map holds the
  // owning reference, and the pointer returned to the caller does not keep the object alive.
  auto go = std::make_shared<GameObject>();
  go->engine_ = this;
  go->SetName(std::move(name));
  auto tr = std::make_shared<Transform>();
  tr->gameObject_ = go.get();
  go->transform_ = tr.get();
  go->components_.push_back(std::move(tr));
  GameObject* raw = go.get();
  owned_[raw] = std::move(go);
  if (parent) {
    raw->transform_->parent_ = parent;
    parent->children_.push_back(raw->transform_);
    // A child takes over its parent's scene slot, so objects created below one that outlives scene
    // loads are marked the same way.
    raw->sceneSlot_ = parent->gameObject()->sceneSlot_;
  } else {
    roots_.push_back(raw);
  }
  return raw;
}

// Game objects and components are only queued here and stay usable until ProcessDestroys. Other
// objects are marked at once, as they have no callbacks to run. Queuing the same object twice is
// harmless, because the second entry is found destroyed and skipped.
void Engine::Destroy(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  if (dynamic_cast<GameObject*>(obj) || dynamic_cast<Component*>(obj)) {
    destroyQueue_.push_back(obj->weak_from_this());
  } else {
    obj->MarkDestroyed();
  }
}

void Engine::DestroyImmediate(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    DestroyObjectNow(go);
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    DestroyComponentNow(c);
  } else {
    obj->MarkDestroyed();
  }
}

void Engine::ProcessDestroys() {
  while (!destroyQueue_.empty()) {
    // The queue is taken out whole, since an OnDestroy may queue more while the batch is walked;
    // the outer loop then picks those up.
    auto batch = std::exchange(destroyQueue_, {});
    for (auto& w : batch) {
      auto obj = w.lock();
      if (!obj || obj->IsDestroyed()) continue;
      if (auto* go = dynamic_cast<GameObject*>(obj.get())) {
        DestroyObjectNow(go);
      } else if (auto* c = dynamic_cast<Component*>(obj.get())) {
        DestroyComponentNow(c);
      }
    }
  }
}

// Works in passes over the whole tree: first every component is stopped and disabled, then the
// awoken ones get OnDestroy, and only then is the tree detached and forgotten. An OnDestroy can
// therefore still reach the other objects of its tree.
void Engine::DestroyObjectNow(GameObject* go) {
  if (go->IsDestroyed()) return;
  ++structureStamp_;
  std::vector<std::shared_ptr<GameObject>> tree;
  go->VisitTree(true, [&](const GameObject& g) {
    tree.push_back(
        std::static_pointer_cast<GameObject>(const_cast<GameObject&>(g).shared_from_this()));
    return true;
  });
  for (auto& g : tree) {
    // Copied because callbacks may add or remove components on this object.
    auto comps = g->components_;
    for (auto& c : comps) {
      StopRoutines(c.get());
      Deactivate(c.get());
    }
  }
  for (auto& g : tree) {
    auto comps = g->components_;
    for (auto& c : comps)
      if (c->awoken_ && !c->IsDestroyed()) {
        // Marked before the callback, so that destroying the component again from its own
        // OnDestroy does nothing. Components that never awoke get no callback and are marked in
        // the last pass.
        c->MarkDestroyed();
        Guarded([&c] { c->OnDestroy(); });
      }
  }
  // Detach the subtree root, then forget every object of it.
  Transform* t = go->transform_;
  if (t->parent_) {
    auto& sib = t->parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), t), sib.end());
    t->parent_ = nullptr;
    t->Moved();
  } else {
    roots_.erase(std::remove(roots_.begin(), roots_.end(), go), roots_.end());
  }
  for (auto& g : tree) {
    for (auto& c : g->components_) c->MarkDestroyed();
    g->MarkDestroyed();
    // Drops the engine's ownership; the local list still holds the object until this method
    // returns.
    owned_.erase(g.get());
  }
}

void Engine::DestroyComponentNow(Component* c) {
  if (c->IsDestroyed()) return;
  ++structureStamp_;
  if (dynamic_cast<Transform*>(c))
    throw std::logic_error("a transform cannot be destroyed apart from its object");
  // The erase at the end may drop the last other reference while c is still being compared.
  auto keep = c->shared_from_this();
  StopRoutines(c);
  Deactivate(c);
  c->MarkDestroyed();
  if (c->awoken_) Guarded([c] { c->OnDestroy(); });
  auto& comps = c->gameObject_->components_;
  comps.erase(std::remove_if(comps.begin(), comps.end(), [c](auto& p) { return p.get() == c; }),
              comps.end());
}

void Engine::DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  GameObject* root = go->transform_->root()->gameObject();
  if (root != go) Log::Warning("DontDestroyOnLoad only works for root objects; moving its root");
  root->VisitTree(true, [](const GameObject& g) {
    // UnloadScene destroys only roots in slot 0, so slot 1 carries the tree over to the next
    // scene.
    const_cast<GameObject&>(g).sceneSlot_ = 1;
    return true;
  });
}

std::vector<GameObject*> Engine::RootObjects() const {
  std::vector<GameObject*> out;
  out.reserve(roots_.size());
  for (GameObject* r : roots_)
    if (!r->IsDestroyed()) out.push_back(r);
  return out;
}

GameObject* Engine::Find(std::string_view name) const {
  GameObject* found = nullptr;
  // Roots are searched in order, and the search ends at the first one whose tree holds a match.
  // Returns null if there is none.
  for (GameObject* root : RootObjects()) {
    root->VisitTree(false, [&](const GameObject& g) {
      if (g.GetName() == name) found = const_cast<GameObject*>(&g);
      return found == nullptr;
    });
    if (found) break;
  }
  return found;
}

// ---------------------------------------------------------------- cloning

GameObject* Engine::Instantiate(const GameObject* original, Transform* parent,
                                bool worldPositionStays) {
  if (!original || original->IsDestroyed())
    throw std::invalid_argument("Instantiate: the object to clone is missing or destroyed");
  // Holds back all callbacks, so that no clone wakes before its fields are filled in.
  BeginBuild();
  std::unordered_map<const Object*, std::shared_ptr<Object>> remap;
  std::vector<std::pair<Component*, const Component*>> pairs;
  std::function<GameObject*(const GameObject*, Transform*)> copy = [&](const GameObject* src,
                                                                       Transform* dstParent) {
    GameObject* dst = CreateGameObject(src->GetName(), dstParent);
    dst->tag_ = src->tag_;
    dst->layer_ = src->layer_;
    dst->activeSelf_ = src->activeSelf_;
    dst->transform_->localPosition_ = src->transform_->localPosition();
    dst->transform_->localRotation_ = src->transform_->localRotation();
    dst->transform_->localScale_ = src->transform_->localScale_;
    dst->transform_->Moved();
    // Records which copy stands for which original, for CopyFields to use once the tree is
    // complete.
    remap[src] = dst->shared_from_this();
    remap[src->transform_] = dst->transform_->shared_from_this();
    for (const auto& c : src->components_) {
      // CreateGameObject has already made the transform, so only the other components are created
      // here.
      if (c.get() == src->transform_ || c->IsDestroyed()) continue;
      const TypeInfo& type = c->GetType();
      if (!type.factory)
        throw std::logic_error("Instantiate: " + type.fullName + " cannot be copied");
      auto made = std::dynamic_pointer_cast<Component>(type.factory());
      made->enabled_ = c->enabled_;
      made->gameObject_ = dst;
      dst->components_.push_back(made);
      remap[c.get()] = made;
      pairs.emplace_back(made.get(), c.get());
    }
    for (const Transform* ch : src->transform_->children_) copy(ch->gameObject(), dst->transform_);
    return dst;
  };
  GameObject* clone = nullptr;
  try {
    // Copied as a root even when a parent is given. If the parent lay inside the original,
    // attaching the clone right away would make the walk over the children run into the clone
    // itself.
    clone = copy(original, nullptr);
    clone->SetName(original->GetName() + "(Clone)");
    // Runs only after the whole tree exists, since a field may refer to an object that is copied
    // later than its holder.
    for (auto& [dst, src] : pairs) CopyFields(*src, *dst, remap);
  } catch (...) {
    if (clone) DestroyObjectNow(clone);
    --building_;
    throw;
  }
  Transform* ct = clone->transform_;
  if (parent) {
    // Placed as a fresh child: local placement copied unless the world placement should stay.
    Vector3 wp = original->transform_->position();
    Quaternion wr = original->transform_->rotation();
    roots_.erase(std::remove(roots_.begin(), roots_.end(), clone), roots_.end());
    ct->parent_ = parent;
    parent->children_.push_back(ct);
    ct->Moved();
    clone->sceneSlot_ = parent->gameObject()->sceneSlot_;
    // For an original at local x 1 under a parent at 5, and a new parent at 10, both unrotated and
    // unscaled, the clone lands at world x 11, or stays at 6 if the world placement is kept.
    if (worldPositionStays) {
      ct->SetPosition(wp);
      ct->SetRotation(wr);
    }
  } else {
    // Without a parent, local and world placement are the same, so the original's world position
    // and rotation are written directly. The scale stays the original's local one.
    ct->localPosition_ = original->transform_->position();
    ct->localRotation_ = original->transform_->rotation();
    ct->Moved();
  }
  EndBuild({clone});
  return clone;
}

std::shared_ptr<Object> Engine::CloneAsset(const Object& original) {
  const TypeInfo& type = original.GetType();
  if (!type.factory) throw std::logic_error("CloneAsset: " + type.fullName + " cannot be copied");
  auto made = type.factory();
  made->SetName(original.GetName() + "(Clone)");
  // Empty, because no other object is cloned along with the asset.
  std::unordered_map<const Object*, std::shared_ptr<Object>> none;
  CopyFields(original, *made, none);
  return made;
}

// ---------------------------------------------------------------- systems, scenes

void Engine::AddSystem(std::shared_ptr<ISystem> system) {
  systems_.push_back(std::move(system));
  // Earlier lookup results may no longer hold once another system is present.
  systemLookups_.clear();
}

void Engine::RegisterScene(SceneInfo scene) {
  // Any index set by the caller is replaced by the position in the list, so the third scene
  // registered gets 2.
  scene.buildIndex = static_cast<int>(scenes_.size());
  scenes_.push_back(std::move(scene));
}

// Switches scenes before returning, so a caller inside the old scene may find its own object
// destroyed. LoadSceneAsync waits for the end of the frame.
void Engine::LoadScene(int buildIndex) { DoLoadScene(buildIndex); }

void Engine::LoadSceneAsync(int buildIndex) {
  // Checked here so that the error reaches the caller and not a later Step. A second request in
  // the same frame replaces the first.
  if (buildIndex < 0 || buildIndex >= static_cast<int>(scenes_.size()))
    throw std::out_of_range("scene build index " + std::to_string(buildIndex) +
                            " is not registered");
  pendingLoad_ = buildIndex;
}

const std::string& Engine::ActiveSceneName() const {
  if (activeBuildIndex_ < 0) throw std::logic_error("no scene is loaded");
  return activeSceneName_;
}

void Engine::UnloadScene() {
  // Systems are told first, while the scene's objects still exist.
  for (auto& s : systems_) s->OnSceneUnloading();
  for (GameObject* root : RootObjects())
    if (root->sceneSlot_ == 0) DestroyObjectNow(root);
  ProcessDestroys();
  CompactUpdateList();
}

void Engine::DoLoadScene(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= static_cast<int>(scenes_.size()))
    throw std::out_of_range("scene build index " + std::to_string(buildIndex) +
                            " is not registered");
  // Comes after the index check, so a bad index leaves the current scene as it is.
  UnloadScene();
  const SceneInfo& scene = scenes_[static_cast<std::size_t>(buildIndex)];
  // Name and index are set before the build function runs, so code called from it already sees the
  // new scene as the active one.
  activeSceneName_ = scene.name;
  activeBuildIndex_ = buildIndex;
  if (scene.build) scene.build(*this);
  for (auto& s : systems_) s->OnSceneLoaded();
}

// ---------------------------------------------------------------- application moments

void Engine::SendApplicationPause(bool paused) {
  std::vector<std::shared_ptr<Component>> comps;
  // Components are collected with strong references before any is called, because a callback may
  // destroy others. Pause goes to live components only, while quit goes to everything that has
  // awoken, even if it is disabled now.
  for (GameObject* root : RootObjects())
    for (Component* c : root->GetComponentsInChildren<Component>(false))
      if (c->live_) comps.push_back(std::static_pointer_cast<Component>(c->shared_from_this()));
  for (auto& c : comps)
    if (!c->IsDestroyed()) Guarded([&c, paused] { c->OnApplicationPause(paused); });
}

void Engine::SendApplicationQuit() {
  std::vector<std::shared_ptr<Component>> comps;
  for (GameObject* root : RootObjects())
    for (Component* c : root->GetComponentsInChildren<Component>(true))
      if (c->awoken_) comps.push_back(std::static_pointer_cast<Component>(c->shared_from_this()));
  for (auto& c : comps)
    if (!c->IsDestroyed()) Guarded([&c] { c->OnApplicationQuit(); });
}

// ---------------------------------------------------------------- routines and tasks

bool Engine::StartRoutine(Component* owner, std::function<bool()> step) {
  if (!owner || owner->IsDestroyed()) return false;
  if (!owner->gameObject_->activeInHierarchy()) {
    Log::Error("Coroutine couldn't be started because the game object '" +
               owner->gameObject_->GetName() + "' is inactive!");
    return false;
  }
  bool more = false;
  try {
    // The first step runs inside this call, so a routine that finishes at once never enters the
    // list. The result says whether it was started, not whether it is still running: a step that
    // throws is logged and still gives true.
    more = step();
  } catch (const std::exception& e) {
    Log::Exception(e);
    return true;
  }
  if (more)
    routines_.push_back(
        {owner, owner->weak_from_this(), std::move(step), true, frameNumber_, {}, 0, 0});
  return true;
}

bool Engine::StartTimer(Component* owner, float seconds, std::function<void()> action) {
  if (!owner || owner->IsDestroyed()) return false;
  if (!owner->gameObject_->activeInHierarchy()) {
    Log::Error("Coroutine couldn't be started because the game object '" +
               owner->gameObject_->GetName() + "' is inactive!");
    return false;
  }
  const double start = time_.realtimeSinceStartup;
  // Written as a negation so that zero, negative and NaN delays all run the action at once. Delays
  // count real time, so the time scale does not affect them.
  if (!(time_.realtimeSinceStartup < start + seconds)) {
    try {
      action();
    } catch (const std::exception& e) {
      Log::Exception(e);
    }
    return true;
  }
  // The empty step is what marks this entry as a timer for RunRoutinesAndTasks.
  routines_.push_back(
      {owner, owner->weak_from_this(), {}, true, frameNumber_, std::move(action), start, seconds});
  return true;
}

void Engine::StopRoutines(const Component* owner) {
  for (auto& r : routines_)
    if (r.owner == owner) r.alive = false;
}

void Engine::RunRoutinesAndTasks() {
  std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A routine started in this frame has already had its first step and waits for the next frame.
    if (!routines_[i].alive || routines_[i].startFrame == frameNumber_) continue;
    auto owner = routines_[i].ownerRef.lock();
    auto* c = static_cast<Component*>(owner.get());
    if (!c || c->IsDestroyed() || !c->gameObject_->activeInHierarchy()) {
      routines_[i].alive = false;
      continue;
    }
    if (!routines_[i].step) {
      if (time_.realtimeSinceStartup < routines_[i].timerStart + routines_[i].timerSeconds)
        continue;
      // Moved out before the call, because the action may start routines and so reallocate the
      // list it was stored in.
      auto action = std::move(routines_[i].action);
      routines_[i].alive = false;
      try {
        action();
      } catch (const std::exception& e) {
        Log::Exception(e);
      }
      continue;
    }
    auto fn = std::move(routines_[i].step);
    bool more = false;
    try {
      more = fn();
    } catch (const std::exception& e) {
      Log::Exception(e);
    }
    // The step is put back only if nothing stopped the routine while it ran. A step that threw
    // leaves more false, so the routine ends.
    if (more && routines_[i].alive) {
      routines_[i].step = std::move(fn);
    } else {
      routines_[i].alive = false;
    }
  }
  routines_.erase(
      std::remove_if(routines_.begin(), routines_.end(), [](const Routine& r) { return !r.alive; }),
      routines_.end());

  // Tasks: everything due now is taken out first, so a resumed task that waits again is seen
  // next frame at the earliest. The list is borrowed from the engine (a resumed task that steps
  // the engine finds it taken and uses a new one).
  std::vector<Waiting> due = std::move(due_);
  due.clear();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // A negative wake time means that only the frame counts. A wait of 0.5 seconds begun at real
    // time 10 is ready at 10.5, but never within the frame that began it.
    bool ready = it->frame < frameNumber_ &&
                 (it->wakeAt < 0 || time_.realtimeSinceStartup + 1e-9 >= it->wakeAt);
    if (ready) {
      due.push_back(*it);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& w : due) {
    if (w.guarded) {
      auto o = w.owner.lock();
      if (!o || o->IsDestroyed()) {
        w.handle.destroy();  // its owner is gone: the task ends without touching it
        continue;
      }
    }
    w.handle.resume();
  }
  due.clear();
  due_ = std::move(due);
}

void Engine::ResumeNextFrame(std::coroutine_handle<> h, std::weak_ptr<Object> owner, bool guarded) {
  // The -1 stands for no wake time, so the task resumes in the next frame's pass.
  waiting_.push_back({h, -1.0, frameNumber_, std::move(owner), guarded});
}

void Engine::ResumeAfterRealTime(std::coroutine_handle<> h, double seconds,
                                 std::weak_ptr<Object> owner, bool guarded) {
  waiting_.push_back(
      {h, time_.realtimeSinceStartup + seconds, frameNumber_, std::move(owner), guarded});
}

void Engine::RegisterFrame(void* address) { frames_.insert(address); }
void Engine::UnregisterFrame(void* address) { frames_.erase(address); }

void Engine::DestroyAllFrames() {
  // The waiting handles point into frames that are about to be destroyed, so they are dropped
  // first.
  waiting_.clear();
  while (!frames_.empty()) {
    void* a = *frames_.begin();
    // Removed before it is destroyed, and the loop starts again from the beginning each time,
    // because destroying a frame runs the destructors of its locals, which may unregister other
    // frames.
    frames_.erase(frames_.begin());
    std::coroutine_handle<>::from_address(a).destroy();
  }
}

}  // namespace Runtime
