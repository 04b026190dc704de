#pragma once
// What stands on a level's floor, seen from above: each table top, chair and seated guest, each
// obstacle and each start marker as a convex outline on the ground plane, measured from what the
// game draws (the meshes' sizes, the guests' seated poses with their idle sway and their wave).
// The validator refuses a level where one of them comes too close to a wall or overlaps a piece
// that does not belong with it; the editor keeps its items inside the same clearance.

#include <filesystem>
#include <string>
#include <vector>

namespace Runtime {
class GameObject;
class Transform;
}  // namespace Runtime

namespace Brovana::Autoplay {

// The gap kept between what stands on the floor and a wall's inner face: the walls' caps reach
// 2 cm into the room, and a chair's back that touches the wall reads as sunk into it.
inline constexpr float kWallClearance = 0.05f;

struct GroundPoint {
  float x = 0, z = 0;
};

struct Footprint {
  std::string where;  // the object's path in the level: "Blue/Table 2", "Crate", "Blue/StartPoint"
  std::string part;   // "left chair", "guest on the left chair", "table", "start marker", "crate"
  int group = 0;      // pieces of one group stand together by design (a table, its chairs, guests)
  std::vector<GroundPoint> outline;  // convex, counter-clockwise; empty when nothing is drawn
  bool obstacle = false;             // a crate, counter or plant
};

// The room's floor on the ground plane; the walls' inner faces stand on its edges.
struct FloorRect {
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
};

// Every piece under `level`: tables of active path creators with their chairs and guests, the
// obstacles (objects with a NavMeshObstacle outside a table) and the start markers. Names are
// object paths below `root`.
std::vector<Footprint> LevelFootprints(const Runtime::GameObject& level,
                                       const Runtime::Transform* root);

std::vector<GroundPoint> ConvexHull(std::vector<GroundPoint> points);

// `t`'s path of object names below `root` ("Blue/Table 2"), or "(level root)" for the root.
std::string ObjectPath(const Runtime::Transform* t, const Runtime::Transform* root);

// The smallest distance from the outline to a wall's inner face (negative: that far into the
// wall) and the wall's name as the player sees it ("near", "far", "left", "right").
struct WallGap {
  float distance = 0;
  const char* wall = "";
};
WallGap NearestWall(const std::vector<GroundPoint>& outline, const FloorRect& floor);

// What the bundled pieces a level editor places cover, measured as LevelFootprints measures a
// level: a table's pieces (its top, each chair, each seated guest) for a table whose ring stands
// at the origin unturned, and a start marker's at the origin. Built from the prefabs under
// `assetsRoot`; DataError when they cannot be read.
struct PieceOutlines {
  std::vector<std::vector<GroundPoint>> table;
  std::vector<GroundPoint> marker;
};
PieceOutlines MeasurePieces(const std::filesystem::path& assetsRoot);

// How deep two convex outlines overlap (the least push that separates them); 0 or less when they
// do not.
float OverlapDepth(const std::vector<GroundPoint>& a, const std::vector<GroundPoint>& b);

}  // namespace Brovana::Autoplay
