// Every truncation and every single-bit flip of a real progress save and of a real preferences
// file is refused as a whole: the game never plays on from a record or a setting that was not
// written.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../../support/temp_data_dir.h"
#include "framework/common/tool_saver.h"
#include "game/data/data_game_state.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/io/files.h"

namespace {

namespace fs = std::filesystem;
using Brovana::Data::DataGameState;
using Zentrik::Common::ToolSaver;

// Plain writes of a new file: the sweep makes thousands, which need no durability (and
// truncating in place would make some file systems flush each one).
void Put(const fs::path& p, const std::string& bytes) {
  fs::remove(p);
  // The temporary stream closes at the end of the statement, so the bytes can be read as soon as
  // Put returns. Binary mode keeps them exactly as given.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Calls check with each shorter length from 0 to size - 1 and then with each single bit changed,
// always starting from the good bytes, so damage never adds up. A file of 10 bytes gives 10
// truncations and 80 flips, 90 calls in all.
template <class F>
void ForEachDamage(const std::string& good, F&& check) {
  for (std::size_t n = 0; n < good.size(); ++n)
    check(good.substr(0, n), "truncated to " + std::to_string(n));
  for (std::size_t i = 0; i < good.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      // The exclusive or changes one bit and leaves the other seven: bit 1 of 'A' (65) gives 'C'
      // (67).
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      check(bad, "bit " + std::to_string(bit) + " of byte " + std::to_string(i));
    }
}

TEST(DamagedFiles, EveryTruncationAndBitFlipOfASaveIsRejected) {
  TestSupport::TempDataDir dir;
  Runtime::ScopedLogCapture log;
  DataGameState state;
  state.Money = 123456789;
  state.HardCurrency = 77;
  state.TotalMoney = 987654321;
  state.CurrentLevel = 41;
  state.LevelParamter1 = 3;
  state.AppClosedDateTime.ticks = 638400000000000000;
  ToolSaver::Instance().Save("/saves", state);
  const fs::path file = ToolSaver::PathFor<DataGameState>("/saves");
  const std::string good = *Runtime::IO::ReadFile(file);
  // The undamaged file has to load first; otherwise the null results below would prove nothing
  // about the damage.
  ASSERT_NE(ToolSaver::Instance().Load<DataGameState>("/saves"), nullptr);

  int rejected = 0;
  ForEachDamage(good, [&](const std::string& bad, const std::string& what) {
    Put(file, bad);
    auto loaded = ToolSaver::Instance().Load<DataGameState>("/saves");
    // Inside a lambda ASSERT returns from that one call only, so the sweep goes on after a
    // failure. The count of rejections then comes out short in the check after the loop.
    ASSERT_EQ(loaded, nullptr) << what << " was accepted";
    ++rejected;
  });
  // Nine for each byte: one truncation and eight bit flips.
  EXPECT_EQ(rejected, static_cast<int>(good.size() * 9));
  EXPECT_EQ(log->Messages(Runtime::LogChannel::Error).size(), 0u);
}

TEST(DamagedFiles, EveryTruncationAndBitFlipOfPreferencesGivesTheDefaultsAndIsSetAside) {
  TestSupport::TempDataDir dir;
  Runtime::ScopedLogCapture log;
  const std::map<std::string, int> values = {
      {"isVibroOn", 1}, {"isSoundOn", 0}, {"isAnalyticsOn", 1}, {"cash_started_level", 12}};
  for (const auto& [k, v] : values) Runtime::Preferences::SetInt(k, v);
  ASSERT_TRUE(Runtime::Preferences::Save());
  const fs::path file = Runtime::Preferences::FilePath();
  const std::string good = *Runtime::IO::ReadFile(file);
  // Reload makes the comparison below use what was read back from the file rather than the values
  // just set.
  Runtime::Preferences::Reload();
  ASSERT_EQ(Runtime::Preferences::All(), values);

  ForEachDamage(good, [&](const std::string& bad, const std::string& what) {
    Put(file, bad);
    // The copy set aside in the previous round has to go, or the last check could be met by an old
    // file. The log is cleared for the same reason, since exactly one warning is expected per
    // round.
    fs::remove(file.string() + ".damaged");
    log->Clear();
    Runtime::Preferences::Reload();
    const auto loaded = Runtime::Preferences::All();
    if (loaded == values) return;  // a flip in the layout, such as a space, changes nothing
    // It is all or nothing: flipping bit 0 of the '2' in 12 gives 13, which is still a valid
    // number, yet the whole file must be refused.
    ASSERT_TRUE(loaded.empty()) << what << " was read as other preferences";
    ASSERT_EQ(log->Messages(Runtime::LogChannel::Warning).size(), 1u) << what;
    ASSERT_FALSE(fs::exists(file)) << what;
    // The damaged bytes are moved aside unchanged, so they can still be looked at afterwards.
    ASSERT_EQ(*Runtime::IO::ReadFile(file.string() + ".damaged"), bad) << what;
  });
}

TEST(DamagedFiles, PreferencesOfOlderBuildsStillLoad) {
  TestSupport::TempDataDir dir;
  // A bare object of names and numbers is accepted as it stands, so the reader cannot insist on
  // any extra data in the file.
  Put(Runtime::Preferences::FilePath(), "{\n  \"isVibroOn\": 0,\n  \"level\": 4\n}\n");
  Runtime::Preferences::Reload();
  EXPECT_EQ(Runtime::Preferences::All(),
            (std::map<std::string, int>{{"isVibroOn", 0}, {"level", 4}}));
}

}  // namespace

namespace {

TEST(SaveFolders, AFolderArgumentThatLeavesTheDataDirectoryIsRefused) {
  TestSupport::TempDataDir dir;
  Runtime::ScopedLogCapture log;
  // The first two lack the leading slash, and the others climb out of the data directory;
  // "/a/../../b" goes down one folder and up two. PathFor and Save throw for them, while Load
  // answers with null.
  for (const char* bad : {"", "saves", "/../escaped", "/a/../../b", "/.."}) {
    EXPECT_THROW(ToolSaver::PathFor<DataGameState>(bad), Runtime::IO::IOError) << bad;
    EXPECT_THROW(ToolSaver::Instance().Save(bad, DataGameState{}), Runtime::IO::IOError) << bad;
    EXPECT_EQ(ToolSaver::Instance().Load<DataGameState>(bad), nullptr) << bad;
  }
  // Only a whole ".." part counts as climbing, so a name that merely begins with two dots is
  // allowed. The type's name is appended to the folder argument to form the file name.
  EXPECT_EQ(ToolSaver::PathFor<DataGameState>("/..x"), (dir.path() / "..x_DataGameState").string());
  // Neither the refused saves nor the path lookup may leave a file or folder behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

}  // namespace
