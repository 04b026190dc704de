#pragma once
// The game scene that plays one level on its own: a shared code's level, or the editor's level
// under test play. Tutorials go, the ordinary levels become that one level, and the banner of
// the first level tells the whole rule (the tutorial's words are for its one table).

#include <string>

#include <nlohmann/json.hpp>

namespace Brovana::Share {

inline constexpr const char* kOwnLevelBanner =
    "Draw each waiter's route past every table of its colour";

// `scene` is the game scene's JSON; `levelKey` the asset key of the level's prefab.
nlohmann::json SceneWithOnlyLevel(nlohmann::json scene, const std::string& levelKey);

}  // namespace Brovana::Share
