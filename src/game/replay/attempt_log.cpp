#include "game/replay/attempt_log.h"

#include <algorithm>
#include <cmath>

#include "characters/entity_puppet.h"
#include "characters/rigidbody_agent.h"
#include "drawing/entity_path_creator.h"
#include "game/replay/input_hub.h"
#include "platform/components/collision.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "presentation/camera_framing.h"
#include "presentation/game_screens.h"

namespace Brovana::Replay {

// The engine's clock while an attempt is replayed: the recorded advances, while the live clock
// keeps ticking underneath so that it carries on from now once the replay is over.
class ReplayClock : public Runtime::IClock {
 public:
  explicit ReplayClock(AttemptLog& log) : log_(log) {}
  double Advance() override {
    const double live = live_ ? live_->Advance() : 1.0 / 60.0;
    return log_.NextFrame(live);
  }
  std::unique_ptr<Runtime::IClock> live_;

 private:
  AttemptLog& log_;
};

namespace {

ScenePath PathOf(const Runtime::GameObject& go) {
  ScenePath path;
  for (const Runtime::Transform* t = go.transform(); t; t = t->parent()) {
    const std::string& name = t->gameObject()->GetName();
    int same = 0;
    if (const Runtime::Transform* parent = t->parent()) {
      for (int i = 0; i < parent->childCount() && parent->GetChild(i) != t; ++i)
        if (parent->GetChild(i)->gameObject()->GetName() == name) ++same;
    } else {
      for (Runtime::GameObject* root : go.engine().RootObjects()) {
        if (root == t->gameObject()) break;
        if (root->GetName() == name) ++same;
      }
    }
    path.emplace_back(name, same);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

Runtime::GameObject* Resolve(const Runtime::Engine& engine, const ScenePath& path) {
  if (path.empty()) return nullptr;
  Runtime::Transform* at = nullptr;
  int same = 0;
  for (Runtime::GameObject* root : engine.RootObjects())
    if (root->GetName() == path[0].first && same++ == path[0].second) at = root->transform();
  for (std::size_t level = 1; at && level < path.size(); ++level) {
    Runtime::Transform* next = nullptr;
    same = 0;
    for (int i = 0; i < at->childCount() && !next; ++i)
      if (at->GetChild(i)->gameObject()->GetName() == path[level].first &&
          same++ == path[level].second)
        next = at->GetChild(i);
    at = next;
  }
  return at ? at->gameObject() : nullptr;
}

// A waiter's limb is named by its path creator; anything else by its place in the scene.
std::string BodyName(
    const Runtime::GameObject* go,
    const std::vector<std::pair<const Entities::EntityPuppet*, std::string>>& waiters) {
  if (!go) return "nothing";
  for (const Runtime::Transform* t = go->transform(); t; t = t->parent())
    if (const auto* puppet = t->gameObject()->GetComponent<Entities::EntityPuppet>())
      for (const auto& [p, name] : waiters)
        if (p == puppet) return name + "/" + go->GetName();
  std::string name;
  for (const auto& [part, same] : PathOf(*go)) name += (name.empty() ? "" : "/") + part;
  return name;
}

bool IsPress(const Runtime::InputEvent& e) {
  return e.type == Runtime::InputEventType::PointerDown ||
         (e.type == Runtime::InputEventType::KeyDown && e.key != Runtime::kKeySpace);
}

}  // namespace

AttemptLog::AttemptLog(Runtime::Engine& engine) : engine_(engine) {
  InputHub::Of(engine).Set(InputStage::Attempt, [this](Runtime::InputQueue& q) { OnInput(q); });
}

AttemptLog::~AttemptLog() = default;

AttemptLog& AttemptLog::Of(Runtime::Engine& engine) {
  if (AttemptLog* log = engine.GetSystem<AttemptLog>()) return *log;
  auto made = std::make_shared<AttemptLog>(engine);
  AttemptLog& log = *made;
  engine.AddSystem(std::move(made));
  return log;
}

AttemptLog* AttemptLog::Find(const Runtime::Engine& engine) {
  return engine.GetSystem<AttemptLog>();
}

bool AttemptLog::Replaying(const Runtime::Engine& engine) {
  const AttemptLog* log = Find(engine);
  return log && log->replayScene();
}

void AttemptLog::BeforeBuild() {
  if (replaying()) FinishReplay();  // the scene is left: a restart from the pause menu
  frame_ = 0;
  replayScene_ = std::exchange(watchRequested_, false);
  if (replayScene_) {
    BeginReplay();
    return;
  }
  // The buffers keep their room from the last attempt and start with five minutes' worth, so
  // recording allocates nothing per frame in all but the longest attempts.
  std::vector<Frame> frames = std::move(attempt_.frames);
  std::vector<Runtime::InputEvent> events = std::move(attempt_.events);
  frames.clear();
  events.clear();
  frames.reserve(kReservedAttemptFrames);
  events.reserve(kReservedAttemptEvents);
  attempt_ = {};
  attempt_.frames = std::move(frames);
  attempt_.events = std::move(events);
  attempt_.random = Runtime::Random::SaveState();
  attempt_.time = engine_.time();
  attempt_.fixedAccumulator = engine_.fixedAccumulator();
  attempt_.spaceHeld = engine_.events().KeyHeld(Runtime::kKeySpace);
  attempt_.memory = Controllers::LevelMemory::Instance().Save();
  fixedTimeAtLoad_ = engine_.time().fixedTime;
  recording_ = true;
}

void AttemptLog::OnSceneLoaded() {
  if (!recording_ || frame_ != 0) return;
  if (const auto* screens = engine_.FindObjectOfType<Presentation::GameScreens>())
    attempt_.titleShown = screens->TitleShown();
}

void AttemptLog::BeginReplay() {
  Runtime::Random::RestoreState(attempt_.random);
  Runtime::TimeState& time = engine_.time();
  const long long frameCount = time.frameCount;
  const int frameRate = time.targetFrameRate;
  time = attempt_.time;
  time.frameCount = frameCount;
  time.targetFrameRate = frameRate;
  engine_.SetFixedAccumulator(attempt_.fixedAccumulator);
  Controllers::LevelMemory::Instance().Restore(attempt_.memory);
  // The first attempt of a window session began behind the title screen, whose Play press is
  // among the recorded input.
  if (attempt_.titleShown) Presentation::GameScreens::SetShowTitle(true);
  fixedTimeAtLoad_ = time.fixedTime;
  replayed_ = {};
  nextEvent_ = 0;
  skipping_ = false;
  recording_ = false;
  liveWidth_ = setWidth_ = engine_.screenWidth();
  liveHeight_ = setHeight_ = engine_.screenHeight();
  liveFrameRate_ = frameRate;
  auto clock = std::make_unique<ReplayClock>(*this);
  clock_ = clock.get();
  clock_->live_ = engine_.SetClock(std::move(clock));
  phase_ = Phase::CatchingUp;
  engine_.SetDrawFrames(false);
}

double AttemptLog::NextFrame(double live) {
  if (!replaying()) return live;
  const auto index = static_cast<std::size_t>(frame_);
  if (index >= attempt_.frames.size()) return live;
  const Frame& f = attempt_.frames[index];
  engine_.time().timeScale = f.timeScale;
  return f.real;
}

void AttemptLog::OnInput(Runtime::InputQueue& queue) {
  ++frame_;
  if (replaying())
    Replay(queue);
  else if (recording_)
    Record(queue);
}

void AttemptLog::Record(const Runtime::InputQueue& queue) {
  if (attempt_.frames.size() >= kMaxAttemptFrames) {
    recording_ = false;
    attempt_.whole = false;
    return;
  }
  const Runtime::TimeState& time = engine_.time();
  Frame f;
  f.real = time.realDeltaTime;
  f.timeScale = time.timeScale;
  f.width = engine_.screenWidth();
  f.height = engine_.screenHeight();
  f.events = static_cast<std::uint32_t>(queue.Pending().size());
  attempt_.frames.push_back(f);
  attempt_.events.insert(attempt_.events.end(), queue.Pending().begin(), queue.Pending().end());
}

void AttemptLog::Replay(Runtime::InputQueue& queue) {
  // The window's own size, to come back to; the replay runs at the recorded one.
  if (engine_.screenWidth() != setWidth_ || engine_.screenHeight() != setHeight_) {
    liveWidth_ = engine_.screenWidth();
    liveHeight_ = engine_.screenHeight();
  }
  bool pressed = false;
  for (const Runtime::InputEvent& e : queue.Pending()) pressed = pressed || IsPress(e);
  queue.Drain();
  const auto index = static_cast<std::size_t>(frame_ - 1);
  if (index >= attempt_.frames.size()) {
    Runtime::Log::Warning("Watch: the replay ran past the recorded attempt");
    FinishReplay();
    return;
  }
  const Frame& f = attempt_.frames[index];
  // Up to the walk the recorded size is the one the drawn routes were laid in (a pointer's place
  // on the floor depends on it). Once the waiters walk nothing simulated depends on the screen,
  // so the replay is laid out for the window as it is now (resized since the loss, or during the
  // replay), and the few presses left (holding for speed, the pause button) are moved with it.
  const bool live = attempt_.walkFrame >= 0 && frame_ > attempt_.walkFrame && f.width > 0 &&
                    f.height > 0 && liveWidth_ > 0 && liveHeight_ > 0;
  int width = live ? liveWidth_ : f.width, height = live ? liveHeight_ : f.height;
  // The slow part keeps the size it began at: the camera's move in is planned for it.
  if (phase_ == Phase::Showing) width = shownWidth_, height = shownHeight_;
  engine_.SetScreenSize(width, height);
  setWidth_ = width, setHeight_ = height;
  if (frame_ == 1 && attempt_.spaceHeld != engine_.events().KeyHeld(Runtime::kKeySpace)) {
    if (attempt_.spaceHeld)
      queue.KeyDown(Runtime::kKeySpace);
    else
      queue.KeyUp(Runtime::kKeySpace);
  }
  const float sx = static_cast<float>(width) / static_cast<float>(std::max(f.width, 1));
  const float sy = static_cast<float>(height) / static_cast<float>(std::max(f.height, 1));
  for (std::uint32_t i = 0; i < f.events && nextEvent_ < attempt_.events.size(); ++i) {
    Runtime::InputEvent e = attempt_.events[nextEvent_++];
    if (live) e.position = {e.position.x * sx, e.position.y * sy};
    queue.Push(e);
  }

  const auto* screens = engine_.FindObjectOfType<Presentation::GameScreens>();
  if (phase_ == Phase::Showing && (pressed || (screens && screens->PauseShown()))) skipping_ = true;
  const Contact& c = attempt_.contact;
  if (phase_ == Phase::CatchingUp && !skipping_ && frame_ > attempt_.walkFrame &&
      engine_.time().time >= c.gameTime - kWatchSeconds)
    StartShowing();
  const bool show = phase_ == Phase::Showing && !skipping_;
  engine_.SetDrawFrames(show);
  const float dt = engine_.time().deltaTime;
  engine_.time().targetFrameRate =
      show && dt > 0 ? std::max(1, static_cast<int>(std::lround(1.0 / (kWatchSlowdown * dt))))
                     : liveFrameRate_;
}

void AttemptLog::StartShowing() {
  phase_ = Phase::Showing;
  shownWidth_ = engine_.screenWidth(), shownHeight_ = engine_.screenHeight();
  // The window's size may have come in this very frame: the room is framed for it before the
  // camera's move in is planned from there.
  if (Runtime::Camera* camera = Runtime::Camera::main())
    if (auto* framing = camera->gameObject()->GetComponent<Presentation::CameraFraming>())
      framing->Frame();
  const Contact& c = attempt_.contact;
  view_.Begin(engine_, {Resolve(engine_, c.bodyPath), Resolve(engine_, c.otherPath)}, c.point,
              engine_.time().time);
}

void AttemptLog::LateUpdate(float) {
  if (phase_ == Phase::Showing) view_.Update(engine_.time().time);
}

void AttemptLog::FinishReplay() {
  if (!replaying()) return;
  view_.End();
  phase_ = Phase::Off;
  skipping_ = false;
  engine_.SetDrawFrames(true);
  engine_.time().targetFrameRate = liveFrameRate_;
  engine_.SetScreenSize(liveWidth_, liveHeight_);
  if (clock_) {
    std::unique_ptr<Runtime::IClock> live = std::move(clock_->live_);
    clock_ = nullptr;
    // The replay's clock goes away here; nothing else holds it.
    if (live) engine_.SetClock(std::move(live));
  }
}

void AttemptLog::BeginWalk(const std::vector<Runtime::Ref<Entities::EntityPathCreator>>& creators) {
  if (recording_) attempt_.walkFrame = frame_;
  auto waiters =
      std::make_shared<std::vector<std::pair<const Entities::EntityPuppet*, std::string>>>();
  for (const auto& ref : creators)
    if (const Entities::EntityPathCreator* creator = ref.get())
      if (const Entities::EntityPuppet* waiter = creator->Waiter.get())
        waiters->emplace_back(waiter, creator->gameObject()->GetName());
  for (const auto& ref : creators) {
    const Entities::EntityPathCreator* creator = ref.get();
    Entities::EntityPuppet* puppet = creator ? creator->Waiter.get() : nullptr;
    auto* group = puppet ? puppet->GetComponentInChildren<ZentrikCore::Components::RigidbodyAgent>()
                         : nullptr;
    if (!group) continue;
    const Runtime::Ref<Entities::EntityPuppet> waiter(puppet);
    const std::string name = creator->gameObject()->GetName();
    for (const auto& child : group->Children()) {
      ZentrikCore::Components::RigidbodyAgent* limb = child.get();
      if (!limb) continue;
      // Called after the group's own handler, so the waiter has fallen if this contact felled it.
      limb->OnEventCollisionEnter.Subscribe(
          [this, waiter, waiters, name, limb](const Runtime::Collision& collision) {
            const Entities::EntityPuppet* w = waiter.get();
            if (!w || !w->IsDead()) return;
            Contact& target = replaying() ? replayed_ : attempt_.contact;
            if (target.found() || (!replaying() && !recording_)) return;
            target.body = name + "/" + limb->gameObject()->GetName();
            target.other = BodyName(collision.gameObject, *waiters);
            const Runtime::TimeState& time = engine_.time();
            target.step = std::llround((time.fixedTime - fixedTimeAtLoad_) / time.fixedDeltaTime);
            target.frame = frame_;
            target.point = collision.point;
            target.gameTime = time.time;
            target.bodyPath = PathOf(*limb->gameObject());
            if (collision.gameObject) target.otherPath = PathOf(*collision.gameObject);
          },
          limb);
    }
  }
}

void AttemptLog::NoteLoss() {
  if (replaying() || !recording_) return;
  attempt_.lost = true;
  // Nothing after the fail screen is needed again.
  recording_ = false;
}

bool AttemptLog::CanWatch() const {
  return !replaying() && attempt_.lost && attempt_.whole && attempt_.contact.found() &&
         attempt_.walkFrame >= 0;
}

bool AttemptLog::RequestWatch() {
  if (!CanWatch()) return false;
  watchRequested_ = true;
  return true;
}

}  // namespace Brovana::Replay
