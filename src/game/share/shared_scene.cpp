#include "game/share/shared_scene.h"

namespace Brovana::Share {

nlohmann::json SceneWithOnlyLevel(nlohmann::json scene, const std::string& levelKey) {
  if (!scene.contains("objects") || !scene["objects"].is_array()) return scene;
  for (auto& object : scene["objects"]) {
    if (!object.is_object() || object.value("name", "") != "Levels") continue;
    if (!object.contains("children") || !object["children"].is_array()) continue;
    for (auto& list : object["children"]) {
      if (!list.is_object()) continue;
      if (list.value("id", "") == "tutorials") list["children"] = nlohmann::json::array();
      if (list.value("id", "") == "levels")
        list["children"] = nlohmann::json::array({{{"prefab", levelKey}, {"active", false}}});
    }
  }
  return scene;
}

}  // namespace Brovana::Share
