/*
 * Edits its own copy of the scene's JSON and returns it. SceneWithOnlyLevel replaces the child
 * lists of the "tutorials" and "levels" nodes under "Levels", then RewordTutorialBanner searches
 * the whole object tree for the banner and rewrites its title. A scene without an "objects" list
 * comes back unchanged.
 */
#include "game/share/shared_scene.h"

namespace Brovana::Share {

namespace {

// The first-level banner speaks of one waiter and one table; a level of its own may have more.
void RewordTutorialBanner(nlohmann::json& object) {
  if (object.is_array()) {
    for (auto& item : object) RewordTutorialBanner(item);
    return;
  }
  // Scalars leave here, because value() throws on anything but an object.
  if (!object.is_object()) return;
  if (object.value("id", "") == "screenTutorial" && object.contains("children") &&
      object["children"].is_array()) {
    for (auto& child : object["children"]) {
      if (!child.is_object() || child.value("name", "") != "Title") continue;
      if (!child.contains("components") || !child["components"].is_array()) continue;
      for (auto& component : child["components"])
        if (component.is_object() && component.value("type", "") == "Runtime.Text" &&
            component.contains("fields") && component["fields"].is_object())
          component["fields"]["Text"] = kOwnLevelBanner;
    }
    return;
  }
  if (object.contains("children")) RewordTutorialBanner(object["children"]);
}

}  // namespace

nlohmann::json SceneWithOnlyLevel(nlohmann::json scene, const std::string& levelKey) {
  if (!scene.contains("objects") || !scene["objects"].is_array()) return scene;
  for (auto& object : scene["objects"]) {
    if (!object.is_object() || object.value("name", "") != "Levels") continue;
    if (!object.contains("children") || !object["children"].is_array()) continue;
    for (auto& list : object["children"]) {
      if (!list.is_object()) continue;
      if (list.value("id", "") == "tutorials") list["children"] = nlohmann::json::array();
      // The outer braces are the list, the inner ones its single object, which starts inactive.
      if (list.value("id", "") == "levels")
        list["children"] = nlohmann::json::array({{{"prefab", levelKey}, {"active", false}}});
    }
  }
  RewordTutorialBanner(scene["objects"]);
  return scene;
}

}  // namespace Brovana::Share
