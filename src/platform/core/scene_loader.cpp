/*
 * Turns JSON documents into configuration assets, scenes and prefab instances, and reports bad
 * data as a DataError with the file and the position inside it. AssetDatabase caches parsed
 * documents and finished assets by their path string. SceneBuilder works in two passes over that
 * cache: BuildObject creates the object tree, registers ids and queues each component's fields,
 * then ReadAllPending fills the fields in, when every id is known. Both passes run between
 * BeginBuild and EndBuild on the engine, and a failure in either destroys what the build had
 * created.
 */
#include "platform/core/scene_loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/config_asset.h"
#include "platform/core/json_parse.h"
#include "platform/io/files.h"

namespace Runtime {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Takes the component by reference: typeid of a dereferenced smart pointer is an evaluated call.
bool HasType(const Component& c, std::type_index index) {
  // This is an exact match on the dynamic type: a component of a derived class does not match an
  // entry that names its base.
  return std::type_index(typeid(c)) == index;
}

// 16 MiB, the size limit ReadJsonFile hands to the file reader.
constexpr std::size_t kMaxDataFile = 16u << 20;
// Counts both child levels and prefab inclusions, so it also ends the recursion of a prefab that
// includes itself. Depth 64 is still accepted, 65 is refused.
constexpr int kMaxDepth = 64;
// What the file systems we run on allow; longer references are refused before the system is
// asked.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4000;

// Extends a position inside a document by one step: "/objects" and index 2 give "/objects/2". The
// document itself is the empty string.
std::string Ptr(const std::string& base, const std::string& key) { return base + "/" + key; }
std::string Ptr(const std::string& base, std::size_t i) { return base + "/" + std::to_string(i); }

// Refuses misspelt keys instead of ignoring them. Callers check that j is an object first, because
// key() on an iterator throws for other JSON values.
void RequireKeys(const json& j, std::initializer_list<const char*> allowed, const std::string& file,
                 const std::string& pointer) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return it.key() == a; }))
      throw DataError(file, Ptr(pointer, it.key()), "unknown key \"" + it.key() + "\"");
  }
}

// The result points into j, so it lasts only as long as that document. A member that is present
// with the value null is returned, not treated as absent, and then fails the caller's type check.
const json* Member(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// An optional member that is absent gives an empty string, so callers cannot tell it from one
// written as "". A member of the wrong type is an error even when it is optional.
std::string StringMember(const json& j, const char* key, const std::string& file,
                         const std::string& pointer, bool required) {
  const json* m = Member(j, key);
  if (!m) {
    if (required) throw DataError(file, pointer, std::string("missing \"") + key + "\"");
    return {};
  }
  if (!m->is_string())
    throw DataError(file, Ptr(pointer, key), "expected a string, got " + JsonTypeName(*m));
  return m->get<std::string>();
}

// Runs the object's own checks after its fields were read. Only the first problem is reported,
// since the error ends the load.
void ThrowFieldProblems(const Object& obj, const std::string& file, const std::string& pointer) {
  std::vector<Object::FieldProblem> problems;
  obj.CheckFields(problems);
  if (!problems.empty())
    throw DataError(file, pointer + "/" + problems.front().field, problems.front().problem);
}

// A number for a single-precision value; larger ones would become infinity.
float Single(const std::string& file, const std::string& pointer, const json& n) {
  const double v = n.get<double>();
  // Written as a negated <= so that NaN, which fails every comparison, is refused along with
  // values too large for a float, such as 1e39.
  if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())))
    throw DataError(file, pointer, "number " + n.dump() + " is out of range");
  return static_cast<float>(v);
}

// Returns def when the member is absent. Callers pass the current value as def, which makes a
// missing member mean "unchanged".
Vector3 VecMember(const json& j, const char* key, const std::string& file,
                  const std::string& pointer, Vector3 def) {
  const json* m = Member(j, key);
  if (!m) return def;
  if (!m->is_array() || m->size() != 3 ||
      !std::all_of(m->begin(), m->end(), [](const json& e) { return e.is_number(); }))
    throw DataError(file, Ptr(pointer, key),
                    "expected an array of 3 numbers, got " + JsonTypeName(*m));
  return {Single(file, Ptr(Ptr(pointer, key), 0), (*m)[0]),
          Single(file, Ptr(Ptr(pointer, key), 1), (*m)[1]),
          Single(file, Ptr(Ptr(pointer, key), 2), (*m)[2])};
}

}  // namespace

// Errors carry displayName rather than the path on disk, so they show the file the way the data
// refers to it. A failed read, a missing file and a parse error all reach the caller as
// exceptions; there is no empty result.
json ReadJsonFile(const fs::path& path, const std::string& displayName) {
  std::optional<std::string> text;
  try {
    text = IO::ReadFile(path, kMaxDataFile);
  } catch (const std::exception& e) {
    throw DataError(displayName, "", std::string("cannot read the file: ") + e.what());
  }
  if (!text) throw DataError(displayName, "", "file not found");
  return ParseDataText(*text, displayName);
}

// ---------------------------------------------------------------- assets

AssetDatabase::AssetDatabase(fs::path root) {
  // Resolve compares canonical paths as text, so the root has to be in the same form. The weak
  // variant accepts a root whose last parts do not exist yet; if it fails, the root is kept as
  // given.
  std::error_code ec;
  root_ = fs::weakly_canonical(root, ec);
  if (ec) root_ = root;
}

// Checks the text of the path first and then where it leads on disk, and returns the joined path
// under the root. The file need not exist; Json checks that afterwards.
fs::path AssetDatabase::Resolve(const std::string& rel, const std::string& fromFile,
                                const std::string& pointer) const {
  fs::path p(rel);
  if (rel.empty()) throw DataError(fromFile, pointer, "empty asset path");
  if (p.is_absolute())
    throw DataError(fromFile, pointer,
                    "asset path \"" + rel + "\" must be relative to the asset folder");
  // Refusing ".." by its text also covers paths that would come back into the folder, such as
  // "a/../b.json".
  for (const auto& part : p) {
    if (part == "..")
      throw DataError(fromFile, pointer, "asset path \"" + rel + "\" leaves the asset folder");
    if (part.native().size() > kMaxNameBytes)
      throw DataError(fromFile, pointer,
                      "asset path \"" + rel.substr(0, 40) + "...\" has a name longer than " +
                          std::to_string(kMaxNameBytes) + " bytes");
  }
  if (rel.size() > kMaxPathBytes)
    throw DataError(fromFile, pointer,
                    "asset path \"" + rel.substr(0, 40) + "...\" is longer than " +
                        std::to_string(kMaxPathBytes) + " bytes");
  fs::path full = root_ / p;
  std::error_code ec;
  // Follows symbolic links, which the check of the text above cannot see.
  fs::path canon = fs::weakly_canonical(full, ec);
  if (!ec) {
    auto r = root_.string();
    auto c = canon.string();
    // The prefix must end at a separator: with the root /data/assets, the path
    // /data/assets2/x.json shares all its characters but is still outside.
    if (c.compare(0, r.size(), r) != 0 || (c.size() > r.size() && c[r.size()] != '/'))
      throw DataError(fromFile, pointer, "asset path \"" + rel + "\" leaves the asset folder");
  }
  return full;
}

// fromFile and pointer name the place that made the reference and are used when the file cannot be
// found; errors inside the document are reported under rel.
const json& AssetDatabase::Json(const std::string& rel, const std::string& fromFile,
                                const std::string& pointer) {
  // A cached document is returned before any path check. That is how documents added under an
  // absolute path or a made-up name are found, although Resolve might refuse those keys.
  auto it = json_.find(rel);
  if (it != json_.end()) return it->second;
  fs::path full = Resolve(rel, fromFile, pointer);
  std::error_code ec;
  if (!fs::exists(full, ec))
    throw DataError(fromFile, pointer,
                    "referenced file \"" + rel + "\" " +
                        (ec ? "cannot be looked up: " + ec.message() : "does not exist"));
  return json_.emplace(rel, ReadJsonFile(full, rel)).first->second;
}

// The returned key is what callers pass on as rel. A file that is already cached under it is not
// read again.
std::string AssetDatabase::AddExternalFile(const fs::path& path) {
  std::string key = path.string();
  if (!json_.count(key)) json_.emplace(key, ReadJsonFile(path, key));
  return key;
}

// Unlike AddExternalFile, this replaces a document of the same name. The text is parsed before the
// cache is touched, so a parse error leaves the earlier document in place.
std::string AssetDatabase::AddExternalText(const std::string& name, std::string_view text) {
  json_.insert_or_assign(name, ParseDataText(text, name));
  return name;
}

std::string AssetDatabase::AddDocument(const std::string& name, json document) {
  json_.insert_or_assign(name, std::move(document));
  return name;
}

// References with the same path string share one object. It enters the cache only after its fields
// were read and checked, so a failed load leaves no half-filled asset for later callers.
std::shared_ptr<Object> AssetDatabase::Asset(const std::string& rel, const std::string& fromFile,
                                             const std::string& pointer) {
  auto it = assets_.find(rel);
  if (it != assets_.end()) return it->second;
  // loading_ is the stack of assets whose fields are being read. If a refers to b and b back to a,
  // the second request for a finds it here; without this the two would recurse without end.
  if (std::find(loading_.begin(), loading_.end(), rel) != loading_.end())
    throw DataError(fromFile, pointer, "asset \"" + rel + "\" refers to itself");
  const json& j = Json(rel, fromFile, pointer);
  if (!j.is_object()) throw DataError(rel, "", "expected an asset object, got " + JsonTypeName(j));
  RequireKeys(j, {"type", "name", "fields"}, rel, "");
  std::string typeName = StringMember(j, "type", rel, "", true);
  const TypeInfo* type = TypeRegistry::Find(typeName);
  if (!type) throw DataError(rel, "/type", "unknown asset type \"" + typeName + "\"");
  if (!type->factory) throw DataError(rel, "/type", "type \"" + typeName + "\" cannot be created");
  auto obj = type->factory();
  if (!dynamic_cast<ConfigAsset*>(obj.get()))
    throw DataError(rel, "/type", "type \"" + typeName + "\" is not a configuration asset");
  std::string name = StringMember(j, "name", rel, "", false);
  // Without a name the asset takes its file name without the extension: "enemies/wolf.json"
  // becomes "wolf".
  obj->SetName(name.empty() ? fs::path(rel).stem().string() : name);
  loading_.push_back(rel);
  try {
    if (const json* f = Member(j, "fields")) {
      ReadContext ctx;
      ctx.file = rel;
      ctx.pointer = "/fields";
      // Called for each object reference among the fields. Assets have no scene around them, so a
      // "ref" to an object id is refused here; a nested asset is loaded at once through the same
      // cache.
      ctx.resolve = [this, rel](const json& ref, ObjectSlot&,
                                ReadContext& c) -> std::shared_ptr<Object> {
        if (ref.is_object() && ref.contains("asset") && ref.size() == 1 && ref["asset"].is_string())
          return Asset(ref["asset"].get<std::string>(), c.file, c.pointer);
        c.Fail(c.pointer, "an asset can only refer to other assets ({\"asset\": \"path\"})");
      };
      ReadFields(*obj, *f, ctx);
      ThrowFieldProblems(*obj, rel, "/fields");
    }
  } catch (...) {
    // The stack must be unwound on failure too, or a later request for this asset would be
    // reported as a cycle.
    loading_.pop_back();
    throw;
  }
  loading_.pop_back();
  assets_[rel] = obj;
  return obj;
}

// ---------------------------------------------------------------- scenes and prefabs

std::string SceneBuilder::SceneName(const std::string& rel) {
  const json& j = assets_.Json(rel, "<command line>", "");
  if (!j.is_object()) throw DataError(rel, "", "expected a scene object, got " + JsonTypeName(j));
  return StringMember(j, "name", rel, "", true);
}

namespace {
// Atomic, so the default can be set and read from different threads.
std::atomic<int> gDefaultObjectLimit{SceneBuilder::kDefaultObjectLimit};
}

void SceneBuilder::SetDefaultObjectLimit(int limit) {
  // Zero and negative values restore the built-in default instead of forbidding all objects.
  gDefaultObjectLimit = limit > 0 ? limit : kDefaultObjectLimit;
}
int SceneBuilder::DefaultObjectLimit() { return gDefaultObjectLimit; }

// Called before an object is created, so with a limit of 100 the 101st is refused and never
// exists. The message lists the open prefabs from the outside in, which shows the nesting that
// multiplied the objects.
void SceneBuilder::CountObject(const std::string& file, const std::string& pointer) {
  if (++built_ <= objectLimit_) return;
  std::string chain;
  for (const std::string& c : chain_) chain += (chain.empty() ? "" : " > ") + c;
  throw DataError(file, pointer,
                  "more than " + std::to_string(objectLimit_) + " objects in one build" +
                      (chain.empty() ? std::string() : " (through prefabs " + chain + ")"));
}

std::vector<GameObject*> SceneBuilder::BuildScene(const std::string& rel) {
  // The count and the prefab chain belong to one build. A build that threw inside a prefab leaves
  // its entries in chain_, so they are cleared here.
  built_ = 0;
  chain_.clear();
  const json& j = assets_.Json(rel, "<scene list>", "");
  if (!j.is_object()) throw DataError(rel, "", "expected a scene object, got " + JsonTypeName(j));
  RequireKeys(j, {"name", "objects"}, rel, "");
  StringMember(j, "name", rel, "", true);
  const json* objs = Member(j, "objects");
  if (!objs || !objs->is_array()) throw DataError(rel, "/objects", "expected an array of objects");
  std::vector<GameObject*> roots;
  auto scope = std::make_shared<Scope>();
  // The roots that exist before the build. The failure path compares against them to tell new
  // objects from those that must survive.
  auto before = engine_.RootObjects();
  engine_.BeginBuild();
  try {
    for (std::size_t i = 0; i < objs->size(); ++i)
      roots.push_back(BuildObject((*objs)[i], rel, Ptr("/objects", i), nullptr, scope, 0));
    // Must follow the whole loop: a field of the first object may refer to an id of the last one.
    ReadAllPending();
  } catch (...) {
    // The queued entries point to components that are about to be destroyed.
    pending_.clear();
    // Nothing half-built stays behind, including the object that was being built.
    for (GameObject* r : engine_.RootObjects())
      if (std::find(before.begin(), before.end(), r) == before.end()) engine_.DestroyImmediate(r);
    // Each BeginBuild needs its EndBuild on this path as well; the empty list passes on no roots.
    engine_.EndBuild({});
    throw;
  }
  engine_.EndBuild(roots);
  return roots;
}

// Builds one instance under parent, or as a root when parent is null. With activate false the
// engine gets an empty list at EndBuild, and the caller still receives the root.
GameObject* SceneBuilder::BuildPrefab(const std::string& rel, Transform* parent, bool activate) {
  built_ = 0;
  chain_.clear();
  auto scope = std::make_shared<Scope>();
  engine_.BeginBuild();
  GameObject* root = nullptr;
  auto roots = engine_.RootObjects();
  // New children are appended after the existing ones, so on failure everything from this index on
  // belongs to this build.
  int childCount = parent ? parent->childCount() : 0;
  try {
    // Wrapping the path in a one-member instance sends it through the same branch of BuildObject
    // as a prefab used in a scene.
    json inst = {{"prefab", rel}};
    root = BuildObject(inst, "<prefab " + rel + ">", "", parent, scope, 0);
    ReadAllPending();
  } catch (...) {
    pending_.clear();
    if (parent) {
      // Removes from the end, which leaves the children that were there before untouched.
      while (parent->childCount() > childCount)
        engine_.DestroyImmediate(parent->GetChild(parent->childCount() - 1)->gameObject());
    } else {
      for (GameObject* r : engine_.RootObjects())
        if (std::find(roots.begin(), roots.end(), r) == roots.end()) engine_.DestroyImmediate(r);
    }
    engine_.EndBuild({});
    throw;
  }
  engine_.EndBuild(activate ? std::vector<GameObject*>{root} : std::vector<GameObject*>{});
  return root;
}

// Creates the object described by j and its children, depth first. Ids go into scope and component
// fields into pending_; neither is read until the tree is complete. A prefab instance adds no
// object of its own: it builds the prefab's root and then edits it.
GameObject* SceneBuilder::BuildObject(const json& j, const std::string& file,
                                      const std::string& pointer, Transform* parent,
                                      const std::shared_ptr<Scope>& scope, int depth) {
  if (depth > kMaxDepth)
    throw DataError(file, pointer, "objects nest too deeply (or a prefab includes itself)");
  if (!j.is_object()) throw DataError(file, pointer, "expected an object, got " + JsonTypeName(j));
  RequireKeys(j,
              {"name", "id", "active", "tag", "layer", "position", "rotation", "scale",
               "components", "children", "prefab", "overrides"},
              file, pointer);
  GameObject* go = nullptr;
  std::string prefab = StringMember(j, "prefab", file, pointer, false);
  if (!prefab.empty()) {
    const json& pj = assets_.Json(prefab, file, Ptr(pointer, "prefab"));
    // The prefab's own ids form a scope of their own.
    auto inner = std::make_shared<Scope>();
    chain_.push_back(prefab);
    // The prefab's root is built straight under this parent, with errors reported against the
    // prefab's file. Its queued fields keep the inner scope, so its references see its own ids and
    // not those of the including file.
    go = BuildObject(pj, prefab, "", parent, inner, depth + 1);
    chain_.pop_back();
    // From here on the including file's values are laid over the prefab's. Their component fields
    // are queued after the prefab's own and are therefore read later.
    ApplyObjectProps(go, j, file, pointer);
    if (const json* comps = Member(j, "components"))
      ApplyComponents(go, *comps, file, Ptr(pointer, "components"), scope);
    // Each override walks child names down from the instance's root: "Body/Gun" edits Gun under
    // Body. An empty path edits the root itself, and doubled slashes are skipped.
    if (const json* ov = Member(j, "overrides")) {
      if (!ov->is_array()) throw DataError(file, Ptr(pointer, "overrides"), "expected an array");
      for (std::size_t i = 0; i < ov->size(); ++i) {
        const json& o = (*ov)[i];
        std::string op = Ptr(Ptr(pointer, "overrides"), i);
        if (!o.is_object()) throw DataError(file, op, "expected an object");
        RequireKeys(o,
                    {"path", "active", "components", "position", "rotation", "scale", "name", "tag",
                     "layer"},
                    file, op);
        std::string path = StringMember(o, "path", file, op, true);
        Transform* t = go->transform();
        std::stringstream ss(path);
        std::string part;
        while (std::getline(ss, part, '/')) {
          if (part.empty()) continue;
          t = t->Find(part);
          if (!t)
            throw DataError(file, Ptr(op, "path"),
                            "no child \"" + part + "\" on the way to \"" + path + "\"");
        }
        ApplyObjectProps(t->gameObject(), o, file, op);
        // Uses the outer scope, because references written in an override mean ids of the file
        // that contains it.
        if (const json* comps = Member(o, "components"))
          ApplyComponents(t->gameObject(), *comps, file, Ptr(op, "components"), scope);
      }
    }
  } else {
    if (Member(j, "overrides"))
      throw DataError(file, Ptr(pointer, "overrides"), "overrides need a \"prefab\"");
    // Only plain objects are counted, so an instance of a prefab with three objects adds three,
    // not four.
    CountObject(file, pointer);
    go = engine_.CreateGameObject("GameObject", parent);
    ApplyObjectProps(go, j, file, pointer);
    if (const json* comps = Member(j, "components"))
      ApplyComponents(go, *comps, file, Ptr(pointer, "components"), scope);
  }
  // For a prefab instance this id names the prefab's root in the outer file; the objects below it
  // are reached by path.
  std::string id = StringMember(j, "id", file, pointer, false);
  if (!id.empty()) {
    // ResolveRef splits a reference at the first slash to get the id, so an id with a slash could
    // never be found.
    if (id.find('/') != std::string::npos)
      throw DataError(file, Ptr(pointer, "id"), "an id may not contain \"/\"");
    if (!scope->ids.emplace(id, go).second)
      throw DataError(file, Ptr(pointer, "id"), "duplicate id \"" + id + "\"");
  }
  // On a prefab instance these children are added to the ones the prefab already has.
  if (const json* ch = Member(j, "children")) {
    if (!ch->is_array())
      throw DataError(file, Ptr(pointer, "children"), "expected an array of objects");
    for (std::size_t i = 0; i < ch->size(); ++i)
      BuildObject((*ch)[i], file, Ptr(Ptr(pointer, "children"), i), go->transform(), scope,
                  depth + 1);
  }
  return go;
}

// Serves new objects, prefab instances and overrides alike, so an absent member leaves the current
// value as it is. An empty name or tag counts as absent and cannot clear one.
void SceneBuilder::ApplyObjectProps(GameObject* go, const json& j, const std::string& file,
                                    const std::string& pointer) {
  std::string name = StringMember(j, "name", file, pointer, false);
  if (!name.empty()) go->SetName(name);
  if (const json* a = Member(j, "active")) {
    if (!a->is_boolean())
      throw DataError(file, Ptr(pointer, "active"), "expected a boolean, got " + JsonTypeName(*a));
    go->activeSelf_ = a->get<bool>();
  }
  std::string tag = StringMember(j, "tag", file, pointer, false);
  if (!tag.empty()) go->SetTag(tag);
  if (const json* l = Member(j, "layer")) {
    // Read as long long before the range check, so that a large number is not narrowed to a valid
    // layer first.
    if (!l->is_number_integer() || l->get<long long>() < 0 || l->get<long long>() > 31)
      throw DataError(file, Ptr(pointer, "layer"), "expected a layer number 0..31");
    go->SetLayer(l->get<int>());
  }
  Transform* t = go->transform();
  t->SetLocalPosition(VecMember(j, "position", file, pointer, t->localPosition()));
  if (const json* r = Member(j, "rotation")) {
    if (!r->is_array() || (r->size() != 3 && r->size() != 4) ||
        !std::all_of(r->begin(), r->end(), [](const json& e) { return e.is_number(); }))
      throw DataError(file, Ptr(pointer, "rotation"),
                      "expected Euler degrees [x, y, z] or a quaternion [x, y, z, w]");
    float q[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < r->size(); ++i)
      q[i] = Single(file, Ptr(Ptr(pointer, "rotation"), i), (*r)[i]);
    // The length decides the meaning: [0, 90, 0] is 90 degrees about y, while [0, 0, 0, 1] is a
    // quaternion with w last.
    if (r->size() == 3)
      t->SetLocalEulerAngles({q[0], q[1], q[2]});
    else
      t->SetLocalRotation({q[0], q[1], q[2], q[3]});
  }
  t->SetLocalScale(VecMember(j, "scale", file, pointer, t->localScale()));
}

// Adds or edits components at once but only queues their fields, since those may refer to objects
// that do not exist yet.
void SceneBuilder::ApplyComponents(GameObject* go, const json& list, const std::string& file,
                                   const std::string& pointer,
                                   const std::shared_ptr<Scope>& scope) {
  if (!list.is_array()) throw DataError(file, pointer, "expected an array of components");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& c = list[i];
    std::string cp = Ptr(pointer, i);
    if (!c.is_object())
      throw DataError(file, cp, "expected a component object, got " + JsonTypeName(c));
    RequireKeys(c, {"type", "enabled", "fields"}, file, cp);
    std::string typeName = StringMember(c, "type", file, cp, true);
    const TypeInfo* type = TypeRegistry::Find(typeName);
    if (!type)
      throw DataError(file, Ptr(cp, "type"), "unknown component type \"" + typeName + "\"");
    if (type->index == std::type_index(typeid(Transform)))
      throw DataError(file, Ptr(cp, "type"), "every object has its transform already");
    // An entry for a type the object already has (from its prefab) edits that component.
    Component* comp = nullptr;
    // Searches the components added by this list too, so two entries of the same type edit one
    // component rather than adding a second.
    for (const auto& existing : go->components())
      if (HasType(*existing, type->index)) comp = existing.get();
    if (!comp) {
      if (!type->factory)
        throw DataError(file, Ptr(cp, "type"), "type \"" + typeName + "\" cannot be created");
      // This object is made only to test its class and is dropped again; AddComponent creates the
      // one that stays.
      auto obj = type->factory();
      if (!dynamic_cast<Component*>(obj.get()))
        throw DataError(file, Ptr(cp, "type"), "type \"" + typeName + "\" is not a component");
      comp = go->AddComponent(*type);
    }
    if (const json* en = Member(c, "enabled")) {
      if (!en->is_boolean()) throw DataError(file, Ptr(cp, "enabled"), "expected a boolean");
      comp->enabled_ = en->get<bool>();
    }
    if (const json* f = Member(c, "fields")) {
      if (!f->is_object()) throw DataError(file, Ptr(cp, "fields"), "expected an object of fields");
      // The entry keeps a pointer into the cached document, which must stay unchanged until
      // ReadAllPending has run. The scope is shared, so a prefab's ids outlive the BuildObject
      // call that made them.
      pending_.push_back({comp, f, scope, file, Ptr(cp, "fields")});
    }
  }
}

// Finds the object for one reference. An asset comes from the database; a "ref" is an id,
// optionally followed by child names, and then a component or the object itself, depending on the
// reference and the slot.
std::shared_ptr<Object> SceneBuilder::ResolveRef(const json& j, ObjectSlot& slot, ReadContext& ctx,
                                                 const Scope& scope) {
  if (!j.is_object())
    ctx.Fail(ctx.pointer,
             "expected a reference ({\"ref\": \"id\"} or {\"asset\": \"path\"}), got " +
                 JsonTypeName(j));
  if (const json* a = Member(j, "asset")) {
    if (!a->is_string() || j.size() != 1)
      ctx.Fail(ctx.pointer, "an asset reference is {\"asset\": \"path\"}");
    return assets_.Asset(a->get<std::string>(), ctx.file, ctx.pointer);
  }
  const json* r = Member(j, "ref");
  if (!r || !r->is_string())
    ctx.Fail(ctx.pointer, "expected a reference ({\"ref\": \"id\"} or {\"asset\": \"path\"})");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "ref" && it.key() != "component")
      ctx.Fail(ctx.pointer + "/" + it.key(), "unknown key \"" + it.key() + "\"");
  std::string path = r->get<std::string>();
  // "door/Hinge" gives the id "door" and leaves "Hinge" for the walk below. Without a slash find
  // returns npos, so the head is the whole path and the walk is skipped.
  std::string head = path.substr(0, path.find('/'));
  auto found = scope.ids.find(head);
  if (found == scope.ids.end())
    ctx.Fail(ctx.pointer + "/ref", "no object with id \"" + head + "\" in this file");
  Transform* t = found->second->transform();
  if (head.size() < path.size()) {
    std::stringstream ss(path.substr(head.size() + 1));
    std::string part;
    while (std::getline(ss, part, '/')) {
      if (part.empty()) continue;
      Transform* next = t->Find(part);
      if (!next)
        ctx.Fail(ctx.pointer + "/ref",
                 "object \"" + t->gameObject()->GetName() + "\" has no child \"" + part + "\"");
      t = next;
    }
  }
  GameObject* go = t->gameObject();
  // A named component must match the type exactly. It is the way to choose one when several
  // components would fit the slot.
  if (const json* cn = Member(j, "component")) {
    if (!cn->is_string()) ctx.Fail(ctx.pointer + "/component", "expected a type name");
    const TypeInfo* type = TypeRegistry::Find(cn->get<std::string>());
    if (!type)
      ctx.Fail(ctx.pointer + "/component",
               "unknown component type \"" + cn->get<std::string>() + "\"");
    for (const auto& c : go->components())
      if (HasType(*c, type->index)) return c;
    ctx.Fail(ctx.pointer, "object \"" + go->GetName() + "\" has no " + type->fullName);
  }
  auto goPtr = go->shared_from_this();
  // Slots for a GameObject or a plain Object take the object itself; any other slot looks for a
  // component below.
  if (slot.ExpectedType() == std::type_index(typeid(GameObject)) ||
      slot.ExpectedType() == std::type_index(typeid(Object)))
    return goPtr;
  for (const auto& c : go->components()) {
    // Set refuses an object of the wrong type, so the first component that fits is taken, derived
    // classes included. The slot is already filled when this returns.
    if (slot.Set(c)) return c;
  }
  ctx.Fail(ctx.pointer, "object \"" + go->GetName() + "\" has no " + slot.ExpectedTypeName());
}

void SceneBuilder::ReadAllPending() {
  // The queue is emptied before the first read, so an exception halfway leaves no entries for the
  // next build.
  auto pending = std::exchange(pending_, {});
  // Entries are read in the order they were queued, which puts a prefab's fields before the
  // overrides that edit the same component.
  for (auto& p : pending) {
    ReadContext ctx;
    ctx.file = p.file;
    ctx.pointer = p.pointer;
    auto scope = p.scope;
    // The scope is captured by value as a shared pointer and belongs to this entry, so the same id
    // can mean different objects in two instances of one prefab.
    ctx.resolve = [this, scope](const json& j, ObjectSlot& slot, ReadContext& c) {
      return ResolveRef(j, slot, c, *scope);
    };
    ReadFields(*p.component, *p.fields, ctx);
    ThrowFieldProblems(*p.component, p.file, p.pointer);
  }
}

}  // namespace Runtime
