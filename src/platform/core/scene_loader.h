#pragma once
// Data files: scenes, prefabs (levels are prefabs) and configuration assets, all JSON.
//
// Object:   {"name", "id", "active", "tag", "layer", "position", "rotation", "scale",
//            "components": [{"type", "enabled", "fields": {...}}], "children": [objects],
//            "prefab": "prefabs/x.json", "overrides": [{"path", "active", "components"}]}
//   An object with "prefab" starts as a copy of that file's root object; its own "name",
//   placement, "active", "tag", "layer" replace the prefab's, its "components" entries are merged
//   into the prefab root's components of the same type (fields given later win) or added, its
//   "children" are appended, and each override applies to the descendant at "path" (child names
//   joined by "/").
// Scene:    {"name": "...", "objects": [objects]}
// Asset:    {"type": "Dotted.Type", "name": "...", "fields": {...}}
// References in fields: {"ref": "id"} or {"ref": "id/Child/Grandchild"} to an object (or the
//   component of the slot's type on it; "component": "Type" picks one explicitly), resolved among
//   the ids of the same file; {"asset": "folder/file.json"} to a configuration asset, resolved
//   inside the asset root only.
// Every problem is a DataError naming the file, the JSON pointer and what is wrong.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/core/json_io.h"

namespace Runtime {

class AssetDatabase {
 public:
  explicit AssetDatabase(std::filesystem::path root);
  const std::filesystem::path& root() const { return root_; }

  // The file inside the asset root; DataError for absolute paths, "..", or escapes by link.
  std::filesystem::path Resolve(const std::string& rel, const std::string& fromFile,
                                const std::string& pointer) const;
  // Parsed JSON of an asset file (cached).
  const nlohmann::json& Json(const std::string& rel, const std::string& fromFile,
                             const std::string& pointer);
  // Reads a file named on the command line (it may lie outside the asset root; what it refers
  // to may not). Returns the name to build it by.
  std::string AddExternalFile(const std::filesystem::path& path);
  // The same for a file's text already in memory (the fuzz target), under `name`.
  std::string AddExternalText(const std::string& name, std::string_view text);
  // Makes a document built in memory available under `name` (a scene assembled by a tool);
  // references inside it resolve like those of an asset file.
  std::string AddDocument(const std::string& name, nlohmann::json document);
  // A configuration asset (loaded once per database and shared; users clone it).
  std::shared_ptr<Object> Asset(const std::string& rel, const std::string& fromFile,
                                const std::string& pointer);

 private:
  std::filesystem::path root_;
  std::map<std::string, nlohmann::json> json_;
  std::map<std::string, std::shared_ptr<Object>> assets_;
  std::vector<std::string> loading_;  // cycle guard
};

class SceneBuilder {
 public:
  // Objects one BuildScene or BuildPrefab may make: prefabs that include each other several
  // times over grow exponentially, and a few small files could otherwise exhaust memory.
  static constexpr int kDefaultObjectLimit = 100000;
  // The limit for builders made from now on (a setting of the process; 0 or less: the default).
  static void SetDefaultObjectLimit(int limit);
  static int DefaultObjectLimit();

  SceneBuilder(Engine& engine, AssetDatabase& assets) : engine_(engine), assets_(assets) {}

  // Builds the scene file's objects and runs their creation steps. Returns the roots.
  std::vector<GameObject*> BuildScene(const std::string& rel);
  // Builds one prefab (or level) file under `parent` without running lifecycle moments when
  // `activate` is false (validation).
  GameObject* BuildPrefab(const std::string& rel, Transform* parent, bool activate = true);

  // The scene's display name from its file.
  std::string SceneName(const std::string& rel);

 private:
  struct Scope {
    std::map<std::string, GameObject*> ids;
  };
  struct PendingFields {
    Component* component;
    const nlohmann::json* fields;
    std::shared_ptr<Scope> scope;
    std::string file;
    std::string pointer;
  };
  GameObject* BuildObject(const nlohmann::json& j, const std::string& file,
                          const std::string& pointer, Transform* parent,
                          const std::shared_ptr<Scope>& scope, int depth);
  void ApplyComponents(GameObject* go, const nlohmann::json& list, const std::string& file,
                       const std::string& pointer, const std::shared_ptr<Scope>& scope);
  void ApplyObjectProps(GameObject* go, const nlohmann::json& j, const std::string& file,
                        const std::string& pointer);
  std::shared_ptr<Object> ResolveRef(const nlohmann::json& j, ObjectSlot& slot, ReadContext& ctx,
                                     const Scope& scope);
  void ReadAllPending();

  void CountObject(const std::string& file, const std::string& pointer);

  Engine& engine_;
  AssetDatabase& assets_;
  std::vector<PendingFields> pending_;
  int objectLimit_ = DefaultObjectLimit();
  int built_ = 0;
  std::vector<std::string> chain_;  // prefab files being expanded, outermost first
};

// Reads a JSON file with a clear error for missing files and syntax errors.
nlohmann::json ReadJsonFile(const std::filesystem::path& path, const std::string& displayName);

}  // namespace Runtime
