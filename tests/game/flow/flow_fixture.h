/*
 * Assembles a playable level scene from a SceneDesc and gives tests direct access to its objects.
 * SetUp prepares the configuration and registers Build as scene 0 without running it, so a test
 * changes desc, configMain, settings or movingTemplate first and then calls Load. Build runs on
 * each load and refreshes the stored scene pointers; Frames and Seconds then move the game on.
 * Controller, Session and Progress look up the live objects in ToolBox, while the recorders show
 * what was reported. ToolBox, ToolSaver and the Analytics settings are shared by the whole
 * process, so SetUp puts them into a known state for each test.
 */
#pragma once
// A game scene built in code around the real controller: scene start-up with the two
// configuration assets, the screens, two level parents, an optional waiter pool and the drawing
// and move controllers, loaded through the engine like the shipped scene. Each test gets its
// own data directory, preference store and recording SDKs.

#include <gtest/gtest.h>
#include "support/temp_data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "characters/entity_puppet.h"
#include "characters/path_follower.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "framework/common/scene_starter.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/configs/config_main.h"
#include "game/configs/game_settings.h"
#include "game/controllers/analytics.h"
#include "game/controllers/game_controller.h"
#include "game/controllers/game_flow_types.h"
#include "game/controllers/move_controller.h"
#include "game/states/state_drawing.h"
#include "game/states/state_moving.h"
#include "game/states/state_preparing.h"
#include "numbers/numerical_formatter.h"
#include "platform/components/navigation_components.h"
#include "platform/components/ragdoll_puppet.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/ui_elements.h"
#include "platform/io/files.h"
#include "platform/services/analytics.h"

namespace FlowTest {

using Brovana::Controllers::GameController;
using Brovana::Entities::EndPointState;
using Brovana::Entities::EntityEndPoint;
using Brovana::Entities::EntityPathCreator;
using Runtime::GameObject;
using Runtime::LogChannel;
using Zentrik::Common::ToolBox;

// Passes the name "flow" to the base class, so a fixture can hold the directory as a plain member.
// Within FlowTest the short name means this class.
class TempDataDir : public TestSupport::TempDataDir {
 public:
  TempDataDir() : TestSupport::TempDataDir("flow") {}
};

// What the scene holds; tests change it before LoadScene.
struct SceneDesc {
  // Zero and a negative number differ: 0 makes a tutorial parent without children, while -1 makes
  // no parent at all and leaves the controller's reference to it unset.
  int tutorials = 3;  // < 0: no tutorial parent
  int ordinary = 10;
  // Called for each level object after it is made (index into tutorials then ordinary levels).
  std::function<void(Runtime::Engine&, GameObject* level, int index)> fillLevel;
  // Called once the pool parent exists, to add waiter templates.
  std::function<void(Runtime::Engine&, Runtime::Transform* poolParent)> fillPool;
  // Called last, with the controller's object, to add more to the scene.
  std::function<void(Runtime::Engine&, GameController*)> extra;
};

// The scene pointers below are plain pointers to objects of the current load. A second Load builds
// new objects, so a test must not keep copies of the old pointers across it.
class FlowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Objects registered by an earlier test would otherwise still be found here.
    ToolBox::Clear();
    // ToolSaver is a single shared instance, so this flag would carry over from one test to the
    // next if it were not set each time.
    Zentrik::Common::ToolSaver::Instance().IsUseCash = false;
    Brovana::Controllers::Analytics::LogEvents = true;
    journal = std::make_shared<std::vector<std::string>>();
    analytics = std::make_shared<Runtime::Services::RecordingAnalytics>();
    social = std::make_shared<Runtime::Services::RecordingSocialSdk>();
    analytics->SetJournal(journal);
    social->SetJournal(journal);
    Brovana::Controllers::Analytics::SetSdks(analytics, social);

    configMain = std::make_shared<Brovana::Configs::ConfigMain>();
    settings = std::make_shared<Brovana::Configs::GameSettings>();
    movingTemplate = std::make_shared<Brovana::States::StateMoving>();
    Brovana::Configs::ConfigColor blue;
    settings->PathColors.push_back(blue);
    // The lambda reads the fixture's members when the scene is loaded, not when it is registered,
    // which is why changes made between SetUp and Load take effect. Capturing this is sound
    // because the engine is a member of the same fixture.
    engine.RegisterScene({"Flow", 0, [this](Runtime::Engine& e) { Build(e); }});
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the shared registry is emptied before the
    // engine and its objects go away.
    ToolBox::Clear();
    Brovana::Controllers::Analytics::SetSdks(nullptr, nullptr);
  }

  void Load() { engine.LoadScene(0); }
  void Frames(int n) { engine.RunFrames(n); }
  // Seconds of game time at the virtual clock's 60 frames a second.
  void Seconds(double s) { engine.RunFrames(static_cast<int>(s * 60.0 + 0.5)); }

  GameController* Controller() const { return ToolBox::Get<GameController>(); }
  // Usable only after a Load in which the controller started, because the result of the lookup is
  // dereferenced without a check. The same holds for Progress.
  Brovana::Data::SessionData& Session() const {
    return *ToolBox::Get<Brovana::Data::SessionData>();
  }
  Brovana::Data::DataGameState& Progress() const {
    return *ToolBox::Get<Brovana::Data::DataGameState>();
  }
  std::string CurrentStateName() const {
    auto* state = Controller()->Machine().CurrentState();
    // A controller that has not entered a state gives an empty name, but the controller itself
    // must exist.
    return state ? state->GetType().shortName : "";
  }
  // Events reported to the analytics SDK under this name.
  std::vector<Runtime::Services::Params> Reported(const std::string& name) const {
    std::vector<Runtime::Services::Params> out;
    // Events sent without a parameter map are left out, so the size of the result counts only
    // those that carried one.
    for (const auto& e : analytics->Events())
      if (e.name == name && e.params) out.push_back(*e.params);
    return out;
  }
  std::string SavePath() const {
    // The path follows settings->PathSaves as it is at the time of the call, so settings must not
    // be null here.
    return Zentrik::Common::ToolSaver::PathFor<Brovana::Data::DataGameState>(settings->PathSaves);
  }

  // A path creator under `parent` with `tables` end points; each table has one seated guest.
  static EntityPathCreator* AddCreator(Runtime::Engine& e, Runtime::Transform* parent, int tables,
                                       bool useDefaultPath = false, Runtime::Vector3 at = {}) {
    // The tree is PathCreator with StartPoint and Tables below it, and under Tables a chain of
    // Table, Top, Seat and Guest for each end point. The creator is told only about StartPoint and
    // Tables, and each end point about its Top.
    GameObject* go = e.CreateGameObject("PathCreator", parent);
    go->transform()->SetPosition(at);
    auto* creator = go->AddComponent<EntityPathCreator>();
    creator->UseDefaultPath = useDefaultPath;
    GameObject* start = e.CreateGameObject("StartPoint", go->transform());
    creator->StartPoint = start->transform();
    GameObject* tablesParent = e.CreateGameObject("Tables", go->transform());
    creator->EndPointsParent = tablesParent->transform();
    // With no tables the parent exists but stays empty, which gives a creator without end points.
    for (int i = 0; i < tables; ++i) {
      GameObject* table =
          e.CreateGameObject("Table" + std::to_string(i), tablesParent->transform());
      auto* endPoint = table->AddComponent<EntityEndPoint>();
      GameObject* top = e.CreateGameObject("Top", table->transform());
      endPoint->Table = top->transform();
      GameObject* seat = e.CreateGameObject("Seat", top->transform());
      GameObject* guest = e.CreateGameObject("Guest", seat->transform());
      // The guest stands one unit along z from its seat, so the two positions can be told apart.
      guest->transform()->SetLocalPosition({0, 0, 1});
      guest->AddComponent<Brovana::PathFollower>();
    }
    return creator;
  }

  // A waiter template: follower, puppet, its navigation agent and its ragdoll below it.
  static GameObject* AddWaiterTemplate(Runtime::Engine& e, Runtime::Transform* poolParent,
                                       const std::string& name = "Waiter") {
    // Meant to be called from desc.fillPool, which Build runs before it makes the controller, so
    // the templates are already under the pool parent by then.
    GameObject* go = e.CreateGameObject(name, poolParent);
    go->AddComponent<Brovana::PathFollower>();
    go->AddComponent<Brovana::Entities::EntityPuppet>();
    e.CreateGameObject("Agent", go->transform())->AddComponent<Runtime::NavMeshAgent>();
    e.CreateGameObject("Ragdoll", go->transform())->AddComponent<Runtime::RagdollPuppet>();
    return go;
  }

  // The log capture outlives the engine, whose shutdown still writes lines.
  Runtime::ScopedLogCapture log;
  // Members are destroyed in reverse order, so the data directory also outlives the engine and is
  // still there while the engine shuts down.
  TempDataDir data;
  Runtime::Engine engine;
  SceneDesc desc;
  std::shared_ptr<Brovana::Configs::ConfigMain> configMain;
  std::shared_ptr<Brovana::Configs::GameSettings> settings;
  std::shared_ptr<Brovana::States::StateMoving> movingTemplate;
  // One list shared by both recorders, which keeps their calls in a common order.
  Runtime::Services::CallJournal journal;
  std::shared_ptr<Runtime::Services::RecordingAnalytics> analytics;
  std::shared_ptr<Runtime::Services::RecordingSocialSdk> social;

  // Scene objects of the current load.
  std::vector<GameObject*> tutorialLevels, ordinaryLevels;
  // Null when desc.tutorials is negative, so a test has to check it before use.
  GameObject* tutorialParent = nullptr;
  GameObject* levelsParent = nullptr;
  GameObject* screenLoading = nullptr;
  GameObject* screenRestart = nullptr;
  GameObject* screenComplete = nullptr;
  GameObject* screenTutorial = nullptr;
  GameObject* panelHoldToMove = nullptr;
  Runtime::Text* textLevel = nullptr;
  Brovana::Controllers::DrawingController* drawing = nullptr;
  Brovana::Controllers::MoveController* move = nullptr;

 private:
  void Build(Runtime::Engine& e) {
    // Build runs again on a second Load, and the lists would otherwise still hold the objects of
    // the scene before.
    tutorialLevels.clear();
    ordinaryLevels.clear();
    // Components are added first and given their references afterwards, so the scene is put
    // together as a whole between BeginBuild and EndBuild.
    e.BeginBuild();
    std::vector<GameObject*> roots;
    // Records top-level objects in the order they are made, and EndBuild receives them in that
    // order. The order matters: SceneStarter with the configuration comes before the controller,
    // and the controller before Drawing.
    auto root = [&](const char* name) {
      GameObject* go = e.CreateGameObject(name);
      roots.push_back(go);
      return go;
    };

    auto* starter = root("SceneStarter")->AddComponent<Zentrik::Common::SceneStarter>();
    // A test sets either pointer to null to load a scene without that configuration.
    if (configMain) starter->Tools.push_back(configMain);
    if (settings) starter->Tools.push_back(settings);

    GameObject* ui = root("UI");
    // Only ScreenMain and HoldToMove start active. A test that later finds the loading, restart or
    // complete screen shown therefore knows that the game showed it.
    auto screen = [&](const char* name, bool active) {
      GameObject* go = e.CreateGameObject(name, ui->transform());
      go->SetActive(active);
      return go;
    };
    screenLoading = screen("ScreenLoading", false);
    GameObject* screenMain = screen("ScreenMain", true);
    screenRestart = screen("ScreenRestart", false);
    screenComplete = screen("ScreenComplete", false);
    screenTutorial = screen("ScreenTutorial", false);
    textLevel = e.CreateGameObject("TextLevel", ui->transform())->AddComponent<Runtime::Text>();
    GameObject* moveObject = screen("HoldToMove", true);
    move = moveObject->AddComponent<Brovana::Controllers::MoveController>();
    panelHoldToMove = e.CreateGameObject("Panel", moveObject->transform());
    move->PanelHoldToMove = panelHoldToMove;

    GameObject* levels = root("Levels");
    // Runs on across both lists: with three tutorials they get 0 to 2 and the first ordinary level
    // gets 3. Without tutorials the first ordinary level gets 0.
    int index = 0;
    if (desc.tutorials >= 0) {
      tutorialParent = e.CreateGameObject("Tutorials", levels->transform());
      for (int i = 0; i < desc.tutorials; ++i) {
        GameObject* level =
            e.CreateGameObject("Tutorial" + std::to_string(i), tutorialParent->transform());
        tutorialLevels.push_back(level);
        if (desc.fillLevel) desc.fillLevel(e, level, index);
        ++index;
      }
    } else {
      // Drops the pointer left by an earlier load that did have tutorials.
      tutorialParent = nullptr;
    }
    levelsParent = e.CreateGameObject("Ordinary", levels->transform());
    for (int i = 0; i < desc.ordinary; ++i) {
      GameObject* level =
          e.CreateGameObject("Level" + std::to_string(i), levelsParent->transform());
      ordinaryLevels.push_back(level);
      if (desc.fillLevel) desc.fillLevel(e, level, index);
      ++index;
    }

    GameObject* poolParent = root("Pool");
    if (desc.fillPool) desc.fillPool(e, poolParent->transform());

    auto* controller = root("GameController")->AddComponent<GameController>();
    controller->ScreenLoading = screenLoading;
    controller->ScreenMain = screenMain;
    controller->ScreenRestart = screenRestart;
    controller->ScreenComplete = screenComplete;
    controller->ScreenTutorial = screenTutorial;
    controller->TextLevel = textLevel;
    if (tutorialParent) controller->ParentTutorialLevels = tutorialParent->transform();
    controller->ParentLevels = levelsParent->transform();
    controller->MoveController = move;
    controller->PoolWaiters.PoolParent = poolParent->transform();
    controller->StatePreparing = std::make_shared<Brovana::States::StatePreparing>();
    controller->StateDrawing = std::make_shared<Brovana::States::StateDrawing>();
    // The test keeps a pointer to this same object, so values it sets before Load reach the
    // controller, which then works on a clone.
    controller->StateMoving = movingTemplate;

    // After the controller, so that it is created once the session record is registered.
    drawing = root("Drawing")->AddComponent<Brovana::Controllers::DrawingController>();
    controller->DrawingController = drawing;
    // All references are set by now, so the callback can also replace any of them on the
    // controller.
    if (desc.extra) desc.extra(e, controller);
    e.EndBuild(roots);
  }
};

}  // namespace FlowTest
