#pragma once
// Everything a process needs before it can run the game scene: every type of every module known
// by name, the engine's systems, the game scene as build index 0 and the analytics SDKs.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_loader.h"
#include "platform/navigation/navigation.h"
#include "platform/services/analytics.h"

namespace Brovana {

// Registers the component, asset and state types of the runtime, the library and the game with
// the type registry, so that data files can name them. Safe to call more than once.
void RegisterAllTypes();

// The navigation mesh settings of the game's rooms: a waiter's centre keeps this far from
// furniture and floor edges, so that a carrying arm does not reach into what it walks past.
// Level validation builds with the same settings.
Runtime::Navigation::NavMeshSettings GameNavMeshSettings();

// Layers of the game's physics set-up.
inline constexpr int kWaiterLayer = 8;   // ragdoll limbs
inline constexpr int kCarriedLayer = 9;  // the tray and its items while carried
inline constexpr int kThrownLayer = 11;  // what a fall throws: never meets standing waiters
inline constexpr int kFallenLayer = 12;  // a fallen waiter's limbs: meet all that layer 8 does,
                                         // and what falls throw

struct GameServices {
  // None: the defaults (event logs in the data directory).
  std::shared_ptr<Runtime::Services::IAnalyticsSdk> analytics;
  std::shared_ptr<Runtime::Services::ISocialSdk> social;
};

// Sets up one engine for the game: types, systems (physics, tweens, navigation), the asset
// database and scene builder that the scene list uses, the game scene as build index 0 and the
// SDKs. Keep it alive as long as the engine runs scenes. The SDKs stay set for the process
// until another GameSetup sets its own.
class GameSetup {
 public:
  static constexpr const char* kGameScene = "scenes/game.json";

  // `scene` is the game scene's name in the asset database (a tool may add its own version of
  // the scene there before loading it).
  GameSetup(Runtime::Engine& engine, std::filesystem::path assetsRoot, GameServices services = {},
            std::string scene = kGameScene);
  GameSetup(const GameSetup&) = delete;
  GameSetup& operator=(const GameSetup&) = delete;

  Runtime::Engine& engine() { return engine_; }
  Runtime::AssetDatabase& assets() { return *assets_; }
  Runtime::SceneBuilder& builder() { return *builder_; }

  // Loads the game scene now (start-up and tests); a bad data file throws DataError and leaves
  // nothing behind.
  void LoadGame();
  // Builds another scene file as the game scene from now on (a shared level's scene).
  void UseGameScene(std::string rel) { scene_ = std::move(rel); }

 private:
  Runtime::Engine& engine_;
  std::unique_ptr<Runtime::AssetDatabase> assets_;
  std::unique_ptr<Runtime::SceneBuilder> builder_;
  std::string scene_;
};

}  // namespace Brovana
