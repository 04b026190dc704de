#pragma once
// Checks level files before they ship: the structure of the file (every problem the data loader
// finds, with the file, the JSON pointer and what is wrong) and the game's own rules, measured
// in the bundled room with the game's navigation settings:
//   - the level has at least one path creator;
//   - every creator has a start marker, and a table or a default (Bezier) route;
//   - every creator's colour has an entry in the game settings;
//   - start markers and tables (their rings) lie near y = 0 on the walkable floor, and every
//     table can be reached from its start marker;
//   - every table has a seated guest to serve;
//   - no two start markers are so close that a drag on one could pick the other;
//   - tables, chairs, seated guests, obstacles and start markers keep kWallClearance from the
//     walls' inner faces and do not overlap one another (a table's own chairs and guests aside).

#include <filesystem>
#include <string>
#include <vector>

namespace Brovana::Autoplay {

struct LevelProblem {
  std::string file;
  std::string where;  // a JSON pointer for structural problems, an object path for game rules
  std::string problem;
  // "file: where: problem"
  std::string Text() const;
};

// The room every level is played in, inside the asset folder.
inline constexpr const char* kRoomPrefab = "prefabs/room.json";
inline constexpr const char* kGameSettingsAsset = "configs/game_settings.json";

// Every problem of one level file; empty when the level is fine. `file` may lie outside the
// asset folder; what it refers to may not.
std::vector<LevelProblem> ValidateLevelFile(const std::filesystem::path& file,
                                            const std::filesystem::path& assetsRoot);

}  // namespace Brovana::Autoplay
