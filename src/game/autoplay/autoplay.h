#pragma once
// Plays the game through its real input path: for each level it reads the loaded level from the
// scene, plans the waiters' routes, draws them as pointer drags in screen pixels (through the
// main camera), waits for the moving phase to end and presses the continue or restart button of
// the screen that shows. A lost plan is followed by the next one after a restart, up to a bound.

#include <functional>
#include <string>
#include <vector>

#include "game/autoplay/route_planner.h"
#include "platform/core/engine.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Controllers {
class GameController;
}
namespace Brovana::Entities {
class EntityPathCreator;
}

namespace Brovana::Autoplay {

struct LevelResult {
  int levelCounter = 0;  // the progress counter the level was played at
  bool won = false;
  int waiters = 0;
  int tables = 0;
  double gameSeconds = 0;  // the last attempt, from its scene load to its screen
  int plans = 0;           // attempts made
  // Why a level was not won, when autoplay knows ("the level never left the loading screen").
  std::string reason;
  // "level 4: won, 2 waiters, 3 tables, 6.8 s game time, 1 plan", and for a lost level with a
  // known reason " (reason)" after it.
  std::string Line() const;
};

enum class Outcome { Won, Lost, Timeout };

struct AutoplayOptions {
  int levels = -1;      // levels to win; -1: every bundled level once
  int maxAttempts = 6;  // plans tried per level
  float pixelsPerMove = 6.0f;
  int framesPerEvent = 1;  // frames run after each pointer event
  int maxPhaseFrames = 60 * 120;
  std::function<void(const LevelResult&)> onLevel;
  std::function<void(const std::string&)> onDetail;  // plans and outcomes, for diagnostics
  PlannerSettings planner;
};

class Driver {
 public:
  explicit Driver(Runtime::Engine& engine) : engine_(engine) {}

  // The loaded scene's controller, or none.
  Controllers::GameController* Controller() const;
  // Runs frames until the level's drawing phase has begun; false when it does not come.
  bool WaitForDrawing(int maxFrames = 600);
  // The loaded level as the planner sees it, and the scene's tunables.
  std::vector<WaiterTask> ReadLevel() const;
  PlayTunables ReadTunables() const;
  std::vector<Entities::EntityPathCreator*> Creators() const;

  // Screen pixels of a floor point through the main camera.
  Runtime::Vector2 ToScreen(Vector3 world) const;
  // One drag: a press on the first point, a move every `pixelsPerMove` pixels along the path
  // (each followed by framesPerEvent frames), a release on the last point. With `stopWhenDone`
  // the drag is released as soon as the creator being drawn has its route.
  void Drag(const std::vector<Vector3>& worldPath, bool stopWhenDone = true);
  // Draws every route of a plan, one drag per waiter that needs one.
  void DrawPlan(const Plan& plan);
  // Draws finger paths given per waiter (empty: skipped).
  void DrawRoutes(const std::vector<std::vector<Vector3>>& fingerPaths);

  // Runs frames until the complete or the restart screen shows.
  Outcome WaitForOutcome(int maxFrames);
  // Presses the shown screen's button (continue or restart) and runs frames until the reloaded
  // scene has its new controller; false when no button could be pressed or nothing reloaded.
  bool PressContinue();
  bool PressRestart();
  // Reloads the scene without a button (after a timeout).
  bool Reload();

  // Plans and plays the loaded level until it is won or the attempts run out. The scene is left
  // loaded with the next level (won) or the same level (lost).
  LevelResult PlayLevel(const AutoplayOptions& options);
  // Plays from the saved progress; stops at the first level that cannot be won.
  std::vector<LevelResult> Run(const AutoplayOptions& options);
  // How many levels Run sets out to play: options.levels, or by default every bundled level
  // once from the saved progress (the tutorials left, then one pass of the ordinary levels).
  int LevelsToPlay(const AutoplayOptions& options) const;

  // Levels under the controller's two parents (tutorials, ordinary).
  int TutorialCount() const;
  int OrdinaryCount() const;
  int CurrentLevelCounter() const;
  Runtime::Engine& engine() { return engine_; }

 private:
  bool PressScreenButton(bool complete);
  // Why the drawing phase did not come.
  std::string NoDrawingReason() const;
  // A level with nothing to draw is the game's to win: waits for its outcome.
  void AwaitOwnOutcome(LevelResult& r, const AutoplayOptions& options, double loadTime,
                       const std::string& otherwise);
  // Taps the button's centre through the real pointer path; false when it has no rectangle.
  bool Click(const Runtime::Button& button);
  bool WaitForNewController(const Runtime::Ref<Controllers::GameController>& old, int maxFrames);
  void Frames(int n);

  Runtime::Engine& engine_;
  float pixelsPerMove_ = 6.0f;
  int framesPerEvent_ = 1;
};

}  // namespace Brovana::Autoplay
