/*
 * Measures the ground that the pieces of a level cover, seen from above, and tests such outlines
 * against the walls and one another. LevelFootprints walks the path creators with their tables and
 * then the obstacles, gathers ground points from meshes and seated guests, and reduces them to
 * convex hulls. NearestWall and OverlapDepth work on those hulls. Pieces with the same group
 * number belong together, and it is up to the caller to leave such pairs out. MeasurePieces runs
 * the same measurement on one sample waiter and table instead of a level file.
 */
#include "game/autoplay/level_validator_footprint.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "game/game_setup.h"
#include "platform/animation/humanoid_animator.h"
#include "platform/components/animator.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/random.h"
#include "platform/core/scene_loader.h"

namespace Brovana::Autoplay {

namespace {

using Runtime::GameObject;
using Runtime::Transform;
using Runtime::Vector3;

constexpr float kTwoPi = 6.28318530718f;
// Round meshes are measured at this many points round their rim.
constexpr int kRimPoints = 16;

// Height is dropped here, so pieces that pass over one another at different heights count as
// overlapping.
void AddPoint(std::vector<GroundPoint>& out, Vector3 p) { out.push_back({p.x, p.z}); }

// The corners and rims of one mesh in world space. Flat decals (rings, marks) lie on the floor
// and stand in nobody's way.
void AddMesh(std::vector<GroundPoint>& out, const Runtime::MeshRenderer& r) {
  const auto m = r.transform()->localToWorldMatrix();
  switch (r.Mesh) {
    case Runtime::Render::MeshKind::Cube:
      for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f})
          for (float z : {-0.5f, 0.5f}) AddPoint(out, m.MultiplyPoint3x4({x, y, z}));
      break;
    case Runtime::Render::MeshKind::Cylinder:
    case Runtime::Render::MeshKind::Sphere:
    case Runtime::Render::MeshKind::Capsule:
      // The rim has radius 0.5 and is taken at several heights, since the two ends of a tilted
      // cylinder lie over different ground.
      for (int i = 0; i < kRimPoints; ++i) {
        const float a = kTwoPi * static_cast<float>(i) / kRimPoints;
        const float x = 0.5f * std::cos(a), z = 0.5f * std::sin(a);
        for (float y : {-1.0f, 0.0f, 1.0f}) AddPoint(out, m.MultiplyPoint3x4({x, y, z}));
      }
      break;
    case Runtime::Render::MeshKind::Quad:
    case Runtime::Render::MeshKind::Plane:
      break;
  }
}

// Every mesh under `object`, leaving out the subtrees of seated people (measured by their pose).
void AddMeshes(std::vector<GroundPoint>& out, const GameObject& object) {
  // Stopping here leaves the guest out of the chair's outline; LevelFootprints adds the guest as a
  // piece of its own.
  if (object.GetComponent<Runtime::CharacterRenderer>()) return;
  for (const auto* r : object.GetComponents<Runtime::MeshRenderer>()) AddMesh(out, *r);
  const Transform* t = object.transform();
  for (int i = 0; i < t->childCount(); ++i) AddMeshes(out, *t->GetChild(i)->gameObject());
}

// A limb drawn as a capsule round its bone, and the hair cap as the renderer sets it on the head.
constexpr float kHairBack = 0.3f, kHairWide = 1.25f, kHairDeep = 1.1f;
void AddBody(std::vector<GroundPoint>& out, const Runtime::Humanoid::Pose& pose,
             const Transform& t) {
  using namespace Runtime::Humanoid;
  const auto bones = Evaluate(pose, t.position(), t.rotation());
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const auto bone = static_cast<Bone>(i);
    const float r = Def(bone).radius;
    // Circles round the two ends are enough, as the hull taken later spans the limb between them.
    const Vector3 ends[2] = {bones[i].position, TailOf(bone, bones[i])};
    for (const Vector3& e : ends)
      for (int k = 0; k < 8; ++k) {
        const float a = kTwoPi * static_cast<float>(k) / 8;
        // Outside the circle the eight points approximate, so nothing round is cut short.
        const float reach = r / std::cos(kTwoPi / 16);
        // For r = 0.1 the reach is about 0.108, which puts the edges of the octagon, not its
        // corners, on the circle.
        out.push_back({e.x + reach * std::cos(a), e.z + reach * std::sin(a)});
      }
    if (bone == Bone::Head) {
      // The cap's centre lies 0.3 r behind the end of the head bone, so its corners reach 1.4 r
      // back and 0.8 r forward. The offsets turn with the bone, so a tilted head carries its hair
      // along.
      const Vector3 centre = ends[1] + bones[i].rotation * Vector3{0, 0, -kHairBack * r};
      for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f})
          AddPoint(out,
                   centre + bones[i].rotation * Vector3{sx * kHairWide * r, 0, sz * kHairDeep * r});
    }
  }
}

// A seated guest over its idle sway (one breath) and its wave when its table is served.
std::vector<GroundPoint> GuestOutline(const GameObject& guest) {
  using namespace Runtime::Animation;
  const auto* animator = guest.GetComponent<Runtime::Animator>();
  HumanoidAnimator body(animator ? animator->PhaseOffset : 0.0f);
  body.SetBool(Params::kIsSitting, true);
  body.SnapToParameters();
  std::vector<GroundPoint> points;
  const Transform& t = *guest.transform();
  constexpr float kStep = 0.15f;
  // Steps of 0.15 s over 3.6 s give about 24 poses. Their points go into one list, so the hull
  // covers the space swept and not just one pose.
  for (float time = 0; time < 3.6f; time += kStep) {
    AddBody(points, body.CurrentPose(), t);
    body.Update(kStep);
  }
  body.SetTrigger(Params::kWaveSitting);
  for (float time = 0; time <= HumanoidAnimator::kWaveSittingDuration; time += kStep) {
    body.Update(kStep);
    AddBody(points, body.CurrentPose(), t);
  }
  return ConvexHull(std::move(points));
}

// Inactive people count too, so a seat whose guest is switched off is still taken as a chair and
// not as part of the table top.
bool HasPerson(const GameObject& object) {
  return object.GetComponentInChildren<Runtime::CharacterRenderer>(true) != nullptr;
}

// "SeatLeft" -> "left"; other names as they are.
std::string SeatLabel(const std::string& name) {
  // A bare "Seat" has nothing after the prefix and stays whole, giving "seat" and not an empty
  // label.
  std::string label = name.starts_with("Seat") && name.size() > 4 ? name.substr(4) : name;
  for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return label;
}

// Positive when the path o, a, b turns from x towards z: (0, 0), (1, 0), (1, 1) gives 1. Zero
// means the three lie on one line.
float Cross(GroundPoint o, GroundPoint a, GroundPoint b) {
  return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

}  // namespace

// Andrew's monotone chain: the points are sorted by x, then z, and the lower and upper chains are
// built one after the other in the same array.
std::vector<GroundPoint> ConvexHull(std::vector<GroundPoint> p) {
  std::sort(p.begin(), p.end(),
            [](GroundPoint a, GroundPoint b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  if (p.size() < 3) return p;
  std::vector<GroundPoint> hull(2 * p.size());
  std::size_t k = 0;
  // A turn of zero is removed as well, so repeated points and points along an edge do not stay in
  // the hull.
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  // The way back ends on the first point again, and k - 1 drops that copy. Points all on one line
  // leave fewer than three, which LevelFootprints then discards.
  hull.resize(k - 1);
  return hull;
}

// Distances are signed: a point past a wall counts as negative, so the deepest one wins. On a
// floor from 0 to 10 both ways, a point at (0.3, 5) gives 0.3 and "left". An empty outline leaves
// the distance infinite.
WallGap NearestWall(const std::vector<GroundPoint>& outline, const FloorRect& floor) {
  WallGap gap{INFINITY, ""};
  for (const GroundPoint& p : outline) {
    const std::pair<float, const char*> walls[] = {{p.x - floor.minX, "left"},
                                                   {floor.maxX - p.x, "right"},
                                                   {p.z - floor.minZ, "near"},
                                                   {floor.maxZ - p.z, "far"}};
    for (const auto& [d, name] : walls)
      if (d < gap.distance) gap = {d, name};
  }
  return gap;
}

// Separating axis test: two convex shapes are apart if their projections on the normal of some
// edge do not meet. Both outlines must be convex for this to hold.
float OverlapDepth(const std::vector<GroundPoint>& a, const std::vector<GroundPoint>& b) {
  if (a.empty() || b.empty()) return 0;
  float depth = INFINITY;
  for (const auto* shape : {&a, &b}) {
    const std::size_t n = shape->size();
    for (std::size_t i = 0; i < n; ++i) {
      const GroundPoint p = (*shape)[i], q = (*shape)[(i + 1) % n];
      float nx = q.z - p.z, nz = p.x - q.x;
      const float len = std::hypot(nx, nz);
      if (len < 1e-6f) continue;
      nx /= len, nz /= len;
      auto range = [&](const std::vector<GroundPoint>& s) {
        std::pair<float, float> r{INFINITY, -INFINITY};
        for (const GroundPoint& v : s) {
          const float d = v.x * nx + v.z * nz;
          r = {std::min(r.first, d), std::max(r.second, d)};
        }
        return r;
      };
      const auto ra = range(a), rb = range(b);
      // Ranges 0 to 2 and 1.7 to 3 overlap by 2 - 1.7 = 0.3. Zero or less means a touch or a gap,
      // and one such axis settles the answer.
      depth = std::min(depth, std::min(ra.second, rb.second) - std::max(ra.first, rb.first));
      if (depth <= 0) return depth;
    }
  }
  return std::isfinite(depth) ? depth : 0;
}

// Walks up from the object and puts each parent's name in front, leaving the root out. The root
// itself gives "(level root)", and so does null.
std::string ObjectPath(const Transform* t, const Transform* root) {
  std::string path;
  for (; t && t != root; t = t->parent())
    path = t->gameObject()->GetName() + (path.empty() ? "" : "/" + path);
  return path.empty() ? std::string("(level root)") : path;
}

std::vector<Footprint> LevelFootprints(const GameObject& level, const Transform* root) {
  std::vector<Footprint> pieces;
  int group = 0;
  std::vector<const GameObject*> furniture;
  for (auto* creator : level.GetComponentsInChildren<Entities::EntityPathCreator>()) {
    if (Transform* start = creator->StartPoint.get()) {
      std::vector<GroundPoint> points;
      AddMeshes(points, *start->gameObject());
      pieces.push_back(
          {ObjectPath(start, root), "start marker", group++, ConvexHull(std::move(points)), false});
    }
    Transform* parent = creator->EndPointsParent.get();
    if (!parent) continue;
    for (auto* end : parent->gameObject()->GetComponentsInChildren<Entities::EntityEndPoint>()) {
      Transform* table = end->Table.get();
      if (!table) continue;
      // Remembered so that an obstacle on or inside this table is not measured a second time in
      // the obstacle loop.
      furniture.push_back(table->gameObject());
      const std::string tableName = ObjectPath(end->transform(), root);
      std::vector<GroundPoint> top;
      for (int i = 0; i < table->childCount(); ++i) {
        const GameObject& child = *table->GetChild(i)->gameObject();
        if (!HasPerson(child)) {
          AddMeshes(top, child);
          continue;
        }
        const std::string seat = SeatLabel(child.GetName());
        std::vector<GroundPoint> chair;
        AddMeshes(chair, child);
        pieces.push_back({tableName, seat + " chair", group, ConvexHull(std::move(chair)), false});
        // A seat left empty at random may hold a guest in another game: every guest counts.
        for (auto* person : child.GetComponentsInChildren<Runtime::CharacterRenderer>(true))
          pieces.push_back({tableName, "guest on the " + seat + " chair", group,
                            GuestOutline(*person->gameObject()), false});
      }
      pieces.push_back({tableName, "table", group, ConvexHull(std::move(top)), false});
      // Raised only after the top is added, so the chairs, the guests and the top share one group.
      ++group;
    }
  }
  for (auto* obstacle : level.GetComponentsInChildren<Runtime::NavMeshObstacle>()) {
    const GameObject* object = obstacle->gameObject();
    const bool inTable = std::any_of(furniture.begin(), furniture.end(), [&](const GameObject* f) {
      for (const Transform* t = object->transform(); t; t = t->parent())
        if (t == f->transform()) return true;
      return false;
    });
    if (inTable) continue;
    std::vector<GroundPoint> points;
    AddMeshes(points, *object);
    std::string part = object->GetName();
    for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pieces.push_back({ObjectPath(object->transform(), root), part, group++,
                      ConvexHull(std::move(points)), true});
  }
  // Fewer than three points enclose no ground. A start marker made only of flat decals ends up
  // here and is not checked.
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const Footprint& f) { return f.outline.size() < 3; }),
               pieces.end());
  return pieces;
}

PieceOutlines MeasurePieces(const std::filesystem::path& assetsRoot) {
  // Building the pieces draws on the seeded random source; the caller's sequence goes on as if
  // nothing had been built.
  struct KeepRandom {
    std::mt19937 state = Runtime::Random::SaveState();
    // The guard is declared before the engine and so destroyed after it: the state comes back
    // last, and also when building throws.
    ~KeepRandom() { Runtime::Random::RestoreState(state); }
  } keep;
  RegisterAllTypes();
  Runtime::Engine engine;
  Runtime::AssetDatabase db(assetsRoot);
  Runtime::SceneBuilder builder(engine, db);
  const nlohmann::json probe = {
      {"name", "Pieces"},
      {"children",
       {{{"prefab", "prefabs/path_creator.json"},
         {"name", "Probe"},
         {"overrides", {{{"path", "StartPoint"}, {"position", {0, 0, 0}}}}},
         {"children",
          {{{"prefab", "prefabs/table.json"}, {"name", "Table"}, {"position", {0, 0, 0}}}}}}}}};
  GameObject* level = builder.BuildPrefab(db.AddDocument("<pieces>", probe), nullptr, false);
  PieceOutlines out;
  for (Footprint& piece : LevelFootprints(*level, level->transform())) {
    // This text has to match the part name set in LevelFootprints. The other outlines are the
    // chairs with their guests and, last, the table top.
    if (piece.part == "start marker")
      out.marker = std::move(piece.outline);
    else if (!piece.obstacle)
      out.table.push_back(std::move(piece.outline));
  }
  return out;
}

}  // namespace Brovana::Autoplay
