#pragma once
// The shipped game scene, run headless from BROVANA_ASSETS_DIR with its own data directory,
// recording analytics SDKs and a captured log. Input goes through the engine's input queue, the
// way a window would deliver it; the autoplay driver helps with the drags.

#include <gtest/gtest.h>
#include "support/temp_data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "characters/entity_puppet.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/autoplay/autoplay.h"
#include "game/autoplay/route_planner.h"
#include "game/controllers/analytics.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/level_memory.h"
#include "game/controllers/move_controller.h"
#include "game/data/data_game_state.h"
#include "game/data/save_status.h"
#include "game/game_setup.h"
#include "game/states/state_drawing.h"
#include "game/states/state_moving.h"
#include "platform/components/navigation_components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/io/files.h"
#include "platform/services/analytics.h"

namespace GameE2E {

using Brovana::Autoplay::Driver;
using Brovana::Autoplay::Outcome;
using Brovana::Autoplay::Plan;
using Brovana::Controllers::GameController;
using Brovana::Entities::EndPointState;
using Brovana::Entities::EntityPathCreator;
using Runtime::Vector3;
using Zentrik::Common::ToolBox;

// Level counters of the bundled levels (3 tutorials, then the ordinary levels in play order).
inline constexpr int kTutorials = 3;
inline constexpr int kOrdinary = 40;
inline constexpr int kCrossingLevel = kTutorials + 4;    // two waiters whose lines cross
inline constexpr int kFixedRouteLevel = kTutorials + 7;  // a gray waiter with an authored route

class DataDir : public TestSupport::TempDataDir {
 public:
  DataDir() : TestSupport::TempDataDir("brovana-e2e") {}
};

class GameTest : public ::testing::Test {
 public:
  static std::string Param(const Runtime::Services::RecordingAnalytics::Event& e,
                           const std::string& key) {
    if (!e.params) return "<none>";
    for (const auto& [k, v] : *e.params)
      if (k == key) return Runtime::Services::ParamText(v);
    return "<missing>";
  }

 protected:
  void SetUp() override {
    ToolBox::Clear();
    Brovana::Controllers::LevelMemory::Instance().Clear();
    Brovana::Data::SaveStatus::Reset();  // an earlier test's failed or damaged save is not ours
    Zentrik::Common::ToolSaver::Instance().IsUseCash = false;
    Runtime::Random::InitState(1);
    analytics = std::make_shared<Runtime::Services::RecordingAnalytics>();
    social = std::make_shared<Runtime::Services::RecordingSocialSdk>();
    engine = std::make_unique<Runtime::Engine>();
    setup = std::make_unique<Brovana::GameSetup>(*engine, BROVANA_ASSETS_DIR,
                                                 Brovana::GameServices{analytics, social});
    driver = std::make_unique<Driver>(*engine);
  }
  void TearDown() override {
    driver.reset();
    engine.reset();
    setup.reset();
    ToolBox::Clear();
    Brovana::Controllers::Analytics::SetSdks(nullptr, nullptr);
  }

  // Starts the game at a level counter: the progress is saved as a player's would be, then the
  // scene is loaded from it.
  void StartAt(int counter) {
    if (counter > 0) {
      Brovana::Data::DataGameState state;
      state.CurrentLevel = counter;
      Zentrik::Common::ToolSaver::Instance().Save("/saves", state);
    }
    setup->LoadGame();
    ASSERT_TRUE(driver->WaitForDrawing()) << "the drawing phase did not begin";
  }

  GameController& Controller() const {
    GameController* c = driver->Controller();
    if (!c) throw std::logic_error("no game controller in the scene");
    return *c;
  }
  std::vector<EntityPathCreator*> Creators() const { return driver->Creators(); }

  // Every waiter's line straight to its first table, then the walk until one falls (on the
  // crossing level the lines meet half way); false when nobody fell within ten seconds.
  bool WalkStraightUntilAFall() {
    const std::vector<EntityPathCreator*> creators = Creators();
    std::vector<std::vector<Runtime::Vector3>> lines;
    for (EntityPathCreator* c : creators)
      lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
    driver->DrawRoutes(lines);
    return engine->RunUntil(
        [&] {
          for (EntityPathCreator* c : creators)
            if (c->Waiter->IsDead()) return true;
          return false;
        },
        60 * 10);
  }

  std::optional<Brovana::Data::DataGameState> SavedProgress() const {
    auto s = Zentrik::Common::ToolSaver::Instance().Load<Brovana::Data::DataGameState>("/saves");
    if (!s) return std::nullopt;
    return *s;
  }

  // The planner's plans for the loaded level.
  std::vector<Plan> Plans(Brovana::Autoplay::PlannerSettings settings = {}) const {
    auto& nav = Runtime::NavigationSystem::Of(*engine);
    nav.EnsureBuilt(*engine);
    Brovana::Autoplay::Planner planner(nav.mesh(), driver->ReadLevel(), driver->ReadTunables(),
                                       settings);
    return planner.Plans();
  }

  // Events of the analytics SDK with that name.
  std::vector<Runtime::Services::RecordingAnalytics::Event> Events(const std::string& name) const {
    std::vector<Runtime::Services::RecordingAnalytics::Event> out;
    for (const auto& e : analytics->Events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Clicks a screen button the way a player would: a press and a release on its centre.
  void Click(Runtime::GameObject* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->activeInHierarchy()) << button->GetName() << " is not shown";
    auto* element = button->GetComponent<Runtime::UIElement>();
    ASSERT_NE(element, nullptr);
    float x = 0, y = 0, w = 0, h = 0;
    element->ScreenRect(engine->screenWidth(), engine->screenHeight(), x, y, w, h);
    const Runtime::Vector2 centre{x + w / 2, y + h / 2};
    engine->input().PointerDown(centre);
    engine->RunFrames(1);
    engine->input().PointerUp(centre);
    engine->RunFrames(1);
  }

  void Seconds(double s) { engine->RunFrames(static_cast<int>(s * 60.0 + 0.5)); }

  DataDir dataDir;
  Runtime::ScopedLogCapture log;
  std::shared_ptr<Runtime::Services::RecordingAnalytics> analytics;
  std::shared_ptr<Runtime::Services::RecordingSocialSdk> social;
  std::unique_ptr<Runtime::Engine> engine;
  std::unique_ptr<Brovana::GameSetup> setup;
  std::unique_ptr<Driver> driver;
};

}  // namespace GameE2E
