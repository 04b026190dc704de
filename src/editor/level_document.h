#pragma once
// The level being edited, as plain data: the room, one waiter per colour (its start marker, its
// tables and an optional authored route) and the obstacles, in floor coordinates (x to the
// right, z away from the camera, metres; yaw in degrees about the vertical). It reads and
// writes the bundled level format, so a saved level goes through `validate`, `validate --prove`
// and `share` like any other. Children of a level file the editor has no tool for are kept as
// they are and written back after the edited ones.

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Brovana::Editor {

class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FloorPoint {
  double x = 0, z = 0;
  bool operator==(const FloorPoint&) const = default;
};

struct Placement {
  FloorPoint at;
  double yaw = 0;
  bool operator==(const Placement&) const = default;
};

enum class ObstacleKind { Crate, Counter, Plant };

struct Obstacle {
  ObstacleKind kind = ObstacleKind::Crate;
  Placement place;
  bool operator==(const Obstacle&) const = default;
};

struct Waiter {
  std::optional<Placement> marker;
  std::vector<Placement> tables;
  // Non-empty (two points or more, the first on the marker): the waiter walks this route and
  // the player does not draw one.
  std::vector<FloorPoint> route;
  bool Used() const { return marker || !tables.empty(); }
  bool operator==(const Waiter&) const = default;
};

struct RoomPrefab {
  const char* prefab;
  const char* label;
  double width, depth;
};
inline constexpr RoomPrefab kRooms[] = {{"prefabs/room.json", "12 x 8", 12, 8},
                                        {"prefabs/room_wide.json", "14 x 9", 14, 9},
                                        {"prefabs/room_deep.json", "12 x 10", 12, 10},
                                        {"prefabs/room_large.json", "15 x 10", 15, 10}};
inline constexpr int kRoomCount = static_cast<int>(std::size(kRooms));

// The route colours in their stored order (BLUE 0 .. PURPLE 5).
inline constexpr int kColourCount = 6;
struct ColourInfo {
  const char* stored;  // the ColorType name in level files
  const char* name;    // the creator's name, as the prover's messages show it
  const char* symbol;  // the mark on its start marker, rings and waiter
};
inline constexpr ColourInfo kColours[kColourCount] = {
    {"BLUE", "Blue", "circle"},  {"RED", "Red", "square"},     {"GREEN", "Green", "triangle"},
    {"GRAY", "Gray", "diamond"}, {"YELLOW", "Yellow", "star"}, {"PURPLE", "Purple", "cross"}};

const char* ObstacleName(ObstacleKind kind);
// Half extents (x, z) of what an obstacle covers as drawn, unturned.
FloorPoint ObstacleHalfSize(ObstacleKind kind);
// Where a table's furniture with its chairs and seated guests is drawn and picked on the plan: a
// box this far behind the ring, along the table's own +z, with these half extents (what keeps it
// from walls and other items is the measured outlines).
inline constexpr double kFurnitureCentre = 1.75;
inline constexpr FloorPoint kFurnitureHalf{1.1, 0.95};

// What a click picked.
struct ItemRef {
  enum class Kind { None, Marker, Table, Obstacle };
  Kind kind = Kind::None;
  int colour = -1;  // markers and tables
  int index = -1;   // tables (within the colour) and obstacles
  explicit operator bool() const { return kind != Kind::None; }
  bool operator==(const ItemRef&) const = default;
};

// Metres from a start marker within which a drag begins its route, as in play.
inline constexpr double kRouteGrab = 1.0;
// A point of a drawn route is laid each time the finger moved this far, as in play.
inline constexpr double kRouteStep = 0.2;
// Points an authored route may keep; its line shows 250.
inline constexpr std::size_t kMaxRoutePoints = 250;

class LevelDocument {
 public:
  // Measures the bundled table and start marker from the prefabs under `assets`, as the level
  // validator measures them, so that the editor keeps its items by the validator's own outlines.
  // Once a process, before any outline is asked for; DataError when the prefabs cannot be read.
  static void MeasurePieces(const std::filesystem::path& assets);

  std::string name = "New level";
  int room = 0;
  std::array<Waiter, kColourCount> waiters;
  std::vector<Obstacle> obstacles;
  nlohmann::json extras = nlohmann::json::array();

  const RoomPrefab& Room() const { return kRooms[room]; }
  // The point moved inside the room's floor (a margin from its walls), on a 5 cm grid.
  FloorPoint Clamp(FloorPoint p) const;

  // Each placement returns what it placed. A colour has one marker: placing it again moves it.
  // Markers, tables and obstacles are kept whole inside the room with the validator's clearance
  // from the walls, also when moved, turned or re-roomed. A placement, move or turn that would
  // put one into another (a chair into a crate, a guest onto a start marker) is refused: the
  // placement returns nothing, Move and Turn return false and the item stays where it was.
  ItemRef PlaceMarker(int colour, FloorPoint p);
  ItemRef PlaceTable(int colour, FloorPoint p);
  ItemRef PlaceObstacle(ObstacleKind kind, FloorPoint p);
  bool Move(ItemRef item, FloorPoint p);
  // Adds degrees to the item's yaw (kept in [0, 360)).
  bool Turn(ItemRef item, double degrees);
  bool SetYaw(ItemRef item, double yaw);
  // Removing a marker removes its authored route; removing a table renumbers the rest.
  bool Remove(ItemRef item);
  const Placement* Find(ItemRef item) const;
  // What the item covers standing at `at`: outlines on the floor (a marker's rim, an obstacle's
  // box, a table's top, each chair and each guest, as the validator measures them).
  std::vector<std::vector<FloorPoint>> Outlines(ItemRef item, Placement at) const;
  // Another item that the item would overlap if it stood at `at` (none: an empty ItemRef).
  ItemRef Blocking(ItemRef item, Placement at) const;
  // The topmost item whose footprint holds p: markers, then tables, then obstacles.
  ItemRef HitTest(FloorPoint p) const;
  // The colour whose marker lies within kRouteGrab of p (the nearest), or -1.
  int MarkerNear(FloorPoint p) const;

  // Stores a drawn route (finger samples) as the colour's authored route: the first point is
  // put on the marker, points are laid every kRouteStep and straight runs thinned out.
  // False (nothing stored) without a marker or when the drag is too short.
  bool SetRoute(int colour, const std::vector<FloorPoint>& finger);
  void ClearRoute(int colour);
  // A new room keeps the items, moved inside the new floor.
  void SetRoom(int index);

  // Problems the editor can see before any check runs ("Red has tables but no start marker").
  std::vector<std::string> Gaps() const;

  nlohmann::json ToJson() const;
  // Throws DocumentError naming what is wrong.
  static LevelDocument FromJson(const nlohmann::json& level);

  bool operator==(const LevelDocument&) const = default;

 private:
  Placement* FindMutable(ItemRef item) { return const_cast<Placement*>(Find(item)); }
  // The item's point clamped as Clamp does, then moved in so that what stands on the floor
  // with it (a marker, a table's furniture and guests, an obstacle) keeps clear of the walls.
  FloorPoint Fit(ItemRef item, FloorPoint p, double yaw) const;
};

// Level names are file names in the data directory's "levels" folder: 1..64 characters of
// letters, digits, space, '-', '_' and '.', not starting with '.' (so no "..", no hidden file,
// no path separator). nullopt when fine, else the reason.
inline constexpr std::size_t kMaxNameLength = 64;
std::optional<std::string> CheckLevelName(std::string_view name);

// <data directory>/levels
std::filesystem::path LevelsFolder();
// Writes <data directory>/levels/NAME.json crash-safely and returns its path. Throws
// DocumentError for a bad name and Runtime::IO::IOError when the disk refuses.
std::filesystem::path SaveLevel(const LevelDocument& doc, std::string_view name);
// Reads a level file anywhere (FromJson's errors, or the file's own); throws DocumentError.
LevelDocument LoadLevelFile(const std::filesystem::path& file);
// The saved level called NAME (its name checked like SaveLevel's).
LevelDocument LoadSavedLevel(std::string_view name);

}  // namespace Brovana::Editor
