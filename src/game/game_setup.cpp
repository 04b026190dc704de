/*
 * Prepares an engine to run the game: registers types, adds the systems, hands over the analytics
 * SDKs and registers the scene that LoadGame loads. The scene is built by a callback, through the
 * builder and asset database owned here.
 */
#include "game/game_setup.h"

#include <stdexcept>

#include "drawing/entity_types.h"
#include "framework/common/framework_types.h"
#include "framework/stock_types.h"
#include "game/controllers/analytics.h"
#include "game/controllers/game_flow_types.h"
#include "game/replay/attempt_log.h"
#include "platform/components/components.h"
#include "platform/components/navigation_components.h"
#include "platform/components/physics_components.h"
#include "platform/core/ui_elements.h"
#include "platform/tween/tween.h"
#include "presentation/presentation_types.h"
#include "sdk/sdk_types.h"

namespace Brovana {

void RegisterAllTypes() {
  Runtime::RegisterUiElementTypes();
  Runtime::RegisterComponentTypes();
  Zentrik::RegisterFrameworkTypes();
  Zentrik::RegisterStockTypes();
  RegisterGameFlowTypes();
  RegisterEntityTypes();
  RegisterSdkTypes();
  RegisterPresentationTypes();
}

Runtime::Navigation::NavMeshSettings GameNavMeshSettings() {
  Runtime::Navigation::NavMeshSettings s;
  // Half a shoulder width plus the carrying forearm's reach ahead, with a little to spare.
  s.agentRadius = 0.4f;
  // The 0.4 radius spans four cells of this size.
  s.cellSize = 0.1f;
  return s;
}

// The builder is given the asset database, so assets_ has to be constructed first; members
// initialise in their declared order.
GameSetup::GameSetup(Runtime::Engine& engine, std::filesystem::path assetsRoot,
                     GameServices services, std::string scene)
    : engine_(engine),
      assets_(std::make_unique<Runtime::AssetDatabase>(std::move(assetsRoot))),
      builder_(std::make_unique<Runtime::SceneBuilder>(engine, *assets_)),
      scene_(std::move(scene)) {
  RegisterAllTypes();
  // Systems run in the order added: physics steps first, then tweens and agents each frame.
  Runtime::PhysicsSystem::Of(engine);
  if (!engine.GetSystem<Runtime::Tweening::TweenSystem>())
    engine.AddSystem(std::make_shared<Runtime::Tweening::TweenSystem>());
  Runtime::NavigationSystem::Of(engine).settings = GameNavMeshSettings();
  Controllers::Analytics::SetSdks(std::move(services.analytics), std::move(services.social));

  // LoadGame loads index 0, so a scene registered earlier would be loaded in its place.
  if (engine.SceneCount() != 0)
    throw std::logic_error("GameSetup: the game scene must be the engine's first scene");
  // A tool's version of the scene keeps the game scene's name.
  std::string name = builder_->SceneName(kGameScene);
  Replay::AttemptLog::Of(engine);
  // Reads scene_ at build time, so UseGameScene takes effect at the next load. BeforeBuild has to
  // come first: it saves or, for a replay, restores the random state and time that the scene then
  // starts from.
  engine.RegisterScene({name, 0, [this](Runtime::Engine& e) {
                          Replay::AttemptLog::Of(e).BeforeBuild();
                          builder_->BuildScene(scene_);
                        }});
}

void GameSetup::LoadGame() { engine_.LoadScene(0); }

}  // namespace Brovana
