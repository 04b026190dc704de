/*
 * Checks how scenes, prefabs and config assets are loaded from JSON, which errors bad files give,
 * how large a build may grow and how preferences are stored. The fixture registers the component
 * types and gives each test an empty folder, which the test fills with Write. An AssetDatabase
 * over that folder feeds a SceneBuilder, which creates the objects in an Engine. A failed build
 * throws a DataError with file, JSON pointer and problem, and must leave the engine without root
 * objects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_test_types.h"
#include "platform/core/config_asset.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/scene_loader.h"
#include "platform/io/files.h"

using namespace Runtime;
namespace fs = std::filesystem;

namespace {

class TestConfig : public ConfigAsset {
  RUNTIME_TYPE(TestConfig, "CoreTest.TestConfig")
 public:
  int Lives = 3;
  std::vector<std::string> Names;
  void Reflect(FieldVisitor& v) override {
    Field(v, "Lives", Lives);
    Field(v, "Names", Names);
  }
};

// Its shared_ptr field is filled from {"asset": path}, with the path taken relative to the asset
// folder.
class ConfigUser : public Component {
  RUNTIME_TYPE(ConfigUser, "CoreTest.ConfigUser")
 public:
  std::shared_ptr<TestConfig> Config;
  void Reflect(FieldVisitor& v) override { Field(v, "Config", Config); }
};

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreTest::RegisterTestTypes();
    TypeRegistry::Add<TestConfig>();
    TypeRegistry::Add<ConfigUser>();
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    root = fs::temp_directory_path() /
           ("brovana-core-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(root);
    fs::create_directories(root / "prefabs");
    fs::create_directories(root / "configs");
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // next line reads it. It does not create folders, which is why SetUp makes prefabs and configs.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
  fs::path root;
  ScopedLogCapture log;
};

TEST_F(DataDir, SceneWithPrefabReferencesAndAssetLoads) {
  Write("configs/game.json",
        R"({"type": "CoreTest.TestConfig", "fields": {"Lives": 5, "Names": ["a", "b"]}})");
  Write("prefabs/thing.json", R"({"name": "Thing", "id": "root", "children": [
      {"name": "Hand", "id": "hand", "position": [1, 2, 3]}],
      "components": [{"type": "CoreTest.Holder", "fields": {"Count": 1, "Spot": {"ref": "hand"}}}]})");
  // The instance lists CoreTest.Holder again, and its fields are laid over the prefab's component
  // instead of adding a second one. The id "rec" resolves by the type of the field: Rec gets the
  // Recorder on that object, Other the object itself and Points its Transform.
  Write("scene.json", R"({"name": "Game", "objects": [
      {"name": "Rec", "id": "rec", "components": [{"type": "CoreTest.Recorder", "fields": {"Label": "r"}}]},
      {"prefab": "prefabs/thing.json", "name": "Thing1", "position": [10, 0, 0],
       "components": [{"type": "CoreTest.Holder", "fields": {"Title": "one", "Rec": {"ref": "rec"},
                       "Other": {"ref": "rec"}, "Points": [{"ref": "rec"}, null]}},
                      {"type": "CoreTest.ConfigUser", "fields": {"Config": {"asset": "configs/game.json"}}}]}
  ]})");
  Engine engine;
  AssetDatabase assets(root);
  SceneBuilder builder(engine, assets);
  auto roots = builder.BuildScene("scene.json");
  ASSERT_EQ(roots.size(), 2u);
  GameObject* thing = roots[1];
  EXPECT_EQ(thing->GetName(), "Thing1");
  auto* h = thing->GetComponent<CoreTest::Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Count, 1);      // from the prefab
  EXPECT_EQ(h->Title, "one");  // from the instance
  EXPECT_EQ(h->Spot.get(), thing->transform()->Find("Hand"));
  // The instance sits at x = 10 and the hand at x = 1 within it, which gives 11.
  EXPECT_TRUE(h->Spot->position() == Vector3(11, 2, 3));
  EXPECT_EQ(h->Rec.get(), roots[0]->GetComponent<CoreTest::Recorder>());
  EXPECT_EQ(h->Other.get(), roots[0]);
  ASSERT_EQ(h->Points.size(), 2u);
  EXPECT_EQ(h->Points[0].get(), roots[0]->transform());
  // A null in the list stays as an empty entry, so the list keeps its length of two.
  EXPECT_FALSE(h->Points[1]);
  auto* cu = thing->GetComponent<ConfigUser>();
  ASSERT_TRUE(cu->Config);
  EXPECT_EQ(cu->Config->Lives, 5);
  EXPECT_EQ(cu->Config->Names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(roots[0]->GetComponent<CoreTest::Recorder>()->Label, "r");
}

TEST_F(DataDir, BadFilesGiveOneClearErrorWithFileAndPointer) {
  // The pointer must match exactly, while the problem only has to occur somewhere in the message.
  struct Case {
    const char* scene;
    const char* pointer;
    const char* problem;
  };
  // Several numbers sit just past different limits. 1e400 is too large even for a double, so the
  // message quotes it as written; 1e39 fits a double but not a float, whose largest value is about
  // 3.4e38; 1e10 does not fit a 32-bit integer. In the last case the id "a" is found, although it
  // stands after the component that uses it, but the object has no Recorder to point to.
  const Case cases[] = {
      {R"({"name": "G", "objects": [{"name": "A",)", "/objects/0", "not valid JSON"},
      {R"({"name": "G", "objects": [{"components": [{"type": "Nope"}]}]})",
       "/objects/0/components/0/type", "unknown component type \"Nope\""},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.Holder", "fields": {"Bogus": 1}}]}]})",
       "/objects/0/components/0/fields/Bogus", "unknown field"},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.Holder", "fields": {"Count": "x"}}]}]})",
       "/objects/0/components/0/fields/Count", "expected an integer, got a string"},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.Holder", "fields": {"Other": {"ref": "ghost"}}}]}]})",
       "/objects/0/components/0/fields/Other/ref", "no object with id \"ghost\""},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.ConfigUser", "fields": {"Config": {"asset": "../etc/passwd"}}}]}]})",
       "/objects/0/components/0/fields/Config", "leaves the asset folder"},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.ConfigUser", "fields": {"Config": {"asset": "/etc/passwd"}}}]}]})",
       "/objects/0/components/0/fields/Config", "must be relative"},
      {R"({"name": "G", "objects": [{"prefab": "prefabs/missing.json"}]})", "/objects/0/prefab",
       "does not exist"},
      {R"({"name": "G", "objects": [{"name": "A", "layer": 40}]})", "/objects/0/layer", "0..31"},
      {R"({"name": "G", "objects": [{"name": "A"}, {"position": [0, 1, 1e400]}]})",
       "/objects/1/position/2", "number 1e400 is out of range"},
      {R"({"name": "G", "objects": [{"rotation": [1e39, 0, 0]}]})", "/objects/0/rotation/0",
       "number 1e+39 is out of range"},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.Holder", "fields": {"Count": 1e10}}]}]})",
       "/objects/0/components/0/fields/Count", "expected an integer"},
      {R"({"name": "G", "objects": [{"components": [{"type": "CoreTest.Holder", "fields": {"Rec": {"ref": "a"}}}], "id": "a"}]})",
       "/objects/0/components/0/fields/Rec", "has no CoreTest.Recorder"},
  };
  // With ".json" the file name comes to 305 bytes, over the limit of 255.
  const std::string longName(300, 'a');
  const std::string overlong =
      R"({"name": "G", "objects": [{"prefab": "prefabs/)" + longName + R"(.json"}]})";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Case keeps bare pointers, so the string must stay alive and unchanged until the loop is over.
  all.push_back({overlong.c_str(), "/objects/0/prefab", "has a name longer than 255 bytes"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.scene);
    Write("bad.json", c.scene);
    // A new engine for each case, so the check for leftovers concerns this build alone.
    Engine engine;
    AssetDatabase assets(root);
    SceneBuilder builder(engine, assets);
    try {
      builder.BuildScene("bad.json");
      // Reached only when nothing was thrown. It records a failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const DataError& e) {
      EXPECT_EQ(e.file(), "bad.json");
      EXPECT_EQ(e.pointer(), std::string(c.pointer) == "/" ? "" : c.pointer);
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
    EXPECT_TRUE(engine.RootObjects().empty());  // nothing half-built stays behind
  }
}

TEST_F(DataDir, PrefabsThatMultiplyStopAtTheObjectLimitNamingTheChain) {
  // Each file holds four of the next: 4^4 objects from four small files.
  for (int i = 0; i < 4; ++i) {
    // The last of the four files holds plain leaves, which ends the chain; each of the others
    // names the next file four times.
    std::string child = i == 3 ? R"({"name": "Leaf"})"
                               : R"({"prefab": "prefabs/p)" + std::to_string(i + 1) + R"(.json"})";
    Write(
        "prefabs/p" + std::to_string(i) + ".json",
        R"({"name": "P", "children": [)" + child + "," + child + "," + child + "," + child + "]}");
  }
  Write("scene.json", R"({"name": "G", "objects": [{"prefab": "prefabs/p0.json"}]})");
  EXPECT_EQ(SceneBuilder::DefaultObjectLimit(), 100000);
  // A builder takes the default limit when it is constructed, so this one keeps 200 although the
  // default is put back before it builds.
  SceneBuilder::SetDefaultObjectLimit(200);
  Engine engine;
  AssetDatabase assets(root);
  SceneBuilder builder(engine, assets);
  // Zero brings back the built-in default. Doing it before the build means that no failure there
  // can leave the low limit to later tests.
  SceneBuilder::SetDefaultObjectLimit(0);
  try {
    builder.BuildScene("scene.json");
    ADD_FAILURE() << "no error";
  } catch (const DataError& e) {
    // The error names the file being expanded when the limit was passed, here the one that holds
    // the leaves, and not the scene that started the chain.
    EXPECT_EQ(e.file(), "prefabs/p3.json");
    EXPECT_EQ(e.problem(),
              "more than 200 objects in one build (through prefabs prefabs/p0.json > "
              "prefabs/p1.json > prefabs/p2.json > prefabs/p3.json)");
  }
  EXPECT_TRUE(engine.RootObjects().empty());
  // Uses the same engine, so it also shows that the failed build did not spoil it. The count is 1
  // + 4 + 16 + 64 + 256 = 341.
  SceneBuilder generous(engine, assets);
  EXPECT_EQ(generous.BuildScene("scene.json").size(), 1u);  // 341 objects fit the default
}

TEST_F(DataDir, PreferencesSurviveAndADamagedFileGivesDefaultsOnce) {
  // The override holds for the whole process, so the test has to undo it at the end. Reload then
  // drops values already read from elsewhere.
  IO::SetDataDirectoryOverride(root);
  Preferences::Reload();
  EXPECT_EQ(Preferences::GetInt("isVibroOn", 1), 1);
  Preferences::SetInt("isVibroOn", 0);
  Preferences::Save();
  // Without reading the file again, the next check could be met by the value still in memory.
  Preferences::Reload();
  EXPECT_EQ(Preferences::GetInt("isVibroOn", 1), 0);
  // Cut off after the comma, so it is not valid JSON. The stored 0 is still readable in the text,
  // yet the whole file is given up and the default 1 comes back.
  Write("preferences.json", "{\"isVibroOn\": 0,");
  Preferences::Reload();
  EXPECT_EQ(Preferences::GetInt("isVibroOn", 1), 1);
  EXPECT_EQ(Preferences::GetInt("other", 7), 7);
  // Two values were read from the damaged file, but it is reported once.
  EXPECT_EQ(log->Count(LogChannel::Warning, "damaged"), 1u);
  // Saving after the damage must give a file that can be read again.
  Preferences::SetInt("a", 2);
  Preferences::Save();
  Preferences::Reload();
  EXPECT_EQ(Preferences::GetInt("a", 0), 2);
  // An empty path lifts the override, and the reload keeps this test's values from reaching later
  // ones.
  IO::SetDataDirectoryOverride({});
  Preferences::Reload();
}

}  // namespace
