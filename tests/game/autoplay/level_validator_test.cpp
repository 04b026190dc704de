// Level validation: the bundled levels pass, and each broken level is reported with every one
// of its problems.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/autoplay/level_validator.h"
#include "platform/core/log.h"

namespace {

namespace fs = std::filesystem;
using Brovana::Autoplay::LevelProblem;
using Brovana::Autoplay::ValidateLevelFile;

// Gives a test its own temporary folder, so that Check can write a level there and run the
// validator on a real file, with the bundled asset folder passed alongside. The log is captured
// for as long as the fixture lives.
class LevelValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in the buffer it is given, so the path is built in a writable
    // string, and pattern holds the real folder name only after the call. On failure the ASSERT
    // leaves SetUp and dir_ stays empty.
    std::string pattern = (fs::temp_directory_path() / "brovana-levels-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw on filesystem errors, so a failed cleanup
    // cannot fail a test whose checks passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::vector<LevelProblem> Check(const std::string& json) {
    fs::path file = dir_ / "level.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the validator opens it. A later call in the same test overwrites the same
    // level.json.
    std::ofstream(file) << json;
    return ValidateLevelFile(file, BROVANA_ASSETS_DIR);
  }
  // Puts one problem on a line, so that a level without problems gives an empty string and one
  // search covers the whole list.
  static std::string All(const std::vector<LevelProblem>& problems) {
    std::string out;
    for (const auto& p : problems) out += p.Text() + "\n";
    return out;
  }

  fs::path dir_;
  Runtime::ScopedLogCapture log_;
};

// A creator from the prefab with its colour, start marker and tables.
std::string Creator(const std::string& name, const std::string& colour, const std::string& start,
                    const std::string& tables, const std::string& extra = "") {
  // The arguments are pasted in as raw JSON: a colour name has to bring its own quotes, while 7
  // becomes a number. The extra text lands inside "fields" right after the colour, so it must
  // begin with a comma. It may also close the component and open another one, as the authored
  // route cases do; the closing braces that follow it here then end that last component.
  return R"({"prefab": "prefabs/path_creator.json", "name": ")" + name +
         R"(", "components": [{"type": "Brovana.Entities.EntityPathCreator", "fields": {"ColorType": )" +
         colour + extra + R"(}}], "overrides": [{"path": "StartPoint", "position": )" + start +
         R"(}], "children": [)" + tables + "]}";
}
// The position is a JSON array in text form, such as "[2, 0, 0]". No name is given, and the
// expected messages call such a table "Table".
std::string Table(const std::string& pos) {
  return R"({"prefab": "prefabs/table.json", "position": )" + pos + "}";
}
// Several children are joined by the caller with ", ", and their order fixes the index in paths
// such as /children/0 that the messages quote.
std::string Level(const std::string& children) {
  return R"({"name": "Test", "children": [)" + children + "]}";
}

TEST_F(LevelValidation, BundledLevelsHaveNoProblems) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels")) {
    ++files;
    // Comparing the text with "" instead of asking whether the list is empty makes a failure print
    // the problems themselves, and EXPECT lets the loop go on to the next file.
    EXPECT_EQ(All(ValidateLevelFile(entry.path(), BROVANA_ASSETS_DIR)), "") << entry.path();
  }
  // Without a minimum count, an empty folder would pass, as the loop would have checked nothing.
  EXPECT_GE(files, 9);
}

// Where a level puts its room, obstacles, start markers and rings, to the decimetre and whatever
// the colours: two levels alike in this are the same puzzle with the colours swapped.
std::string Layout(const fs::path& file) {
  const nlohmann::json level = nlohmann::json::parse(std::ifstream(file));
  // Describes an item by its prefab, or "?" if it has none, and its numbers in tenths: a position
  // of [2.04, 0, 0.06] becomes " 20 0 1". Names and colours are left out, which is what makes
  // recoloured copies compare equal.
  auto at = [](const nlohmann::json& item) {
    std::string out = item.value("prefab", std::string("?"));
    for (const char* key : {"position", "rotation"})
      if (item.contains(key))
        for (const auto& v : item[key])
          out += " " + std::to_string(std::lround(v.get<double>() * 10));
    return out;
  };
  // The multiset sorts the parts, so the order of items in the file makes no difference, and it
  // keeps duplicates, so two equal items do not count as one.
  std::multiset<std::string> parts;
  for (const auto& child : level["children"]) {
    parts.insert(at(child));
    // A start marker is an override and has no prefab, so a marker at [-3, 0, -1] is recorded as
    // "start? -30 0 -10". The prefix keeps it apart from an item without a prefab at the same
    // place.
    for (const auto& o : child.value("overrides", nlohmann::json::array()))
      if (o.value("path", "") == "StartPoint") parts.insert("start" + at(o));
    for (const auto& table : child.value("children", nlohmann::json::array()))
      parts.insert(at(table));
  }
  std::string out;
  for (const auto& p : parts) out += p + "\n";
  return out;
}

TEST_F(LevelValidation, NoTwoBundledLevelsShareALayout) {
  std::map<std::string, fs::path> seen;
  for (const auto& entry : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels")) {
    // emplace leaves an existing entry alone, so on a clash the iterator points to the file that
    // was seen first with this layout, and the message can name both.
    const auto [it, fresh] = seen.emplace(Layout(entry.path()), entry.path());
    EXPECT_TRUE(fresh) << entry.path().filename() << " lays out the room as "
                       << it->second.filename() << " does";
  }
}

// A name such as "Gray goes first" or "Past the crate" promises a waiter of that colour or an
// obstacle of that kind.
TEST_F(LevelValidation, ABundledLevelNamedAfterAColourOrAnObstacleHasOne) {
  for (const auto& entry : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels")) {
    const nlohmann::json level = nlohmann::json::parse(std::ifstream(entry.path()));
    // Both sets are filled from the whole level before the name is looked at, so the order of the
    // children does not matter.
    std::set<std::string> colours, prefabs;
    for (const auto& child : level["children"]) {
      prefabs.insert(child.value("prefab", ""));
      for (const auto& c : child.value("components", nlohmann::json::array()))
        if (c.value("type", "") == "Brovana.Entities.EntityPathCreator")
          colours.insert(c["fields"].value("ColorType", ""));
    }
    const std::string name = level.value("name", "");
    // The search is case-sensitive and finds the word anywhere in the name: "Past the crate"
    // requires a child with prefabs/crate.json.
    for (const std::string kind : {"crate", "counter", "plant"}) {
      if (name.find(kind) != std::string::npos) {
        EXPECT_TRUE(prefabs.contains("prefabs/" + kind + ".json"))
            << entry.path().filename() << " \"" << name << "\"";
      }
    }
    // Searching with the capital letter keeps words that merely contain the letters, such as
    // "covered", from counting as Red.
    for (const std::string colour : {"Blue", "Red", "Green", "Gray", "Yellow", "Purple"}) {
      std::string upper = colour;
      // ColorType is written in capitals, so "Gray" has to become "GRAY" before the lookup.
      // toupper is undefined for negative values, hence the cast to unsigned char first.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (name.find(colour) != std::string::npos) {
        EXPECT_TRUE(colours.contains(upper)) << entry.path().filename() << " \"" << name << "\"";
      }
    }
  }
}

// Rings 1 m across closer than 1.3 m nearly touch: the room stops reading at a glance.
TEST_F(LevelValidation, BundledLevelsKeepTheirRingsApart) {
  for (const auto& entry : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels")) {
    const nlohmann::json level = nlohmann::json::parse(std::ifstream(entry.path()));
    // Rings of different waiters go into one list, so they are compared with each other as well as
    // with those of the same waiter. Only x and z (elements 0 and 2) are kept, as the distance is
    // measured on the floor.
    std::vector<std::pair<double, double>> rings;
    for (const auto& child : level["children"])
      for (const auto& table : child.value("children", nlohmann::json::array()))
        if (table.value("prefab", "") == "prefabs/table.json")
          rings.emplace_back(table["position"][0].get<double>(),
                             table["position"][2].get<double>());
    // Starting j after i compares each pair once and never a ring with itself. The small tolerance
    // lets tables exactly 1.3 m apart pass: 2.3 - 1.0 in doubles gives slightly less than 1.3.
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = i + 1; j < rings.size(); ++j)
        EXPECT_GE(std::hypot(rings[i].first - rings[j].first, rings[i].second - rings[j].second),
                  1.3 - 1e-6)
            << entry.path().filename() << ": rings " << i << " and " << j;
  }
}

// One level text with the message fragments it must produce. Fragments may come from different
// problems, and further problems beyond the expected ones do not fail the case.
struct BadLevel {
  const char* what;
  std::string json;
  std::vector<std::string> expected;  // each must appear in some problem
};

TEST_F(LevelValidation, EachProblemIsReported) {
  // Blue, starting at (-3, -1) with a table at (2, 0), is the base that many cases below change in
  // one place. Red's marker at (-2.5, -1) is then 0.5 m from Blue's, inside the 1.2 m limit.
  const std::string good = Creator("Blue", R"("BLUE")", "[-3, 0, -1]", Table("[2, 0, 0]"));
  // Points and path elements count from 0: in the authored route cases the Bezier component is
  // components/1, after the creator itself, and Anchors/1/0 is the x of the second anchor. 1e39 is
  // valid JSON and fits a double, but exceeds the largest float, about 3.4e38. The case with two
  // broken creators makes sure that checking goes on after the first problem and the first
  // creator.
  const std::vector<BadLevel> cases = {
      {"no waiter", Level(R"({"name": "Empty"})"), {"no path creator"}},
      {"unknown colour",
       Level(Creator("Odd", "7", "[-3, 0, -1]", Table("[2, 0, 0]"))),
       {"Odd: colour 7 has no entry in the game settings"}},
      {"marker off the floor",
       Level(Creator("Blue", R"("BLUE")", "[9, 0, -1]", Table("[2, 0, 0]"))),
       {"Blue/StartPoint: the start marker at (9.00, 0.00, -1.00) is off the walkable floor"}},
      {"marker in the air",
       Level(Creator("Blue", R"("BLUE")", "[-3, 0.5, -1]", Table("[2, 0, 0]"))),
       {"the start marker at (-3.00, 0.50, -1.00) is not on the floor"}},
      {"no table, no route",
       Level(Creator("Blue", R"("BLUE")", "[-3, 0, -1]", "")),
       {"Blue: has no table and no default route"}},
      {"default route without a curve",
       Level(Creator("Gray", R"("GRAY")", "[-3, 0, -1]", "", R"(, "UseDefaultPath": true)")),
       {"UseDefaultPath is set but there is no Bezier route"}},
      {"table inside a crate",
       Level(R"({"prefab": "prefabs/crate.json", "position": [2, 0, 0]}, )" +
             Creator("Blue", R"("BLUE")", "[-3, 0, -1]", Table("[2, 0, 0]"))),
       {"Blue/Table: the table's ring at (2.00, 0.00, 0.00) is off the walkable floor"}},
      {"table cut off",
       Level(
           R"({"prefab": "prefabs/counter.json", "position": [3.5, 0, -2.5], "rotation": [0, 90, 0]}, )"
           R"({"prefab": "prefabs/counter.json", "position": [4.5, 0, -1.3]}, )" +
           Creator("Blue", R"("BLUE")", "[-3, 0, 1]", Table("[4.8, 0, -3.3]"))),
       {"the table cannot be reached from the start marker"}},
      {"markers too close",
       Level(good + ", " + Creator("Red", R"("RED")", "[-2.5, 0, -1]", Table("[-3, 0, 2]"))),
       {"Red: its start marker is within 1.2 m of Blue's"}},
      {"creator without its marker",
       Level(R"({"name": "Bare", "components": [{"type": "Brovana.Entities.EntityPathCreator"}]})"),
       {"Bare: has no start marker", "Bare: has no EndPointsParent"}},
      {"two broken creators",
       Level(Creator("Blue", "9", "[9, 0, 0]", Table("[2, 0, 0]")) + ", " +
             Creator("Red", R"("RED")", "[-3, 0, 3]", "")),
       {"Blue: colour 9", "Blue/StartPoint: the start marker at (9.00",
        "Red: has no table and no default route"}},
      {"authored route outside the room",
       Level(Creator("Gray", R"("GRAY")", "[-3, 0, -1]", "",
                     R"(, "UseDefaultPath": true}}, {"type": "Runtime.BezierPathComponent", )"
                     R"("fields": {"Anchors": [[-3, 0, -1], [20, 0, -1]])")),
       {"Gray: route point 1 at (20.00, 0.00, -1.00) lies outside the room"}},
      {"route anchor out of range",
       Level(Creator("Gray", R"("GRAY")", "[-3, 0, -1]", "",
                     R"(, "UseDefaultPath": true}}, {"type": "Runtime.BezierPathComponent", )"
                     R"("fields": {"Anchors": [[-3, 0, -1], [1e39, 0, -1]])")),
       {"/children/0/components/1/fields/Anchors/1/0: number 1e+39 is out of range"}},
      {"two waiters of one colour",
       Level(good + ", " + Creator("Blue 2", R"("BLUE")", "[-3, 0, 2]", Table("[2, 0, 2]"))),
       {"Blue 2: a second waiter of colour BLUE (the first is Blue); each colour has one waiter"}},
      {"structure",
       Level(R"({"name": "X", "components": [{"type": "NoSuchThing"}]})"),
       {"/children/0/components/0/type: unknown component type \"NoSuchThing\""}},
      {"structure in a prefab override",
       Level(
           R"({"prefab": "prefabs/table.json", "overrides": [{"path": "Nope", "active": false}]})"),
       {"/children/0/overrides/0/path: no child \"Nope\""}},
  };
  for (const BadLevel& c : cases) {
    std::vector<LevelProblem> problems = Check(c.json);
    // The fragments are looked for in the joined text, so a case does not depend on the order in
    // which the validator lists its problems.
    const std::string all = All(problems);
    EXPECT_FALSE(problems.empty()) << c.what;
    for (const std::string& e : c.expected)
      EXPECT_NE(all.find(e), std::string::npos) << c.what << ": expected \"" << e << "\" in\n"
                                                << all;
    // A problem must name the level file, even where the fault shows up in an override of a
    // prefab.
    for (const LevelProblem& p : problems)
      EXPECT_TRUE(p.file.ends_with("level.json")) << c.what << ": " << p.Text();
  }
}

// Like Table, but turned about the vertical axis by yaw degrees, which brings a side chair round
// to face the near or far wall.
std::string TurnedTable(const std::string& pos, int yaw) {
  return R"({"prefab": "prefabs/table.json", "position": )" + pos + R"(, "rotation": [0, )" +
         std::to_string(yaw) + ", 0]}";
}

// A table's back chair stands 2.69 m behind its ring, a side chair 1.09 m beside its centre;
// the default room's far wall is at z = 4, its near wall at z = -4, its side walls at x = +-6.
TEST_F(LevelValidation, FurnitureKeepsClearOfTheWallsAndOfEachOther) {
  // The default start marker lies away from the walls, so that a case reports the furniture it is
  // about; only the marker case passes another one.
  auto blue = [](const std::string& tables, const std::string& start = "[-3, 0, -1]") {
    return Creator("Blue", R"("BLUE")", start, tables);
  };
  struct Case {
    const char* what;
    std::string json;
    std::vector<std::string> expected;  // empty: no problem at all
  };
  // The distances follow from the chair offsets. A back chair reaches z = 1.4 + 2.69 = 4.09, which
  // is 0.09 m past the wall at 4; from 1.3 it ends at 3.99, too near for the 0.05 m margin; from
  // 1.25 it ends at 3.94 and passes. The table turned by 90 degrees reaches z = -3.0 - 1.09 =
  // -4.09. Tables at x = -1 and x = 1 have side chairs reaching 0.09 and -0.09, so these overlap.
  const std::vector<Case> cases = {
      {"back chair and guest in the far wall",
       Level(blue(Table("[0, 0, 1.4]"))),
       {"Blue/Table: the back chair stands 0.09 m inside the far wall (keep 0.05 m clear)",
        "Blue/Table: the guest on the back chair is"}},
      {"back chair touching the far wall",
       Level(blue(Table("[0, 0, 1.3]"))),
       {"Blue/Table: the back chair is 0.01 m from the far wall"}},
      {"back chair just clear", Level(blue(Table("[0, 0, 1.25]"))), {}},
      {"turned table's side chair in the near wall",
       Level(blue(TurnedTable("[0, 0, -3.0]", 90))),
       {"Blue/Table: the right chair stands 0.09 m inside the near wall"}},
      {"crate against the right wall",
       Level(R"({"prefab": "prefabs/crate.json", "position": [5.5, 0, 0]}, )" +
             blue(Table("[0, 0, 0]"))),
       {"Crate: the crate stands 0.02 m inside the right wall"}},
      {"start marker against the left wall",
       Level(blue(Table("[0, 0, 0]"), "[-5.52, 0, 0]")),
       {"Blue/StartPoint: the start marker stands 0.02 m inside the left wall"}},
      {"two tables' chairs in each other",
       Level(blue(Table("[-1, 0, 0]")) + ", " +
             Creator("Red", R"("RED")", "[3, 0, -2]", Table("[1, 0, 0]"))),
       {"Blue/Table: the ", "overlaps Red/Table's "}},
      {"furniture over a crate",
       Level(R"({"prefab": "prefabs/crate.json", "position": [3, 0, 1.6]}, )" +
             blue(Table("[3, 0, 0]"))),
       {"overlaps Crate by"}},
  };
  for (const Case& c : cases) {
    const std::string all = All(Check(c.json));
    // An empty expectation is the strict case: the loop below would check nothing, so the text has
    // to be compared with "" here.
    if (c.expected.empty()) {
      EXPECT_EQ(all, "") << c.what;
    }
    for (const std::string& e : c.expected)
      EXPECT_NE(all.find(e), std::string::npos) << c.what << ": expected \"" << e << "\" in\n"
                                                << all;
  }
}

TEST_F(LevelValidation, MissingOrBrokenFilesAreProblemsNotCrashes) {
  std::vector<LevelProblem> missing = ValidateLevelFile(dir_ / "nope.json", BROVANA_ASSETS_DIR);
  // ASSERT, because the next line reads element 0. The count also pins that an unreadable file
  // gives a single problem and no further ones that follow from it.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].problem.find("file not found"), std::string::npos);
  // The text breaks off after the colon, so the file exists but cannot be parsed.
  std::vector<LevelProblem> broken = Check("{\"name\": ");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_NE(broken[0].problem.find("not valid JSON"), std::string::npos);
  // This level is well-formed JSON, so it gets past the parser; the one thing reported is the ".."
  // in the prefab path, which points above the asset folder.
  std::vector<LevelProblem> outside = Check(Level(R"({"prefab": "../outside.json"})"));
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_NE(outside[0].problem.find("leaves the asset folder"), std::string::npos);
}

}  // namespace
