#pragma once
// The game scene that plays one level on its own: a shared code's level, or the editor's level
// under test play. Tutorials go and the ordinary levels become that one level.

#include <string>

#include <nlohmann/json.hpp>

namespace Brovana::Share {

// `scene` is the game scene's JSON; `levelKey` the asset key of the level's prefab.
nlohmann::json SceneWithOnlyLevel(nlohmann::json scene, const std::string& levelKey);

}  // namespace Brovana::Share
