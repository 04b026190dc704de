#pragma once
// "Watch": the fail screen's replay of how the level was lost.
//
// From every load of the game scene on, the log keeps what the attempt needs to run again step
// for step: the random generator, the clock and the fixed-step phase as the scene began to
// build, what the level memory handed to that load, and per frame the clock's advance, the time
// scale, the screen size and the input the frame dispatched. It notes the walk's first frame and
// the first contact that felled a waiter: its two bodies, the fixed step and the frame.
//
// Watch loads the scene again in replay mode: generator, clock and memory are put back and the
// recorded frames are fed in again (live input is dropped), so the simulation repeats exactly.
// Frames until kWatchSeconds of game time before the contact (never before the walk) run
// unseen and unpaced; from there each frame is shown kWatchSlowdown times as long as the game
// time it covers, the two bodies highlighted and the camera easing towards the contact, until
// the fail screen shows again. A press (or the pause menu) runs the rest unseen. The frames are
// the recorded ones because a re-run with shorter frames is another simulation: navigation and
// animation advance by the frame's time, and the contact moves by a step or two.
// A replay never counts a loss, reports a level or saves progress.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/controllers/level_memory.h"
#include "game/replay/watch_view.h"
#include "platform/core/engine.h"

namespace Brovana::Entities {
class EntityPathCreator;
}

namespace Brovana::Replay {

inline constexpr double kWatchSeconds = 3.0;
inline constexpr float kWatchSlowdown = 4.0f;
// Half an hour at 60 frames a second; a longer attempt cannot be watched.
inline constexpr std::size_t kMaxAttemptFrames = 60 * 60 * 30;
inline constexpr std::size_t kReservedAttemptFrames = 60 * 60 * 5;
inline constexpr std::size_t kReservedAttemptEvents = 4096;

class ReplayClock;

// Where an object sits in the scene: per level from the root down, its name and how many
// earlier siblings (or root objects) share that name. Finds the same object in a rebuilt scene.
using ScenePath = std::vector<std::pair<std::string, int>>;

// The first contact that felled a waiter.
struct Contact {
  std::string body;         // the waiter's limb: "<path creator>/<limb>"
  std::string other;        // what it touched: another waiter's limb, or the object's path
  std::int64_t step = -1;   // fixed steps since the scene load, this one included
  std::int64_t frame = -1;  // frames since the scene load
  Runtime::Vector3 point;
  double gameTime = 0;
  ScenePath bodyPath, otherPath;
  bool found() const { return step >= 0; }
};

class AttemptLog : public Runtime::ISystem {
 public:
  enum class Phase {
    Off,         // recording (or idle after a replay)
    CatchingUp,  // replaying unseen
    Showing,     // replaying at quarter speed
  };

  explicit AttemptLog(Runtime::Engine& engine);
  ~AttemptLog() override;
  AttemptLog(const AttemptLog&) = delete;
  AttemptLog& operator=(const AttemptLog&) = delete;

  // The engine's log, made on first use; Find answers none when there is no log.
  static AttemptLog& Of(Runtime::Engine& engine);
  static AttemptLog* Find(const Runtime::Engine& engine);
  // Whether the loaded scene is a replay's (false without a log).
  static bool Replaying(const Runtime::Engine& engine);

  // As the game scene begins to build: a new attempt begins, or the one to watch is set up
  // again.
  void BeforeBuild();
  void OnSceneLoaded() override;
  // The walk begins: notes the frame and watches the waiters' limbs for the first fall.
  void BeginWalk(const std::vector<Runtime::Ref<Entities::EntityPathCreator>>& creators);
  // The level was lost (not in a replay): the attempt is complete.
  void NoteLoss();

  // The attempt was lost to a fall and is recorded whole.
  bool CanWatch() const;
  // Marks the next load as the replay; the caller loads the scene. False when nothing can be
  // watched.
  bool RequestWatch();
  // The replay is over (the fail screen shows again, or the scene is left): clock, pacing,
  // screen size, colours and camera are the live ones again.
  void FinishReplay();

  Phase phase() const { return phase_; }
  bool replaying() const { return phase_ != Phase::Off; }
  // The loaded scene was loaded for a replay (also once the replay is over).
  bool replayScene() const { return replayScene_; }
  const Contact& recordedContact() const { return attempt_.contact; }
  const Contact& replayedContact() const { return replayed_; }
  std::size_t recordedFrames() const { return attempt_.frames.size(); }
  const WatchView& view() const { return view_; }

  // The clock's advance for the frame beginning now (the replay's clock calls it).
  double NextFrame(double live);
  void LateUpdate(float dt) override;

 private:
  struct Frame {
    double real = 0;
    float timeScale = 1;
    int width = 0, height = 0;
    std::uint32_t events = 0;
  };
  struct Attempt {
    std::mt19937 random;
    Runtime::TimeState time;
    double fixedAccumulator = 0;
    bool spaceHeld = false;
    bool titleShown = false;
    Controllers::LevelMemory::Snapshot memory;
    std::vector<Frame> frames;
    std::vector<Runtime::InputEvent> events;
    std::int64_t walkFrame = -1;
    Contact contact;
    bool lost = false;
    bool whole = true;  // no frame was left out
  };

  void OnInput(Runtime::InputQueue& queue);
  void Record(const Runtime::InputQueue& queue);
  void Replay(Runtime::InputQueue& queue);
  void BeginReplay();
  void StartShowing();
  void OnLimbContact(const std::string& waiter, Runtime::GameObject* limb,
                     const Runtime::Collision& collision);

  Runtime::Engine& engine_;
  Attempt attempt_;
  bool recording_ = false;
  bool watchRequested_ = false;
  bool replayScene_ = false;
  Phase phase_ = Phase::Off;
  bool skipping_ = false;
  std::int64_t frame_ = 0;  // frames since the load
  std::size_t nextEvent_ = 0;
  double fixedTimeAtLoad_ = 0;
  Contact replayed_;
  ReplayClock* clock_ = nullptr;  // the engine's clock while replaying
  int liveWidth_ = 0, liveHeight_ = 0, setWidth_ = 0, setHeight_ = 0;
  int shownWidth_ = 0, shownHeight_ = 0;  // the size the slow part is laid out at
  int liveFrameRate_ = 0;
  WatchView view_;
};

}  // namespace Brovana::Replay
