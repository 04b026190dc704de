/*
 * Keeps a level as an editable plan and turns it into the game's JSON and back. Each edit follows
 * one path: the point is clamped to the room, Fit shifts it until the piece's outline clears the
 * walls, Blocking compares that outline with the other pieces, and only then is the document
 * changed, so a refused edit leaves it as it was. The outlines of tables and markers come from one
 * shared measurement, so LevelDocument::MeasurePieces has to run before such a piece is placed,
 * moved or tested. Where a waiter has a route, edits to its marker also rewrite the route's first
 * point. Loading sets aside the children it cannot fully represent and saving writes them back
 * unchanged.
 */
#include "editor/level_document.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "game/autoplay/level_validator_footprint.h"
#include "platform/io/files.h"

namespace Brovana::Editor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kCreatorPrefab = "prefabs/path_creator.json";
constexpr const char* kTablePrefab = "prefabs/table.json";
constexpr const char* kCreatorType = "Brovana.Entities.EntityPathCreator";
constexpr const char* kBezierType = "Runtime.BezierPathComponent";
// Indexed by the value of ObstacleKind when saving and turned back into one when loading, so the
// order here has to follow the enum.
constexpr const char* kObstaclePrefabs[] = {"prefabs/crate.json", "prefabs/counter.json",
                                            "prefabs/plant.json"};
// Rings keep this far from the walls: the walkable floor ends 0.4 m inside them.
constexpr double kWallMargin = 0.5;
// Positions snap to this step, in the same units as the room's width and depth. Route points drawn
// by hand do not; they are only rounded to two decimals.
constexpr double kGrid = 0.05;
// The two radii serve HitTest alone. What a piece blocks is decided by its measured outline, so
// changing these alters only how easily it is picked.
constexpr double kMarkerRadius = 0.5;
constexpr double kRingRadius = 0.5;
// What a table and a start marker cover, in their own frame (x to the right, z behind the
// ring): measured from the prefabs by the validator's own code.
std::optional<Autoplay::PieceOutlines>& Pieces() {
  // Stays empty until LevelDocument::MeasurePieces fills it, and is then shared by every document
  // in the process.
  static std::optional<Autoplay::PieceOutlines> pieces;
  return pieces;
}
const Autoplay::PieceOutlines& MeasuredPieces() {
  // A missing measurement is a mistake in the calling order, not in a level, so it raises
  // logic_error and not the DocumentError that loading code catches.
  if (!Pieces())
    throw std::logic_error("LevelDocument::MeasurePieces was not called before an outline");
  return *Pieces();
}

// Gives the nearest multiple of step: 1.23 with a step of 0.05 is 24.6 steps, rounds to 25 and
// returns 1.25.
double Round(double v, double step) { return std::round(v / step) * step; }
// Two decimals survive a text round trip exactly as written.
double Tidy(double v) { return std::round(v * 100.0) / 100.0 + 0.0; }
// Brings a yaw into 0 up to but not including 360, at one decimal: -15 becomes 345. The last test
// is needed because rounding can reach the top again: 359.96 rounds to 360.0 and returns 0. Adding
// 0.0 turns a negative zero into a plain one.
double NormalYaw(double yaw) {
  double y = std::fmod(yaw, 360.0);
  if (y < 0) y += 360.0;
  y = std::round(y * 10.0) / 10.0;
  return y >= 360.0 ? 0.0 : y + 0.0;
}

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// p in the frame of a placement: x along its right, z along its forward.
FloorPoint Local(const Placement& pl, FloorPoint p) {
  // At yaw 90 a point one unit along the floor's +x comes out as (0, 1), straight ahead of the
  // piece.
  const double dx = p.x - pl.at.x, dz = p.z - pl.at.z;
  const double s = std::sin(pl.yaw * kDegrees), c = std::cos(pl.yaw * kDegrees);
  return {dx * c - dz * s, dx * s + dz * c};
}

bool InBox(FloorPoint local, FloorPoint half) {
  return std::abs(local.x) <= half.x && std::abs(local.z) <= half.z;
}

double Distance(FloorPoint a, FloorPoint b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A point of a placement's frame on the floor.
FloorPoint World(const Placement& pl, FloorPoint local) {
  // The inverse of Local: at yaw 90 the local point (0, 1) lands one unit along +x from the
  // placement. Change the sign convention in both or picking and outlines will disagree.
  const double s = std::sin(pl.yaw * kDegrees), c = std::cos(pl.yaw * kDegrees);
  return {pl.at.x + local.x * c + local.z * s, pl.at.z - local.x * s + local.z * c};
}

std::vector<FloorPoint> Placed(const Placement& pl,
                               const std::vector<Autoplay::GroundPoint>& local) {
  std::vector<FloorPoint> out;
  out.reserve(local.size());
  for (const Autoplay::GroundPoint& p : local) out.push_back(World(pl, {p.x, p.z}));
  return out;
}

// Opposite corners of a box whose sides follow the axes of a placement's frame; it turns with the
// placement once Corners puts it on the floor.
struct LocalBox {
  FloorPoint lo, hi;
};
// The corners go round the box, so that each one and the next share an edge and the result can be
// used as an outline.
std::vector<FloorPoint> Corners(const Placement& pl, LocalBox b) {
  return {World(pl, b.lo), World(pl, {b.hi.x, b.lo.z}), World(pl, b.hi),
          World(pl, {b.lo.x, b.hi.z})};
}

// Converts to the validator's float points and takes their convex hull, the form in which Blocking
// hands outlines to OverlapDepth.
std::vector<Autoplay::GroundPoint> Ground(const std::vector<FloorPoint>& points) {
  std::vector<Autoplay::GroundPoint> out;
  for (FloorPoint p : points) out.push_back({static_cast<float>(p.x), static_cast<float>(p.z)});
  return Autoplay::ConvexHull(std::move(out));
}

// Height is written as 0 because a placement only has a position on the floor; Yaw likewise fills
// just the turn about the vertical axis.
json Vec(FloorPoint p) { return json::array({Tidy(p.x), 0, Tidy(p.z)}); }
json Yaw(double yaw) { return json::array({0, NormalYaw(yaw), 0}); }

void PutPlacement(json& object, const Placement& pl) {
  object["position"] = Vec(pl.at);
  // A yaw that normalizes to zero, 360 for instance, writes no rotation key, and ReadPlacement
  // then keeps the default yaw.
  if (NormalYaw(pl.yaw) != 0) object["rotation"] = Yaw(pl.yaw);
}

double Number(const json& v, const std::string& where) {
  if (!v.is_number()) throw DocumentError(where + ": expected a number");
  const double d = v.get<double>();
  // The limit keeps a mistyped coordinate from entering the geometry; 10000 itself is still
  // accepted, on either side of zero.
  if (!std::isfinite(d) || std::abs(d) > 1e4)
    throw DocumentError(where + ": a number out of range");
  return d;
}

// Both keys are optional and a missing one leaves the default. Of a position, elements 0 and 2 are
// used, and of a rotation element 1: [3, 0, -2] with [0, 90, 0] gives x 3, z -2, yaw 90.
Placement ReadPlacement(const json& object, const std::string& where) {
  Placement pl;
  if (auto it = object.find("position"); it != object.end()) {
    if (!it->is_array() || it->size() != 3)
      throw DocumentError(where + ": position is not [x, y, z]");
    pl.at = {Number((*it)[0], where + "/position/0"), Number((*it)[2], where + "/position/2")};
  }
  if (auto it = object.find("rotation"); it != object.end()) {
    if (!it->is_array() || it->size() != 3)
      throw DocumentError(where + ": rotation is not [x, y, z]");
    pl.yaw = NormalYaw(Number((*it)[1], where + "/rotation/1"));
  }
  return pl;
}

// Whether the object holds only these keys (the editor would otherwise lose the others).
bool OnlyKeys(const json& object, std::initializer_list<const char*> keys) {
  for (const auto& item : object.items()) {
    const std::string& key = item.key();
    if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) ==
        keys.end())
      return false;
  }
  return true;
}

// Matches the spelling used in level files, not the display name, and gives -1 for an unknown one,
// which FromJson reports as an error.
int ColourIndex(const std::string& stored) {
  for (int i = 0; i < kColourCount; ++i)
    if (stored == kColours[i].stored) return i;
  return -1;
}

// Drops points that lie within `tolerance` of the line between their neighbours that are kept.
void Thin(const std::vector<FloorPoint>& in, std::size_t a, std::size_t b, double tolerance,
          std::vector<bool>& keep) {
  // The caller has already marked a and b as kept; this decides about the points strictly between
  // them, and with none between there is nothing to do.
  if (b <= a + 1) return;
  const FloorPoint p = in[a], q = in[b];
  const double len = Distance(p, q);
  double worst = -1;
  std::size_t at = a;
  for (std::size_t i = a + 1; i < b; ++i) {
    // Distance from the line through p and q, as a cross product divided by its length. For (0,
    // 0), (1, 0.02), (2, 0) it is 0.04 / 2 = 0.02, within a tolerance of 0.03, so the middle point
    // goes. When a stroke returns to its start the line has no length, and the distance to p is
    // used to avoid dividing by zero.
    const double d =
        len < 1e-9 ? Distance(in[i], p)
                   : std::abs((q.x - p.x) * (p.z - in[i].z) - (p.x - in[i].x) * (q.z - p.z)) / len;
    if (d > worst) worst = d, at = i;
  }
  if (worst <= tolerance) return;
  // The farthest point has to stay, and it splits the stretch into two that are each thinned
  // against their own, closer line.
  keep[at] = true;
  Thin(in, a, at, tolerance, keep);
  Thin(in, at, b, tolerance, keep);
}

}  // namespace

const char* ObstacleName(ObstacleKind kind) {
  switch (kind) {
    case ObstacleKind::Crate:
      return "crate";
    case ObstacleKind::Counter:
      return "counter";
    case ObstacleKind::Plant:
      return "plant";
  }
  return "obstacle";
}

// Half the width and half the depth at yaw 0, used both for picking and for collisions. A counter
// is thus 3.04 wide and 0.66 deep.
FloorPoint ObstacleHalfSize(ObstacleKind kind) {
  switch (kind) {
    case ObstacleKind::Crate:
      return {0.52, 0.52};
    case ObstacleKind::Counter:
      return {1.52, 0.33};
    case ObstacleKind::Plant:
      return {0.36, 0.36};
  }
  return {0.52, 0.52};
}

// The first successful measurement stays for the life of the process, and later calls do nothing
// even with another folder. If measuring throws, nothing is stored and a later call tries again.
void LevelDocument::MeasurePieces(const std::filesystem::path& assets) {
  if (!Pieces()) Pieces() = Autoplay::MeasurePieces(assets);
}

FloorPoint LevelDocument::Clamp(FloorPoint p) const {
  const double hx = Room().width / 2 - kWallMargin, hz = Room().depth / 2 - kWallMargin;
  return {Tidy(Round(std::clamp(p.x, -hx, hx), kGrid)),
          Tidy(Round(std::clamp(p.z, -hz, hz), kGrid))};
}

// Takes the placement as an argument and not from the document, so callers can try a position
// before committing to it. A marker or table need not exist yet, but an obstacle must already be
// in the list, because its size depends on the kind stored there.
std::vector<std::vector<FloorPoint>> LevelDocument::Outlines(ItemRef item, Placement at) const {
  std::vector<std::vector<FloorPoint>> out;
  switch (item.kind) {
    case ItemRef::Kind::Marker:
      out.push_back(Placed(at, MeasuredPieces().marker));
      break;
    case ItemRef::Kind::Table:
      for (const auto& piece : MeasuredPieces().table) out.push_back(Placed(at, piece));
      break;
    case ItemRef::Kind::Obstacle:
      if (item.index >= 0 && item.index < static_cast<int>(obstacles.size())) {
        const FloorPoint h = ObstacleHalfSize(obstacles[item.index].kind);
        out.push_back(Corners(at, {{-h.x, -h.z}, {h.x, h.z}}));
      }
      break;
    case ItemRef::Kind::None:
      break;
  }
  return out;
}

FloorPoint LevelDocument::Fit(ItemRef item, FloorPoint p, double yaw) const {
  p = Clamp(p);
  // Collects the extent of all the piece's outlines along the floor's axes, which already takes
  // its turn into account.
  double minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
  for (const auto& outline : Outlines(item, {p, yaw}))
    for (FloorPoint q : outline) {
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
      minZ = std::min(minZ, q.z), maxZ = std::max(maxZ, q.z);
    }
  // Nothing was outlined, as with an empty reference, so there is no extent to fit and the clamped
  // point stands.
  if (!std::isfinite(minX)) return p;
  // The shift that keeps the outlines the clearance inside the walls, onto the grid in its own
  // direction so that rounding cannot undo it.
  const double clear = Autoplay::kWallClearance;
  // Works out the shift along one axis. If hi may reach 4.6 and is 4.72, the shift of -0.12 is 2.4
  // grid steps and becomes 3, or -0.15, since 2 would leave the piece too close. The low side is
  // tested after the first shift and wins if the piece is too large for both. The 1e-9 stops a
  // shift of exactly two steps from becoming three.
  const auto in = [clear](double lo, double hi, double wall) {
    double shift = 0;
    if (hi > wall - clear) shift = (wall - clear) - hi;
    if (lo + shift < -wall + clear) shift = (-wall + clear) - lo;
    shift = std::round(shift * 1e6) / 1e6;  // decimal sums must not fall one step short
    if (shift > 0) return std::ceil(shift / kGrid - 1e-9) * kGrid;
    if (shift < 0) return std::floor(shift / kGrid + 1e-9) * kGrid;
    return 0.0;
  };
  const double dx = in(minX, maxX, Room().width / 2);
  const double dz = in(minZ, maxZ, Room().depth / 2);
  if (dx == 0 && dz == 0) return p;
  return Clamp({p.x + dx, p.z + dz});
}

// Returns the first piece that the item would overlap, or an empty reference, which tests as
// false. For each colour it looks at the marker and then the tables, and after all colours at the
// obstacles.
ItemRef LevelDocument::Blocking(ItemRef item, Placement at) const {
  const auto mine = Outlines(item, at);
  auto hits = [&](ItemRef other) {
    // A piece being moved is still in the document at its old place, and a new obstacle has
    // already been appended, so without this test either would block itself.
    if (other == item) return false;
    const Placement* pl = Find(other);
    if (!pl) return false;
    // A table has several outlines, so each is compared with each of the other piece. An overlap
    // of up to 0.0001 counts as touching, which lets pieces stand side by side despite float
    // rounding.
    for (const auto& a : mine)
      for (const auto& b : Outlines(other, *pl))
        if (Autoplay::OverlapDepth(Ground(a), Ground(b)) > 1e-4f) return true;
    return false;
  };
  for (int c = 0; c < kColourCount; ++c) {
    if (hits({ItemRef::Kind::Marker, c, -1})) return {ItemRef::Kind::Marker, c, -1};
    for (int i = 0; i < static_cast<int>(waiters[c].tables.size()); ++i)
      if (hits({ItemRef::Kind::Table, c, i})) return {ItemRef::Kind::Table, c, i};
  }
  for (int i = 0; i < static_cast<int>(obstacles.size()); ++i)
    if (hits({ItemRef::Kind::Obstacle, -1, i})) return {ItemRef::Kind::Obstacle, -1, i};
  return {};
}

// A colour has one marker, so placing it again moves the existing one and keeps its yaw. An empty
// result means the colour was out of range or the place was taken, and the old marker stays.
ItemRef LevelDocument::PlaceMarker(int colour, FloorPoint p) {
  if (colour < 0 || colour >= kColourCount) return {};
  Waiter& w = waiters[colour];
  const ItemRef item{ItemRef::Kind::Marker, colour, -1};
  const double yaw = w.marker ? w.marker->yaw : 0;
  const Placement at{Fit(item, p, yaw), yaw};
  if (Blocking(item, at)) return {};
  w.marker = at;
  // A route begins at its marker; without this the path would still start at the old place.
  if (!w.route.empty()) w.route.front() = w.marker->at;
  return item;
}

ItemRef LevelDocument::PlaceTable(int colour, FloorPoint p) {
  if (colour < 0 || colour >= kColourCount) return {};
  // The index is the slot the table will take once it is appended, so the returned reference is
  // valid right after the push and matches no existing table during the check.
  const ItemRef item{ItemRef::Kind::Table, colour, static_cast<int>(waiters[colour].tables.size())};
  const Placement at{Fit(item, p, 0), 0};
  if (Blocking(item, at)) return {};
  waiters[colour].tables.push_back(at);
  return item;
}

ItemRef LevelDocument::PlaceObstacle(ObstacleKind kind, FloorPoint p) {
  const ItemRef item{ItemRef::Kind::Obstacle, -1, static_cast<int>(obstacles.size())};
  // Appended before it is checked because Outlines looks up the kind in the list. If the place is
  // taken it is removed again, leaving the list as before.
  obstacles.push_back({kind, {Clamp(p), 0}});
  obstacles.back().place.at = Fit(item, p, 0);
  if (Blocking(item, obstacles.back().place)) {
    obstacles.pop_back();
    return {};
  }
  return item;
}

// Gives null for an empty reference, an index out of range or a colour without a marker. The
// pointer leads into the document, so do not hold it across a call that adds or removes pieces.
const Placement* LevelDocument::Find(ItemRef item) const {
  switch (item.kind) {
    case ItemRef::Kind::Marker:
      if (item.colour < 0 || item.colour >= kColourCount || !waiters[item.colour].marker)
        return nullptr;
      return &*waiters[item.colour].marker;
    case ItemRef::Kind::Table:
      if (item.colour < 0 || item.colour >= kColourCount || item.index < 0 ||
          item.index >= static_cast<int>(waiters[item.colour].tables.size()))
        return nullptr;
      return &waiters[item.colour].tables[item.index];
    case ItemRef::Kind::Obstacle:
      if (item.index < 0 || item.index >= static_cast<int>(obstacles.size())) return nullptr;
      return &obstacles[item.index].place;
    case ItemRef::Kind::None:
      break;
  }
  return nullptr;
}

bool LevelDocument::Move(ItemRef item, FloorPoint p) {
  Placement* pl = FindMutable(item);
  if (!pl) return false;
  // The yaw is kept and only the position is fitted. When the fitted place is blocked the piece
  // stays put, so during a drag it waits at its last free position.
  const Placement to{Fit(item, p, pl->yaw), pl->yaw};
  if (Blocking(item, to)) return false;
  pl->at = to.at;
  if (item.kind == ItemRef::Kind::Marker && !waiters[item.colour].route.empty())
    waiters[item.colour].route.front() = pl->at;
  return true;
}

// Relative to the present yaw: 15 degrees on top of 350 gives 365, which SetYaw stores as 5.
bool LevelDocument::Turn(ItemRef item, double degrees) {
  const Placement* pl = Find(item);
  return pl && SetYaw(item, pl->yaw + degrees);
}

bool LevelDocument::SetYaw(ItemRef item, double yaw) {
  Placement* pl = FindMutable(item);
  if (!pl || !std::isfinite(yaw)) return false;
  Placement to{pl->at, NormalYaw(yaw)};
  // Turning changes how far a piece reaches, so it is fitted again and may shift. A counter
  // parallel to a wall reaches 0.33 towards it, but 1.52 after a quarter turn.
  to.at = Fit(item, pl->at, to.yaw);
  if (Blocking(item, to)) return false;
  *pl = to;
  if (item.kind == ItemRef::Kind::Marker && !waiters[item.colour].route.empty())
    waiters[item.colour].route.front() = pl->at;
  return true;
}

bool LevelDocument::Remove(ItemRef item) {
  if (!Find(item)) return false;
  switch (item.kind) {
    case ItemRef::Kind::Marker:
      waiters[item.colour].marker.reset();
      // The route starts at the marker and cannot outlive it. The tables of that colour stay.
      waiters[item.colour].route.clear();
      break;
    case ItemRef::Kind::Table:
      // Later tables move down by one, so references to them held elsewhere now name the next
      // table. The same holds for obstacles below.
      waiters[item.colour].tables.erase(waiters[item.colour].tables.begin() + item.index);
      break;
    case ItemRef::Kind::Obstacle:
      obstacles.erase(obstacles.begin() + item.index);
      break;
    case ItemRef::Kind::None:
      return false;
  }
  return true;
}

// When pieces lie close together a marker wins over a table and a table over an obstacle.
// Obstacles are searched from the last to the first, so the most recently added one is picked.
ItemRef LevelDocument::HitTest(FloorPoint p) const {
  for (int c = 0; c < kColourCount; ++c)
    if (waiters[c].marker && Distance(waiters[c].marker->at, p) <= kMarkerRadius)
      return {ItemRef::Kind::Marker, c, -1};
  for (int c = 0; c < kColourCount; ++c)
    for (int i = 0; i < static_cast<int>(waiters[c].tables.size()); ++i) {
      const Placement& t = waiters[c].tables[i];
      if (Distance(t.at, p) <= kRingRadius) return {ItemRef::Kind::Table, c, i};
      FloorPoint local = Local(t, p);
      // The furniture stands away from the table's own position, along its forward axis, so the
      // point is moved into a frame centred on it before the box test.
      local.z -= kFurnitureCentre;
      if (InBox(local, kFurnitureHalf)) return {ItemRef::Kind::Table, c, i};
    }
  for (int i = static_cast<int>(obstacles.size()) - 1; i >= 0; --i)
    if (InBox(Local(obstacles[i].place, p), ObstacleHalfSize(obstacles[i].kind)))
      return {ItemRef::Kind::Obstacle, -1, i};
  return {};
}

int LevelDocument::MarkerNear(FloorPoint p) const {
  int best = -1;
  // Starting from the grab distance makes it the limit as well: a marker at exactly that distance
  // is not taken, and between two equally near the lower colour index wins.
  double bestDistance = kRouteGrab;
  for (int c = 0; c < kColourCount; ++c) {
    if (!waiters[c].marker) continue;
    const double d = Distance(waiters[c].marker->at, p);
    if (d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

bool LevelDocument::SetRoute(int colour, const std::vector<FloorPoint>& finger) {
  if (colour < 0 || colour >= kColourCount || !waiters[colour].marker) return false;
  const double hx = Room().width / 2 - kWallMargin, hz = Room().depth / 2 - kWallMargin;
  // The marker is the first point whatever the finger did, and a sample is laid only when it is
  // more than kRouteStep from the last one laid. This removes the jitter of a slow hand before the
  // line is thinned.
  std::vector<FloorPoint> laid{waiters[colour].marker->at};
  for (FloorPoint p : finger) {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
    p = {std::clamp(p.x, -hx, hx), std::clamp(p.z, -hz, hz)};
    if (Distance(p, laid.back()) > kRouteStep) laid.push_back(p);
  }
  // The finger never got far enough from the marker to make a line. The earlier route is kept, as
  // it is when there are too many points below.
  if (laid.size() < 2) return false;
  std::vector<bool> keep(laid.size(), false);
  // The two ends are marked first because Thin decides only about the points between them.
  keep.front() = keep.back() = true;
  Thin(laid, 0, laid.size() - 1, 0.03, keep);
  std::vector<FloorPoint> route;
  for (std::size_t i = 0; i < laid.size(); ++i)
    if (keep[i]) route.push_back({Tidy(laid[i].x), Tidy(laid[i].z)});
  if (route.size() > kMaxRoutePoints) return false;
  waiters[colour].route = std::move(route);
  return true;
}

void LevelDocument::ClearRoute(int colour) {
  if (colour >= 0 && colour < kColourCount) waiters[colour].route.clear();
}

void LevelDocument::SetRoom(int index) {
  if (index < 0 || index >= kRoomCount) return;
  // Set before anything is fitted, because Clamp and Fit take the walls from the current room.
  room = index;
  for (int c = 0; c < kColourCount; ++c) {
    Waiter& w = waiters[c];
    if (w.marker) w.marker->at = Fit({ItemRef::Kind::Marker, c, -1}, w.marker->at, w.marker->yaw);
    for (FloorPoint& p : w.route) p = Clamp(p);
    // The clamp above treats the first point like any other, while the marker was fitted by its
    // outline, so the two can differ and the start is set again.
    if (w.marker && !w.route.empty()) w.route.front() = w.marker->at;
  }
  for (int c = 0; c < kColourCount; ++c)
    for (int i = 0; i < static_cast<int>(waiters[c].tables.size()); ++i) {
      Placement& t = waiters[c].tables[i];
      t.at = Fit({ItemRef::Kind::Table, c, i}, t.at, t.yaw);
    }
  for (int i = 0; i < static_cast<int>(obstacles.size()); ++i)
    obstacles[i].place.at =
        Fit({ItemRef::Kind::Obstacle, -1, i}, obstacles[i].place.at, obstacles[i].place.yaw);
}

// Lists what each colour in use still lacks. A colour with nothing placed is no gap, unless that
// is so for all of them.
std::vector<std::string> LevelDocument::Gaps() const {
  std::vector<std::string> out;
  bool any = false;
  for (int c = 0; c < kColourCount; ++c) {
    const Waiter& w = waiters[c];
    any = any || w.Used();
    if (!w.Used()) continue;
    if (!w.marker)
      out.push_back(fmt::format("{} has tables but no start marker", kColours[c].name));
    if (w.tables.empty()) out.push_back(fmt::format("{} has no table", kColours[c].name));
  }
  if (!any) out.push_back("place a start marker and a table");
  return out;
}

json LevelDocument::ToJson() const {
  json children = json::array();
  // Room 0 is expressed by having no room child at all.
  if (room != 0) children.push_back({{"prefab", Room().prefab}});
  for (const Obstacle& o : obstacles) {
    json child = {{"prefab", kObstaclePrefabs[static_cast<int>(o.kind)]}};
    PutPlacement(child, o.place);
    children.push_back(std::move(child));
  }
  for (int c = 0; c < kColourCount; ++c) {
    const Waiter& w = waiters[c];
    if (!w.Used()) continue;
    json fields = {{"ColorType", kColours[c].stored}};
    json components = json::array();
    if (!w.route.empty()) {
      // FromJson takes the anchors as the waiter's route only when this flag is set, so flag and
      // anchors have to be written together.
      fields["UseDefaultPath"] = true;
      components.push_back({{"type", kCreatorType}, {"fields", fields}});
      json anchors = json::array();
      for (FloorPoint p : w.route) anchors.push_back(Vec(p));
      components.push_back({{"type", kBezierType}, {"fields", {{"Anchors", anchors}}}});
    } else {
      components.push_back({{"type", kCreatorType}, {"fields", fields}});
    }
    json creator = {
        {"prefab", kCreatorPrefab}, {"name", kColours[c].name}, {"components", components}};
    if (w.marker) {
      // The marker is not a child of its own but an override of the StartPoint inside the creator
      // prefab, and FromJson looks for this same path.
      json start = {{"path", "StartPoint"}};
      PutPlacement(start, *w.marker);
      creator["overrides"] = json::array({start});
    }
    json tables = json::array();
    for (std::size_t i = 0; i < w.tables.size(); ++i) {
      json t = {{"prefab", kTablePrefab}, {"name", fmt::format("Table {}", i + 1)}};
      PutPlacement(t, w.tables[i]);
      tables.push_back(std::move(t));
    }
    creator["children"] = std::move(tables);
    children.push_back(std::move(creator));
  }
  // Written after everything the editor understands, so a child that stood between others in the
  // loaded file can end up later in the saved one.
  for (const json& e : extras) children.push_back(e);
  return {{"name", name}, {"children", std::move(children)}};
}

// Takes a child into the document only if all its keys are ones that ToJson can write again; other
// children go to extras whole. Values that are understood but invalid, such as a position with two
// elements, throw DocumentError.
LevelDocument LevelDocument::FromJson(const json& level) {
  if (!level.is_object()) throw DocumentError("a level is a JSON object");
  LevelDocument doc;
  doc.name = level.value("name", "");
  if (doc.name.empty() || doc.name.size() > 200) doc.name = "Level";
  const json* children = nullptr;
  if (auto it = level.find("children"); it != level.end()) {
    if (!it->is_array()) throw DocumentError("/children: expected an array");
    children = &*it;
  }
  // Unlike a child, an extra key at the root has no place in the document to be kept in, so the
  // level is refused and the key is not lost at the next save.
  if (!OnlyKeys(level, {"name", "children"}))
    throw DocumentError("the level's root holds more than a name and children");
  if (!children) return doc;
  bool roomSeen = false;
  std::array<bool, kColourCount> colourSeen{};
  for (std::size_t i = 0; i < children->size(); ++i) {
    const json& child = (*children)[i];
    const std::string where = fmt::format("/children/{}", i);
    // A child that is not an object gets an empty prefab, matches none of the cases below and ends
    // in extras.
    const std::string prefab = child.is_object() ? child.value("prefab", "") : "";
    bool taken = false;
    // Only the first room child sets the room; a further one goes to extras.
    for (int r = 0; r < kRoomCount && !taken; ++r)
      if (prefab == kRooms[r].prefab && OnlyKeys(child, {"prefab"}) && !roomSeen) {
        doc.room = r;
        roomSeen = taken = true;
      }
    for (int k = 0; k < 3 && !taken; ++k)
      if (prefab == kObstaclePrefabs[k] && OnlyKeys(child, {"prefab", "position", "rotation"})) {
        doc.obstacles.push_back({static_cast<ObstacleKind>(k), ReadPlacement(child, where)});
        taken = true;
      }
    if (!taken && prefab == kCreatorPrefab && child.value("active", true) &&
        OnlyKeys(child, {"prefab", "name", "components", "overrides", "children"})) {
      Waiter w;
      int colour = 0;
      bool fixed = false;
      std::vector<FloorPoint> anchors;
      // Stays true while everything in the waiter can be represented. Once false the whole child
      // goes to extras, but reading goes on, so an invalid number further down still throws.
      bool plain = true;
      for (const json& comp : child.value("components", json::array())) {
        const std::string type = comp.is_object() ? comp.value("type", "") : "";
        const json fields = comp.is_object() ? comp.value("fields", json::object()) : json();
        if (type == kCreatorType && fields.is_object()) {
          if (fields.contains("ColorType")) {
            colour = fields["ColorType"].is_string() ? ColourIndex(fields["ColorType"]) : -1;
            if (colour < 0) throw DocumentError(where + ": unknown ColorType");
          }
          fixed = fields.value("UseDefaultPath", false);
          plain = plain && OnlyKeys(fields, {"ColorType", "UseDefaultPath"});
        } else if (type == kBezierType && fields.is_object() && fields.contains("Anchors") &&
                   fields["Anchors"].is_array()) {
          for (std::size_t a = 0; a < fields["Anchors"].size(); ++a) {
            const json& p = fields["Anchors"][a];
            const std::string at = fmt::format("{}/Anchors/{}", where, a);
            if (!p.is_array() || p.size() != 3) throw DocumentError(at + ": expected [x, y, z]");
            anchors.push_back({Number(p[0], at), Number(p[2], at)});
          }
          plain = plain && OnlyKeys(fields, {"Anchors"});
        } else {
          plain = false;
        }
      }
      // A creator has a start point even without an override, so the marker begins at the default
      // placement and a StartPoint override replaces it.
      w.marker = Placement{};
      for (const json& o : child.value("overrides", json::array())) {
        if (!o.is_object() || o.value("path", "") != "StartPoint" ||
            !OnlyKeys(o, {"path", "position", "rotation"})) {
          plain = false;
          continue;
        }
        w.marker = ReadPlacement(o, where + "/overrides");
      }
      for (const json& t : child.value("children", json::array())) {
        if (!t.is_object() || t.value("prefab", "") != kTablePrefab ||
            !OnlyKeys(t, {"prefab", "name", "position", "rotation"})) {
          plain = false;
          continue;
        }
        w.tables.push_back(ReadPlacement(t, where + "/children"));
      }
      if (fixed) w.route = anchors;
      // The document has one waiter for each colour, and a second would overwrite the first. This
      // concerns only waiters it can represent; others go to extras whatever their colour.
      if (plain && colourSeen[colour])
        throw DocumentError(fmt::format("{}: a second {} waiter", where, kColours[colour].name));
      if (plain) {
        colourSeen[colour] = true;
        doc.waiters[colour] = std::move(w);
        taken = true;
      }
    }
    if (!taken) doc.extras.push_back(child);
  }
  return doc;
}

// Returns what is wrong with the name, or nothing when it can be used. The name becomes a file
// name, which is why separators and ".." are refused: "a.b" passes and "a..b" does not. The length
// is counted in bytes.
std::optional<std::string> CheckLevelName(std::string_view name) {
  // Has to come first, since front and back below need at least one character.
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxNameLength)
    return fmt::format("the name is longer than {} characters", kMaxNameLength);
  if (name.front() == '.') return "the name may not start with '.'";
  if (name.front() == ' ' || name.back() == ' ')
    return "the name may not start or end with a space";
  for (char c : name) {
    // Plain ranges give the same answer in every locale, where isalnum would not. Bytes of
    // accented letters fall outside them and are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_' || c == '.';
    if (!ok) {
      if (c == '/' || c == '\\') return "the name may not hold a path separator";
      return "the name may hold letters, digits, spaces, '-', '_' and '.' only";
    }
  }
  if (name.find("..") != std::string_view::npos) return "the name may not hold \"..\"";
  return std::nullopt;
}

fs::path LevelsFolder() { return Runtime::IO::DataDirectory() / "levels"; }

namespace {

// Both saving and loading by name come through here, so a name that fails CheckLevelName never
// becomes a path.
fs::path SavedPath(std::string_view name) {
  if (auto problem = CheckLevelName(name)) throw DocumentError(*problem);
  return LevelsFolder() / (std::string(name) + ".json");
}

}  // namespace

fs::path SaveLevel(const LevelDocument& doc, std::string_view name) {
  // The name is checked before the data directory is made, so a refused name creates nothing on
  // disk.
  const fs::path file = SavedPath(name);
  const fs::path folder = Runtime::IO::EnsureDataDirectory() / "levels";
  std::error_code ec;
  // The result is ignored because the folder usually exists already; what counts is whether a
  // directory is there afterwards, and the next test decides that.
  fs::create_directory(folder, ec);
  if (!fs::is_directory(folder, ec))
    throw Runtime::IO::IOError(folder.string() + ": cannot make the levels folder");
  Runtime::IO::WriteFileAtomic(file, doc.ToJson().dump(2) + "\n");
  return file;
}

LevelDocument LoadLevelFile(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = Runtime::IO::ReadFile(file, 1024 * 1024);
  } catch (const Runtime::IO::IOError& e) {
    // Callers such as RunEdit catch DocumentError for a level that cannot be opened, so a read
    // failure is passed on as one.
    throw DocumentError(e.what());
  }
  if (!text) throw DocumentError(file.string() + ": no such file");
  // With exceptions turned off, a syntax error gives a discarded value, which is tested next.
  json level = json::parse(*text, nullptr, false);
  if (level.is_discarded()) throw DocumentError(file.string() + ": not JSON");
  try {
    return LevelDocument::FromJson(level);
  } catch (const DocumentError& e) {
    // FromJson knows only the place inside the level, such as /children/3, so the file's name is
    // put in front here.
    throw DocumentError(file.string() + ": " + e.what());
  }
}

LevelDocument LoadSavedLevel(std::string_view name) { return LoadLevelFile(SavedPath(name)); }

}  // namespace Brovana::Editor
