// The moving phase of the shipped "Rush hour" level with four waiters walking: the cost of a
// whole headless frame against the bare world steps and navigation updates alone for the same
// bodies and agents (what the frame cannot do without), the heap allocations of a steady-state
// frame, and how fast game time runs. Rounds of 60 frames alternate with rounds of the
// baseline; medians per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_report.h"
#include "characters/path_follower.h"
#include "drawing/entity_path_creator.h"
#include "game/controllers/game_controller.h"
#include "game/states/state_moving.h"
#include "game_bench_scene.h"
#include "platform/components/animator.h"
#include "platform/components/navigation_components.h"
#include "platform/components/physics_components.h"

namespace {

namespace fs = std::filesystem;
using Runtime::Vector3;

constexpr int kFramesPerRound = 60;
constexpr int kStepsPerRound = 50;  // 60 frames of 1/60 s hold 50 fixed steps of 0.02 s

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Micros(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The level counter of "Rush hour": its place in the scene's level list (tutorials first).
int RushHourCounter() {
  const fs::path assets = GameBench::AssetRoot();
  const std::vector<std::string> files = GameBench::LevelFiles(assets);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (GameBench::Slurp(assets / files[i]).find("\"Rush hour\"") != std::string::npos)
      return static_cast<int>(i);
  throw std::runtime_error("no level named \"Rush hour\" in scenes/game.json");
}

struct Level : GameBench::GameScene {
  std::vector<Brovana::Entities::EntityPathCreator*> creators;

  Level() : GameScene(GameBench::AssetRoot(), RushHourCounter(), "brovana-bench") {
    if (!reachedDrawing) throw std::runtime_error("the level did not reach drawing");
    creators = driver->Creators();
    if (creators.size() != 4) throw std::runtime_error("expected four waiters");

    // Draw the winning routes through the input path, then keep everyone walking: each waiter
    // loops round a circle of its own in front of its start marker, clear of every table.
    auto& nav = Runtime::NavigationSystem::Of(*engine);
    nav.EnsureBuilt(*engine);
    Brovana::Autoplay::Planner planner(nav.mesh(), driver->ReadLevel(), driver->ReadTunables());
    auto plans = planner.Plans();
    if (plans.empty()) throw std::runtime_error("no plan for the level");
    driver->DrawPlan(plans.front());
    auto* controller = driver->Controller();
    if (!engine->RunUntil([&] { return controller->StateMoving->IsMoveInput(); }, 600))
      throw std::runtime_error("the moving phase did not begin");
    for (auto* c : creators) {
      Vector3 s = c->StartPoint->position();
      Vector3 centre{std::clamp(s.x, -4.5f, 4.5f), 0, s.z + 1.1f};
      std::vector<Vector3> circle;
      for (int k = 0; k < 24; ++k) {
        float a = static_cast<float>(k) / 24.0f * 6.2831853f;
        circle.push_back(centre + Vector3(std::sin(a), 0, -std::cos(a)) * 0.9f);
      }
      Brovana::PathFollower* follower = c->Waiter->PathFollower.get();
      follower->Loop = true;
      follower->SetPath(circle, false);
    }
    engine->RunFrames(120);
  }
  int Walking() const {
    int n = 0;
    for (auto* c : creators) {
      auto* w = c->Waiter.get();
      if (!w->IsDead() && w->Agent->velocity().Magnitude() > 1.0f) ++n;
    }
    return n;
  }
  int Fallen() const {
    int n = 0;
    for (auto* c : creators) n += c->Waiter->IsDead() ? 1 : 0;
    return n;
  }
};

void BM_MovingPhaseFrame(benchmark::State& state) {
  Level level;
  Runtime::Engine& engine = *level.engine;
  auto& physics = Runtime::PhysicsSystem::Of(engine);
  auto& nav = Runtime::NavigationSystem::Of(engine);
  const int walkingBefore = level.Walking();

  std::vector<double> frameUs, baseUs;
  // Touching pairs at the end of each frame (all of them limbs on the floor): the same scene
  // gives the same contacts, and contacts are a good part of a step's cost.
  double frameTouching = 0, baseTouching = 0;
  double gameSeconds = 0, wallSeconds = 0;
  std::uint64_t frameAllocations = 0, countedFrames = 0;
  auto fullRound = [&] {
    double t0 = engine.time().time;
    BenchAlloc::Scope allocations;
    double us = 0;
    for (int f = 0; f < kFramesPerRound; ++f) {
      us += Micros([&] { engine.Step(); });
      frameTouching += static_cast<double>(physics.world().TouchingPairCount());
    }
    frameAllocations += allocations.Allocations();
    countedFrames += kFramesPerRound;
    gameSeconds += engine.time().time - t0;
    wallSeconds += us * 1e-6;
    frameUs.push_back(us / kFramesPerRound);
  };
  // The baseline runs the same world steps and navigation updates without the rest of the frame.
  // The path followers hand the agents their next points and set the animators' walk, the
  // animators advance, and the component layer brings the world up to date before each step and
  // writes it back after, all untimed, so that the ragdolls chase the same moving targets as in
  // play and the scene stays the same: without the followers every agent stops at its point
  // within a few frames and the baseline would step four standing waiters.
  std::vector<Runtime::Animator*> animators;
  for (Runtime::GameObject* root : engine.RootObjects())
    for (auto* a : root->GetComponentsInChildren<Runtime::Animator>()) animators.push_back(a);
  std::vector<Brovana::PathFollower*> followers;
  for (auto* c : level.creators) followers.push_back(c->Waiter->PathFollower.get());
  double followUs = 0, animUs = 0, prepUs = 0, finUs = 0;
  int baseRoundsAllWalking = 0, baseRounds = 0, baseRoundsStepped = 0;
  auto baseRound = [&] {
    const Runtime::TimeState& time = engine.time();
    const float frame = time.deltaTime;
    double us = 0;
    // The fixed steps fall at the frames where the engine's loop would run them, and before the
    // frame's updates, as there: the engine's own accumulator rule, from where the frames left
    // it (60 frames are ten whole cycles of five steps in six frames, so every round starts at
    // the same place). The walk's gait cycle is 24 frames, four of those cycles, so which frame
    // of six goes without a step decides at which gait phases the targets jump two frames at
    // once; stepping at other frames than the engine gave the limbs other contacts (2.1 floor
    // manifolds a step against the frames' 2.8) and a cheaper, different scene.
    double accumulator = engine.fixedAccumulator();
    int steps = 0;
    for (int f = 0; f < kFramesPerRound; ++f) {
      accumulator += frame;
      while (accumulator >= time.fixedDeltaTime - 1e-7) {
        accumulator -= time.fixedDeltaTime;
        prepUs += Micros([&] { physics.PrepareStep(); });
        us += Micros([&] { physics.world().Step(time.fixedDeltaTime); });
        finUs += Micros([&] { physics.FinishStep(); });
        ++steps;
      }
      followUs += Micros([&] {
        for (Brovana::PathFollower* p : followers) p->Update();
      });
      animUs += Micros([&] {
        for (Runtime::Animator* a : animators) a->Update();
      });
      us += Micros([&] { nav.Update(frame); });
      baseTouching += static_cast<double>(physics.world().TouchingPairCount());
    }
    baseUs.push_back(us / kFramesPerRound);
    ++baseRounds;
    if (steps == kStepsPerRound) ++baseRoundsStepped;
    if (level.Walking() == 4) ++baseRoundsAllWalking;
  };
  static_assert(kStepsPerRound * 6 == kFramesPerRound * 5);
  for (auto _ : state) {
    fullRound();  // lists and buffers reach their steady sizes
    frameUs.clear();
    frameAllocations = countedFrames = 0;
    frameTouching = 0;
    for (int round = 0; round < 31; ++round) {
      if (round % 2 == 0) {
        fullRound();
        baseRound();
      } else {
        baseRound();
        fullRound();
      }
    }
  }
  // Everyone must still be walking, or the comparison would be of a different scene. (The
  // baseline rounds leave the agents at their last destinations; frames hand them on again.)
  engine.RunFrames(30);
  // Where the baseline's frame goes: animators, and the component layer before and after a step.
  constexpr double kBaseFrames = 31 * 60 + 60;
  state.counters["base_follow_us"] = followUs / kBaseFrames;
  state.counters["base_anim_us"] = animUs / kBaseFrames;
  state.counters["base_prep_us"] = prepUs / kBaseFrames;
  state.counters["base_finish_us"] = finUs / kBaseFrames;
  state.counters["walking_before"] = walkingBefore;
  state.counters["walking_after"] = level.Walking();
  state.counters["fallen"] = level.Fallen();
  const double frame = Median(frameUs), base = Median(baseUs);
  state.counters["frame_us"] = frame;
  state.counters["physics_nav_us"] = base;
  BenchReport::Fact("4 waiters walking before the rounds (" + std::to_string(walkingBefore) + ")",
                    walkingBefore == 4);
  BenchReport::Fact("4 waiters walking after the rounds (" + std::to_string(level.Walking()) + ")",
                    level.Walking() == 4);
  BenchReport::Fact("4 waiters walking at the end of every baseline round (" +
                        std::to_string(baseRoundsAllWalking) + " of " + std::to_string(baseRounds) +
                        ")",
                    baseRoundsAllWalking == baseRounds);
  BenchReport::Fact("50 world steps in every baseline round (" + std::to_string(baseRoundsStepped) +
                        " of " + std::to_string(baseRounds) + ")",
                    baseRoundsStepped == baseRounds);
  {
    const double inFrames = frameTouching / static_cast<double>(countedFrames);
    const double inBaseline = baseTouching / (baseRounds * kFramesPerRound);
    char text[160];
    std::snprintf(text, sizeof text,
                  "baseline touches the floor as the frames do (%.2f vs %.2f pairs a frame)",
                  inBaseline, inFrames);
    BenchReport::Fact(text, std::fabs(inBaseline - inFrames) <= 0.15 * inFrames);
  }
  BenchReport::Fact("no waiter fallen (" + std::to_string(level.Fallen()) + ")",
                    level.Fallen() == 0);
  BenchReport::Ratio("moving phase frame vs bare world step + navigation, 4 walking waiters", frame,
                     "us", base, 1.2);
  BenchReport::AtMost("heap allocations per steady-state frame, headless moving phase",
                      static_cast<double>(frameAllocations) / static_cast<double>(countedFrames),
                      "allocations", 0);
  BenchReport::Report("game seconds per wall second, 4 walking waiters",
                      wallSeconds > 0 ? gameSeconds / wallSeconds : 0, "x");
}
BENCHMARK(BM_MovingPhaseFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
