/*
 * Builds one level file in an engine of its own and collects what breaks the loader's or the
 * game's rules. ValidateLevelFile loads the level, then the default room and the settings, and
 * stops early if one of these cannot be read. It then turns floors and obstacles into a navigation
 * mesh and a bounding rectangle, which the checks of markers, tables and routes share. Those
 * checks add to one list and go on, so a single run can report many problems. CheckFootprints
 * comes last and compares the outlines of the pieces with the walls and with one another.
 */
#include "game/autoplay/level_validator.h"

#include "game/autoplay/level_validator_footprint.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "characters/path_follower.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "game/configs/game_settings.h"
#include "game/game_setup.h"
#include "platform/components/bezier_path_component.h"
#include "platform/components/navigation_components.h"
#include "platform/core/engine.h"
#include "platform/core/json_io.h"
#include "platform/core/reflect.h"
#include "platform/core/scene_loader.h"

namespace Brovana::Autoplay {

namespace {

using Entities::EntityEndPoint;
using Entities::EntityPathCreator;
using Runtime::Vector3;

// Drawn lines lie a few hundredths above the floor and distances are measured in 3D, so what
// the finger must reach has to sit this close to y = 0.
constexpr float kMaxHeight = 0.05f;
// A drag begins a few pixels from where the finger went down; two markers closer than this can
// be confused.
constexpr float kMinMarkerSpacing = 1.2f;

std::string EnumText(Configs::ColorType c) {
  for (const auto& [value, name] : Runtime::EnumNames<Configs::ColorType>::values)
    if (value == c) return name;
  return std::to_string(static_cast<int>(c));
}

std::string Where(Vector3 p) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

float Yaw(const Runtime::Transform& t) { return t.eulerAngles().y; }

// The same floor as the navigation system builds for a loaded scene.
Runtime::Navigation::NavMeshSource Source(const std::vector<Runtime::GameObject*>& roots) {
  Runtime::Navigation::NavMeshSource source;
  for (Runtime::GameObject* root : roots) {
    for (Runtime::NavMeshFloor* floor : root->GetComponentsInChildren<Runtime::NavMeshFloor>()) {
      const Runtime::Transform& t = *floor->transform();
      Vector3 c = t.position();
      // Size holds the width along x and the depth along z: a Size of (10, 8) at the origin gives
      // corners at x = ±5 and z = ±4. Only the yaw turns the rectangle; the object's tilt and
      // scale do not enter.
      float hx = std::fabs(floor->Size.x) * 0.5f, hz = std::fabs(floor->Size.y) * 0.5f;
      Runtime::Quaternion q = Runtime::Quaternion::AngleAxis(Yaw(t), Vector3::Up());
      Vector3 a = c + q * Vector3(-hx, 0, -hz), b = c + q * Vector3(hx, 0, -hz);
      Vector3 d = c + q * Vector3(hx, 0, hz), e = c + q * Vector3(-hx, 0, hz);
      source.triangles.push_back({a, b, d});
      source.triangles.push_back({a, d, e});
    }
    for (auto* obstacle : root->GetComponentsInChildren<Runtime::NavMeshObstacle>())
      source.obstacles.push_back(obstacle->WorldBox());
  }
  return source;
}

// The floor's extent on the ground plane (x, z), for authored routes: they may pass tables,
// which the walkable mesh leaves out, but never leave the room.
struct FloorBounds {
  // The limits start inside out, so the first corner sets all four. With no triangle they stay
  // infinite, Contains is false for every point and ValidateLevelFile skips the footprint check.
  float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
  bool Contains(Vector3 p, float margin) const {
    return p.x >= minX - margin && p.x <= maxX + margin && p.z >= minZ - margin &&
           p.z <= maxZ + margin;
  }
};
// The result is a box along the axes round all triangles, so a floor turned by 45 degrees gets a
// rectangle larger than itself.
FloorBounds Bounds(const Runtime::Navigation::NavMeshSource& source) {
  FloorBounds b;
  for (const auto& tri : source.triangles)
    for (const Vector3& p : {tri.a, tri.b, tri.c}) {
      b.minX = std::min(b.minX, p.x);
      b.maxX = std::max(b.maxX, p.x);
      b.minZ = std::min(b.minZ, p.z);
      b.maxZ = std::max(b.maxZ, p.z);
    }
  return b;
}
// A waiter is half a metre wide: its route may brush the floor's edge, not cross it.
constexpr float kRouteMargin = 0.5f;

// Contains looks at x and z only, so this is what catches a route point whose y is infinite or not
// a number.
bool Finite(Vector3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A guest is a PathFollower somewhere under a direct child of the table, and that child has to be
// active. An end point with no Table counts as having no guest.
bool HasGuest(const EntityEndPoint& end) {
  Runtime::Transform* table = end.Table.get();
  if (!table) return false;
  for (int i = 0; i < table->childCount(); ++i) {
    Runtime::GameObject* seat = table->GetChild(i)->gameObject();
    if (seat->activeInHierarchy() && seat->GetComponentInChildren<PathFollower>()) return true;
  }
  return false;
}

// What stands on the floor keeps clear of the walls and out of other pieces: a chair sunk into a
// wall or a guest inside a crate shows at once.
template <typename Add>
void CheckFootprints(const Runtime::GameObject& level, const Runtime::Transform* root,
                     const FloorBounds& bounds, Add& add) {
  const FloorRect floor{bounds.minX, bounds.maxX, bounds.minZ, bounds.maxZ};
  const std::vector<Footprint> pieces = LevelFootprints(level, root);
  for (const Footprint& piece : pieces) {
    const WallGap gap = NearestWall(piece.outline, floor);
    if (gap.distance >= kWallClearance - 1e-4f) continue;
    // A gap is rounded down, so that one just short of the clearance does not read as it.
    const float cm = (gap.distance >= 0 ? std::floor(gap.distance * 100.0f + 1e-3f)
                                        : std::round(gap.distance * 100.0f)) /
                     100.0f;
    // The value is in metres, brought to whole centimetres: a gap of 0.147 is written as 0.14, and
    // one of -0.126 as 0.13 inside the wall.
    add(piece.where,
        cm < 0 ? fmt::format("the {} stands {:.2f} m inside the {} wall (keep {} m clear)",
                             piece.part, -cm, gap.wall, kWallClearance)
               : fmt::format("the {} is {:.2f} m from the {} wall (keep {} m clear)", piece.part,
                             cm, gap.wall, kWallClearance));
  }
  // One report per pair of groups, for their deepest overlap.
  struct Worst {
    float depth = 0;
    const Footprint *a = nullptr, *b = nullptr;
  };
  std::vector<std::pair<std::pair<int, int>, Worst>> worst;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      // Parts of one table share a group, so a chair may reach under its own table top without a
      // report.
      if (pieces[i].group == pieces[j].group) continue;
      // Obstacles may be set end to end (a long counter of two).
      if (pieces[i].obstacle && pieces[j].obstacle) continue;
      const float depth = OverlapDepth(pieces[i].outline, pieces[j].outline);
      if (depth <= 0) continue;
      // LevelFootprints hands out group numbers in rising order, so with i < j the lower group
      // comes first and a pair of groups has just one key.
      const std::pair<int, int> key{pieces[i].group, pieces[j].group};
      auto it =
          std::find_if(worst.begin(), worst.end(), [&](const auto& w) { return w.first == key; });
      if (it == worst.end()) it = worst.insert(worst.end(), {key, Worst{}});
      if (depth > it->second.depth) it->second = {depth, &pieces[i], &pieces[j]};
    }
  // "Crate" for a whole object, "Red/Table 1's left chair" for a part of one.
  auto named = [](const Footprint& f) {
    // An obstacle directly under the level root has the path "Crate" and the part "crate", which
    // match once lower-cased. A nested "Props/Crate" does not match and reads "Props/Crate's
    // crate".
    std::string whole = f.where;
    for (char& c : whole) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return whole == f.part ? f.where : f.where + "'s " + f.part;
  };
  for (const auto& [key, w] : worst)
    add(w.a->where, fmt::format("the {} overlaps {} by {:.2f} m", w.a->part, named(*w.b), w.depth));
}

}  // namespace

std::string LevelProblem::Text() const {
  return file + ": " + (where.empty() ? std::string("/") : where) + ": " + problem;
}

std::vector<LevelProblem> ValidateLevelFile(const std::filesystem::path& file,
                                            const std::filesystem::path& assetsRoot) {
  std::vector<LevelProblem> problems;
  const std::string name = file.string();
  auto add = [&](std::string where, std::string problem) {
    problems.push_back({name, std::move(where), std::move(problem)});
  };

  RegisterAllTypes();
  Runtime::Engine engine;
  Runtime::AssetDatabase db(assetsRoot);
  Runtime::SceneBuilder builder(engine, db);
  Runtime::GameObject* level = nullptr;
  try {
    level = builder.BuildPrefab(db.AddExternalFile(file), nullptr, false);
  } catch (const Runtime::DataError& e) {
    // The exception's own file is reported in place of the level's name, since a level can refer
    // to other files and the problem may lie in one of them.
    problems.push_back({e.file(), e.pointer(), e.problem()});
    return problems;
  }

  Runtime::GameObject* room = nullptr;
  std::shared_ptr<Configs::GameSettings> settings;
  try {
    room = builder.BuildPrefab(kRoomPrefab, nullptr, false);
    // An asset of another type makes the cast give null. That is reported once below, and the
    // colour checks are then skipped instead of failing for each waiter.
    settings = std::dynamic_pointer_cast<Configs::GameSettings>(
        db.Asset(kGameSettingsAsset, "<validation>", ""));
  } catch (const Runtime::DataError& e) {
    add("", "the bundled room or settings cannot be read: " + std::string(e.what()));
    return problems;
  }
  if (!settings) add("", std::string(kGameSettingsAsset) + " is not a GameSettings asset");

  Runtime::Navigation::NavMesh mesh;
  // A level with a floor of its own replaces the default room, as in the game.
  const bool ownRoom = !level->GetComponentsInChildren<Runtime::NavMeshFloor>(true).empty();
  // The level is a source in both cases, because its obstacles count on whichever floor is used.
  const Runtime::Navigation::NavMeshSource source =
      ownRoom ? Source({level}) : Source({room, level});
  const FloorBounds floor = Bounds(source);
  // The later mesh checks test built first, so a failure here is reported once and not again for
  // each marker and table.
  Runtime::Navigation::BuildResult built = mesh.Build(source, GameNavMeshSettings());
  if (!built) add("", "no walkable floor: " + built.error);

  const Runtime::Transform* root = level->transform();
  std::vector<EntityPathCreator*> creators = level->GetComponentsInChildren<EntityPathCreator>();
  if (creators.empty()) add("", "the level has no path creator (no waiter)");

  // Gives at most one report per point: the mesh is asked only when the height is right, and only
  // if the mesh was built.
  auto onFloor = [&](const std::string& where, const std::string& what, Vector3 p) {
    if (std::fabs(p.y) > kMaxHeight)
      add(where, fmt::format("{} at {} is not on the floor (y must be within {} of 0)", what,
                             Where(p), kMaxHeight));
    else if (built && !mesh.IsOnMesh(p, 0.2f))
      add(where, fmt::format("{} at {} is off the walkable floor", what, Where(p)));
  };

  std::vector<std::pair<EntityPathCreator*, Vector3>> markers;
  for (EntityPathCreator* c : creators) {
    const std::string where = ObjectPath(c->transform(), root);
    if (settings && !settings->GetPathColor(c->ColorType))
      add(where, "colour " + EnumText(c->ColorType) + " has no entry in the game settings");

    Runtime::Transform* start = c->StartPoint.get();
    if (!start) {
      add(where, "has no start marker (StartPoint)");
    } else {
      if (!c->StartPointRenderer)
        add(where, "the start marker has no renderer (StartPointRenderer)");
      onFloor(ObjectPath(start, root), "the start marker", start->position());
      markers.emplace_back(c, start->position());
    }

    std::vector<EntityEndPoint*> tables;
    if (Runtime::Transform* parent = c->EndPointsParent.get())
      tables = parent->gameObject()->GetComponentsInChildren<EntityEndPoint>();
    else
      add(where, "has no EndPointsParent");

    // Routes are checked even when UseDefaultPath is off. Their anchors are local to the route's
    // object, so they are brought into world space before the comparison with the floor.
    for (auto* bezier : c->gameObject()->GetComponentsInChildren<Runtime::BezierPathComponent>()) {
      const std::string bw = ObjectPath(bezier->transform(), root);
      for (std::size_t i = 0; i < bezier->Anchors.size(); ++i) {
        const Vector3 p = bezier->transform()->TransformPoint(bezier->Anchors[i]);
        if (!Finite(p) || !floor.Contains(p, kRouteMargin))
          add(bw, fmt::format("route point {} at {} lies outside the room", i, Where(p)));
      }
    }
    if (c->UseDefaultPath) {
      // Only the first route found is looked at here. A waiter with a default route may have no
      // table at all.
      auto* bezier = c->GetComponentInChildren<Runtime::BezierPathComponent>();
      if (!bezier || bezier->Anchors.size() < 2)
        add(where, "UseDefaultPath is set but there is no Bezier route with two anchors or more");
    } else if (tables.empty()) {
      add(where, "has no table and no default route");
    }

    for (EntityEndPoint* table : tables) {
      const std::string tw = ObjectPath(table->transform(), root);
      Vector3 p = table->transform()->position();
      onFloor(tw, "the table's ring", p);
      if (!HasGuest(*table)) add(tw, "the table has no seated guest to serve");
      // An end that is off the mesh has already been reported by onFloor, so a path is searched
      // only between two usable ends.
      if (start && built && mesh.IsOnMesh(p, 0.2f) && mesh.IsOnMesh(start->position(), 0.2f)) {
        auto path = mesh.FindPath(start->position(), p);
        if (!path.complete) add(tw, "the table cannot be reached from the start marker");
      }
    }
  }
  // Colours tell the waiters apart on screen and in the drawing: one waiter each.
  for (std::size_t i = 0; i < creators.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (creators[j]->ColorType == creators[i]->ColorType) {
        // The search stops at the first earlier match: with three waiters of one colour, the
        // second and the third are each reported once, both against the first.
        add(ObjectPath(creators[i]->transform(), root),
            "a second waiter of colour " + EnumText(creators[i]->ColorType) + " (the first is " +
                ObjectPath(creators[j]->transform(), root) + "); each colour has one waiter");
        break;
      }
  for (std::size_t i = 0; i < markers.size(); ++i)
    for (std::size_t j = i + 1; j < markers.size(); ++j) {
      Vector3 d = markers[i].second - markers[j].second;
      // Height is left out of the distance. Markers at (0, 0) and (0.9, 0.7) are about 1.14 apart,
      // under the limit of 1.2, and the later creator of the two is the one reported.
      if (Vector3(d.x, 0, d.z).Magnitude() < kMinMarkerSpacing)
        add(ObjectPath(markers[j].first->transform(), root),
            fmt::format("its start marker is within {} m of {}'s; a drag could pick the wrong one",
                        kMinMarkerSpacing, ObjectPath(markers[i].first->transform(), root)));
    }
  if (std::isfinite(floor.minX)) CheckFootprints(*level, root, floor, add);
  return problems;
}

}  // namespace Brovana::Autoplay
