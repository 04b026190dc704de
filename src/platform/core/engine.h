#pragma once
// The runtime: owns the scene objects, runs the frame loop, the fixed physics step, routines,
// tasks and scene loads. One engine is current per process at a time (Engine::Current()).
//
// One frame (Step):
//   1. clock advance, time update        2. input backend poll (window or test queue)
//   3. pending Start calls               4. fixed steps, each: FixedUpdate, systems' FixedStep
//                                           (physics step and collision callbacks)
//   5. pointer and drag events           6. pending Start calls, Update, systems' Update (tweens,
//                                           navigation agents, animation)
//   7. routines and resumed tasks        8. LateUpdate, systems' LateUpdate
//   9. systems' Render                  10. deferred destroys
//  11. pending scene load

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/input.h"
#include "platform/core/time.h"

namespace Runtime {

// Services that take part in the frame (physics, navigation, tweens, rendering, ...).
class ISystem {
 public:
  virtual ~ISystem() = default;
  virtual void FixedStep(float /*dt*/) {}
  virtual void Update(float /*dt*/) {}
  virtual void LateUpdate(float /*dt*/) {}
  virtual void Render() {}
  // Before the objects of the loaded scene are destroyed, and after the next scene is built.
  virtual void OnSceneUnloading() {}
  virtual void OnSceneLoaded() {}
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Seconds of real time since the previous call.
  virtual double Advance() = 0;
};

// Headless clock: every frame is exactly 1/60 s, so a seeded run is repeatable.
class VirtualClock : public IClock {
 public:
  explicit VirtualClock(double frameSeconds = 1.0 / 60.0) : frame_(frameSeconds) {}
  double Advance() override { return frame_; }

 private:
  double frame_;
};

class RealClock : public IClock {
 public:
  RealClock() : last_(std::chrono::steady_clock::now()) {}
  double Advance() override;

 private:
  std::chrono::steady_clock::time_point last_;
};

struct SceneInfo {
  std::string name;
  int buildIndex = -1;
  // Builds the scene's objects; throws on bad data (the load is then abandoned).
  std::function<void(Engine&)> build;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of this process; std::logic_error when there is none.
  static Engine& Current();
  static Engine* CurrentOrNull();

  // ---- time
  TimeState& time() { return time_; }
  const TimeState& time() const { return time_; }
  // Returns the clock it replaces.
  std::unique_ptr<IClock> SetClock(std::unique_ptr<IClock> clock) {
    return std::exchange(clock_, std::move(clock));
  }
  // Game time not yet taken by a fixed step: with the time state, what a stretch of play needs
  // to run again with its fixed steps at the same moments.
  double fixedAccumulator() const { return fixedAccumulator_; }
  void SetFixedAccumulator(double seconds) { fixedAccumulator_ = seconds; }

  // ---- frame loop
  void Step();
  // Off: frames run without the systems' Render moment (a replay catching up unseen); a window
  // neither shows nor paces them.
  void SetDrawFrames(bool draw) { drawFrames_ = draw; }
  bool drawFrames() const { return drawFrames_; }
  // Whether the last frame ran the Render moment.
  bool frameDrawn() const { return frameDrawn_; }
  void RunFrames(int count) {
    for (int i = 0; i < count; ++i) Step();
  }
  // Runs frames until pred() is true or maxFrames ran; returns whether pred() became true.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames);

  // ---- objects
  GameObject* CreateGameObject(std::string name, Transform* parent = nullptr);
  // Deferred to the end of the frame; the object works until then.
  void Destroy(Object* obj);
  void DestroyImmediate(Object* obj);
  void DontDestroyOnLoad(GameObject* go);
  // Copies a whole object tree; references into the copied tree are re-pointed at the copy.
  GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr,
                          bool worldPositionStays = false);
  // Copies a configuration asset (or any runtime object without a scene).
  std::shared_ptr<Object> CloneAsset(const Object& original);
  template <class T>
  std::shared_ptr<T> CloneAsset(const T& original) {
    return std::dynamic_pointer_cast<T>(CloneAsset(static_cast<const Object&>(original)));
  }

  // Root objects in creation order (both scene slots).
  std::vector<GameObject*> RootObjects() const;
  // Every active, enabled component of kind T in the loaded scenes, in hierarchy order.
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> out;
    for (GameObject* root : RootObjects())
      for (T* t : root->GetComponentsInChildren<T>(false))
        if (t->enabled()) out.push_back(t);
    return out;
  }
  template <class T>
  T* FindObjectOfType() const {
    auto all = FindObjectsOfType<T>();
    return all.empty() ? nullptr : all.front();
  }
  GameObject* Find(std::string_view name) const;  // first active object with that name

  // ---- systems
  void AddSystem(std::shared_ptr<ISystem> system);
  template <class T>
  T* GetSystem() const {
    // Asked many times a frame (by every agent, puppet and camera look-up): the answer for each
    // type is kept until the list of systems changes, instead of a cast search every time.
    const void* key = SystemKey<T>();
    for (const SystemLookup& l : systemLookups_)
      if (l.key == key) return static_cast<T*>(l.system);
    T* found = nullptr;
    for (const auto& s : systems_)
      if (auto* t = dynamic_cast<T*>(s.get())) {
        found = t;
        break;
      }
    systemLookups_.push_back({key, found});
    return found;
  }

  // ---- scenes
  void RegisterScene(SceneInfo scene);
  // Loads synchronously (start-up and tests).
  void LoadScene(int buildIndex);
  // Takes effect at the end of the current frame.
  void LoadSceneAsync(int buildIndex);
  const std::string& ActiveSceneName() const;  // std::logic_error before the first load
  int ActiveSceneBuildIndex() const { return activeBuildIndex_; }
  int SceneCount() const { return static_cast<int>(scenes_.size()); }
  bool LoadPending() const { return pendingLoad_ >= 0; }
  // Runs Awake/OnEnable on objects built while lifecycle was held back, in execution order.
  void BeginBuild() { ++building_; }
  void EndBuild(const std::vector<GameObject*>& built);

  // ---- application moments
  void SendApplicationPause(bool paused);
  void SendApplicationQuit();

  // ---- routines (frame-stepped, on a component)
  // step() runs at once and then once per frame until it returns false. Nothing starts (and an
  // error is logged) when the component's object is not active in the hierarchy. Routines stop
  // when their object is switched off or destroyed.
  bool StartRoutine(Component* owner, std::function<bool()> step);
  // A routine that waits `seconds` of real time and then runs action once: at once when
  // seconds <= 0, else at the first frame after the time has passed. Kept in place (no wrapper
  // is made around the action), so a timer whose action is small does not allocate.
  bool StartTimer(Component* owner, float seconds, std::function<void()> action);
  void StopRoutines(const Component* owner);
  std::size_t RoutineCount() const { return routines_.size(); }

  // ---- tasks (coroutines resumed on the main thread)
  void ResumeNextFrame(std::coroutine_handle<> h, std::weak_ptr<Object> owner = {},
                       bool guarded = false);
  void ResumeAfterRealTime(std::coroutine_handle<> h, double seconds,
                           std::weak_ptr<Object> owner = {}, bool guarded = false);
  void RegisterFrame(void* address);
  void UnregisterFrame(void* address);
  std::size_t PendingTaskCount() const { return waiting_.size(); }

  // ---- input
  InputQueue& input() { return input_; }
  EventSystem& events() { return events_; }
  const EventSystem& events() const { return events_; }
  void SetScreenSize(int width, int height) { screenWidth_ = width, screenHeight_ = height; }
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  // Called at the start of every frame to fill the input queue (the window layer sets it).
  void SetInputPoller(std::function<void(InputQueue&)> poller) { poller_ = std::move(poller); }
  // Called every frame right after the poller, before the events are dispatched: it may look at
  // the frame's input or replace it (recording and replaying input).
  void SetInputFilter(std::function<void(InputQueue&)> filter) { filter_ = std::move(filter); }

  // Changes whenever a component or object is added, destroyed, enabled, disabled, activated
  // or deactivated: what depends only on those (and on placements, Transform::placementStamp)
  // still holds while it is unchanged.
  std::uint64_t structureStamp() const { return structureStamp_; }

  // ---- internals used by GameObject/Component
  void OnComponentAdded(Component* c);
  void OnActiveChanged(GameObject* go, bool wasActiveInHierarchy);
  void OnEnabledChanged(Component* c);
  bool LifecycleHeld() const { return building_ > 0; }

 private:
  friend class Transform;
  struct Routine {
    Component* owner;
    std::weak_ptr<Object> ownerRef;
    std::function<bool()> step;  // empty for a timer
    bool alive;
    std::uint64_t startFrame;  // a routine started during a frame takes its next step next frame
    std::function<void()> action;  // a timer's
    double timerStart = 0;
    float timerSeconds = 0;
  };
  struct Waiting {
    std::coroutine_handle<> handle;
    double wakeAt;  // real time; < 0: next frame
    std::uint64_t frame;
    std::weak_ptr<Object> owner;
    bool guarded;
  };

  struct Scratch {
    std::vector<std::shared_ptr<GameObject>> objects;
    std::vector<std::shared_ptr<Component>> comps;
  };
  Scratch& AcquireScratch();
  void ReleaseScratch();
  void CollectTree(GameObject* go, bool includeInactive, Scratch& s);
  void Activate(Component* c);
  void Deactivate(Component* c);
  void AwakeAndEnable(GameObject* go);
  void DisableTree(GameObject* go);
  void RunPendingStarts();
  void RunRoutinesAndTasks();
  void ProcessDestroys();
  void DestroyObjectNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void UnloadScene();
  void DoLoadScene(int buildIndex);
  void CompactUpdateList();
  void DestroyAllFrames();
  template <void (Component::*Moment)()>
  void WalkUpdates(std::uint8_t bit);

  TimeState time_;
  std::unique_ptr<IClock> clock_;
  double fixedAccumulator_ = 0;
  bool drawFrames_ = true;
  bool frameDrawn_ = false;

  std::unordered_map<const GameObject*, std::shared_ptr<GameObject>> owned_;
  std::vector<GameObject*> roots_;
  // Components with frame moments, and which of them each is walked for: its type's moments
  // once it has started, none before (and none in an emptied slot).
  struct UpdateEntry {
    Component* component;
    std::uint8_t moments;
  };
  std::vector<UpdateEntry> updateList_;
  bool updateListDirty_ = false;
  bool walkingUpdates_ = false;
  std::vector<std::weak_ptr<Object>> pendingStarts_;
  std::vector<std::weak_ptr<Object>> startBatch_;
  std::vector<std::weak_ptr<Object>> destroyQueue_;
  std::vector<std::shared_ptr<ISystem>> systems_;
  // One address per type asked for: comparing type_infos may compare their names.
  template <class T>
  static const void* SystemKey() {
    static const char key = 0;
    return &key;
  }
  struct SystemLookup {
    const void* key;
    void* system;  // the T* found, or none
  };
  mutable std::vector<SystemLookup> systemLookups_;

  std::vector<std::unique_ptr<Scratch>> scratch_;
  std::size_t scratchDepth_ = 0;
  std::vector<Routine> routines_;
  std::vector<Waiting> waiting_;
  std::vector<Waiting> due_;  // the tasks resumed this frame, kept for its room
  std::unordered_set<void*> frames_;
  std::uint64_t frameNumber_ = 0;
  std::uint64_t structureStamp_ = 0;

  std::vector<SceneInfo> scenes_;
  std::string activeSceneName_;
  int activeBuildIndex_ = -1;
  int pendingLoad_ = -1;
  int building_ = 0;

  InputQueue input_;
  EventSystem events_;
  std::function<void(InputQueue&)> poller_;
  std::function<void(InputQueue&)> filter_;
  int screenWidth_ = 1280, screenHeight_ = 720;
  Engine* previous_ = nullptr;
};

// Shorthands for the current engine.
inline TimeState& Time() { return Engine::Current().time(); }

}  // namespace Runtime
