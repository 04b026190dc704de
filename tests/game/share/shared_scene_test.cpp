// The one-level game scene of a shared code and of the editor's test play, made from the real
// game scene: no tutorials, the level alone in the loop, and a banner that fits any level.

#include <gtest/gtest.h>

#include <fstream>

#include "game/share/shared_scene.h"

namespace {

const nlohmann::json* Find(const nlohmann::json& j, const std::string& key,
                           const std::string& value) {
  if (j.is_object() && j.value(key, "") == value) return &j;
  if (j.is_object() || j.is_array())
    for (const auto& item : j)
      if (const nlohmann::json* found = Find(item, key, value)) return found;
  return nullptr;
}

TEST(SharedScene, TheLevelPlaysAloneUnderABannerForAnyLevel) {
  std::ifstream in(std::string(BROVANA_ASSETS_DIR) + "/scenes/game.json");
  const nlohmann::json game = nlohmann::json::parse(in);
  const nlohmann::json scene = Brovana::Share::SceneWithOnlyLevel(game, "shared/level.json");

  const nlohmann::json* tutorials = Find(scene, "id", "tutorials");
  const nlohmann::json* levels = Find(scene, "id", "levels");
  ASSERT_TRUE(tutorials && levels);
  EXPECT_TRUE((*tutorials)["children"].empty());
  ASSERT_EQ((*levels)["children"].size(), 1u);
  EXPECT_EQ((*levels)["children"][0]["prefab"], "shared/level.json");

  const nlohmann::json* banner = Find(scene, "id", "screenTutorial");
  ASSERT_TRUE(banner);
  const nlohmann::json* text = Find(*banner, "type", "Runtime.Text");
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["fields"]["Text"], Brovana::Share::kOwnLevelBanner);
  // Everything else is the game's scene as it is.
  EXPECT_EQ(scene["objects"].size(), game["objects"].size());
  EXPECT_EQ(Brovana::Share::SceneWithOnlyLevel({{"name", "x"}}, "k"),
            (nlohmann::json{{"name", "x"}}));
}

}  // namespace
