#pragma once
// A small level built in code: a camera looking straight down at the floor, a colour table
// with a blue and a red colour, the list of active path creators, and helpers that build path
// creators with their start markers, tables and lines.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drawing/active_path_creators.h"
#include "drawing/config_color.h"
#include "drawing/drawing_controller.h"
#include "drawing/entity_path_creator.h"
#include "drawing/entity_types.h"
#include "framework/common/tool_box.h"
#include "platform/components/components.h"
#include "platform/core/log.h"
#include "platform/core/ui_elements.h"

namespace EntityTest {

using Brovana::Configs::ColorType;
using Brovana::Entities::EndPointState;
using Brovana::Entities::EntityEndPoint;
using Brovana::Entities::EntityPathCreator;
using Runtime::GameObject;
using Runtime::Vector2;
using Runtime::Vector3;

struct CreatorDesc {
  Vector3 start{};
  std::vector<Vector3> tables;
  int slots = 100;
  ColorType color = ColorType::BLUE;
  bool useDefaultPath = false;
};

class EntityScene : public ::testing::Test {
 protected:
  void SetUp() override {
    Brovana::RegisterEntityTypes();
    Zentrik::Common::ToolBox::Clear();
    settings = std::make_shared<Brovana::Configs::PathColorTable>();
    settings->PathColors.push_back(MakeColor(ColorType::BLUE, {0, 0, 1, 1}, {0.2f, 0.3f, 0.9f, 1}));
    settings->PathColors.push_back(MakeColor(ColorType::RED, {1, 0, 0, 1}, {0.9f, 0.3f, 0.2f, 1}));
    Zentrik::Common::ToolBox::Add(settings);
    session = std::make_shared<Brovana::Entities::ActivePathCreators>();
    Zentrik::Common::ToolBox::Add(session);

    GameObject* cam = engine.CreateGameObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetPosition({0, 12, 0});
    cam->transform()->SetEulerAngles({90, 0, 0});  // looking straight down, +z up the screen
    camera = cam->AddComponent<Runtime::Camera>();
  }
  void TearDown() override { Zentrik::Common::ToolBox::Clear(); }

  static Brovana::Configs::ConfigColor MakeColor(ColorType type, Runtime::Color material,
                                                 Runtime::Color fx) {
    Brovana::Configs::ConfigColor c;
    c.Type = type;
    c.MaterialColor = std::make_shared<Runtime::MaterialAsset>();
    c.MaterialColor->Color = material;
    c.PathColor = Runtime::Render::Gradient::Solid(material);
    c.FXColor = fx;
    return c;
  }

  // One table: the end point with its three state objects, its renderers and two seats.
  GameObject* MakeTable(Runtime::Transform* parent, Vector3 position) {
    GameObject* table = engine.CreateGameObject("Table", parent);
    table->transform()->SetPosition(position);
    auto* e = table->AddComponent<EntityEndPoint>();
    e->FXWaitingForDraw = engine.CreateGameObject("FXDraw", table->transform());
    e->FXWaitingForMove = engine.CreateGameObject("FXMove", table->transform());
    e->FXComplete = engine.CreateGameObject("FXComplete", table->transform());
    e->TableRenderer = table->AddComponent<Runtime::MeshRenderer>();
    e->EmptyQuadRenderer = engine.CreateGameObject("EmptyQuad", table->transform())
                               ->AddComponent<Runtime::MeshRenderer>();
    e->FillQuadRenderer = engine.CreateGameObject("FillQuad", table->transform())
                              ->AddComponent<Runtime::MeshRenderer>();
    e->FXLoopDrawWaiting = engine.CreateGameObject("Loop", table->transform())
                               ->AddComponent<Runtime::ParticleSystem>();
    e->FXOneShootMoveWaiting = engine.CreateGameObject("OneShot", table->transform())
                                   ->AddComponent<Runtime::ParticleSystem>();
    e->Table = engine.CreateGameObject("Seats", table->transform())->transform();
    return table;
  }

  // A path creator built with lifecycle held back, then woken as one batch like a loaded level.
  EntityPathCreator* MakeCreator(const CreatorDesc& desc, bool addToSession = true) {
    engine.BeginBuild();
    GameObject* root = engine.CreateGameObject("Creator");
    auto* creator = root->AddComponent<EntityPathCreator>();
    creator->ColorType = desc.color;
    creator->UseDefaultPath = desc.useDefaultPath;
    GameObject* start = engine.CreateGameObject("Start", root->transform());
    start->transform()->SetPosition(desc.start);
    creator->StartPoint = start->transform();
    creator->StartPointRenderer = start->AddComponent<Runtime::MeshRenderer>();
    auto* line =
        engine.CreateGameObject("Line", root->transform())->AddComponent<Runtime::LineRenderer>();
    line->SetPositionCount(desc.slots);
    GameObject* tables = engine.CreateGameObject("Tables", root->transform());
    creator->EndPointsParent = tables->transform();
    for (Vector3 t : desc.tables) MakeTable(tables->transform(), t);
    extraBuild(root);
    engine.EndBuild({root});
    if (addToSession) session->PathCreators.emplace_back(creator);
    return creator;
  }

  // The drawing controller on a full-screen element that receives the drags.
  Brovana::Controllers::DrawingController* MakeController() {
    GameObject* go = engine.CreateGameObject("Drawing");
    go->AddComponent<Runtime::UIElement>();
    return go->AddComponent<Brovana::Controllers::DrawingController>();
  }

  Vector2 Screen(Vector3 world) const {
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
  }

  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  std::shared_ptr<Brovana::Configs::PathColorTable> settings;
  std::shared_ptr<Brovana::Entities::ActivePathCreators> session;
  Runtime::Camera* camera = nullptr;
  // Lets a test add objects to a creator before it wakes (a Bezier path, say).
  std::function<void(GameObject*)> extraBuild = [](GameObject*) {};
};

}  // namespace EntityTest
