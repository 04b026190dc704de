/*
 * Checks that records saved by the store come back intact and that bad files give null and a log
 * line instead of a crash. Most tests save into a private temporary directory, then load through
 * the same store or put bytes in the file's place first. Damaged binary files are built by Frame,
 * which gives a bad body a correct checksum so that the checks behind the checksum are reached
 * too. The last test kills a writing process and looks for a record mixed from two saves.
 */
#include "framework/common/tool_saver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "platform/core/log.h"
#include "stock_test_util.h"

using Runtime::LogChannel;
using Zentrik::Common::Singleton;
using Zentrik::Common::ToolSaver;
namespace BinaryRecord = Zentrik::Common::BinaryRecord;
using namespace StockTest;

namespace {

// Needed because == calls -0.0 and 0.0 equal, and a NaN unequal to itself. F must have no padding
// bytes, which holds for the float and double used here.
template <class F>
bool SameBits(F a, F b) {
  return std::memcmp(&a, &b, sizeof(F)) == 0;
}

// Picks values that a careless encoder would lose. The stored sample further down matches this
// record byte for byte, so a change to any value here breaks that test.
EveryField FullRecord() {
  EveryField r;
  r.Flag = true;
  r.Small = std::numeric_limits<std::int32_t>::min();
  // A trip through double would round this up to 2^63, which no longer fits the field.
  r.Large = std::numeric_limits<std::int64_t>::max();
  r.Single = -0.0f;
  // Doubles near 0.1 are about 1.39e-17 apart, so adding 1e-17 rounds up to the next one. Sixteen
  // significant digits would print it as plain 0.1 and lose the step.
  r.Wide = 0.1 + 1e-17;
  // The nul is appended as a single char because building a string from a literal stops at the
  // first nul. The text must keep "end" after it.
  r.Text = std::string("caf\xC3\xA9 \xE2\x9C\x93 nul:") + '\0' + "end";
  r.Flat = {std::numeric_limits<float>::denorm_min(), -3.4e38f};
  r.Spot = {0.1f, 1e-30f, 12345.678f};
  // The squares add up to 0.01 + 0.04 + 0.09 + 0.81 = 0.95, so a store that normalised on the way
  // would change the bits.
  r.Turn = Runtime::Quaternion{0.1f, 0.2f, 0.3f, 0.9f};  // deliberately not unit length
  r.Tint = {0.2f, 0.4f, 0.6f, 0.8f};
  // Doubles of this size are 128 apart, so an odd number like this one survives only as an
  // integer.
  r.When = Runtime::DateTime{637'500'000'000'000'123};
  r.State = Mood::Busy;
  r.Nested = {7, "inner"};
  r.Maybe = std::make_shared<Inner>(Inner{-2, "maybe"});
  r.Numbers = {1, -1, 1 << 30};
  r.Items = {{1, "a"}, {2, "b"}};
  return r;
}

// Compares bits where rounding could hide behind ==. exactQuaternion is false for the JSON form,
// where Turn is compared with the quaternion's own ==.
void ExpectSame(const EveryField& a, const EveryField& b, bool exactQuaternion) {
  EXPECT_EQ(a.Flag, b.Flag);
  EXPECT_EQ(a.Small, b.Small);
  EXPECT_EQ(a.Large, b.Large);
  EXPECT_TRUE(SameBits(a.Single, b.Single));
  EXPECT_TRUE(SameBits(a.Wide, b.Wide));
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_TRUE(SameBits(a.Flat.x, b.Flat.x) && SameBits(a.Flat.y, b.Flat.y));
  EXPECT_TRUE(SameBits(a.Spot.x, b.Spot.x) && SameBits(a.Spot.y, b.Spot.y) &&
              SameBits(a.Spot.z, b.Spot.z));
  if (exactQuaternion) {
    EXPECT_TRUE(SameBits(a.Turn.x, b.Turn.x) && SameBits(a.Turn.y, b.Turn.y) &&
                SameBits(a.Turn.z, b.Turn.z) && SameBits(a.Turn.w, b.Turn.w));
  } else {
    EXPECT_TRUE(a.Turn == b.Turn);
  }
  EXPECT_TRUE(a.Tint == b.Tint);
  EXPECT_EQ(a.When, b.When);
  EXPECT_EQ(a.State, b.State);
  EXPECT_EQ(a.Nested, b.Nested);
  // Stops this helper before *b.Maybe could dereference null. It returns from the helper and not
  // from the calling test.
  ASSERT_EQ(a.Maybe == nullptr, b.Maybe == nullptr);
  if (a.Maybe) {
    EXPECT_EQ(*a.Maybe, *b.Maybe);
  }
  EXPECT_EQ(a.Numbers, b.Numbers);
  EXPECT_EQ(a.Items, b.Items);
}

std::string ReadAll(const std::filesystem::path& p) { return Runtime::IO::ReadFile(p).value(); }

class ToolSaverTest : public ::testing::Test {
 protected:
  // Declared before saver, so the directory exists first and is removed last.
  TempDataDir dir;
  ToolSaver saver;  // a private store: the process-wide one keeps its memory copies
};

// The folder argument is a plain prefix: "/saves" gives the file saves_DataGameState directly in
// the data directory, not a file inside a folder called saves.
TEST_F(ToolSaverTest, PathsAreDataDirectoryPlusFolderArgumentPlusShortTypeName) {
  EXPECT_EQ(ToolSaver::PathFor<DataGameState>("/saves"),
            dir.path().string() + "/saves_DataGameState");
  EXPECT_EQ(ToolSaver::JsonPathFor<DataGameState>("/saves"),
            dir.path().string() + "/saves_DataGameState.json");
  saver.Save("/saves", DataGameState{});
  saver.SaveToJson("/saves", DataGameState{});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "saves_DataGameState.json"));
  // SaveToJson removed the binary form again.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "saves_DataGameState"));
  saver.Save("/saves", DataGameState{});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "saves_DataGameState"));
}

TEST_F(ToolSaverTest, ProcessWideStoreIsOneObject) {
  EXPECT_EQ(&Singleton<ToolSaver>::Instance(), &Singleton<ToolSaver>::Instance());
}

TEST_F(ToolSaverTest, BinaryFormRestoresEveryFieldBitForBit) {
  EveryField original = FullRecord();
  saver.Save("/s", original);
  auto loaded = saver.Load<EveryField>("/s");
  ASSERT_NE(loaded, nullptr);
  ExpectSame(original, *loaded, true);

  // The second pass covers the empty forms, a null pointer and an empty list, and saves over the
  // first file.
  original.Maybe = nullptr;
  original.Items.clear();
  original.Single = std::numeric_limits<float>::quiet_NaN();
  saver.Save("/s", original);
  loaded = saver.Load<EveryField>("/s");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Maybe, nullptr);
  EXPECT_TRUE(loaded->Items.empty());
  // Checked with isnan because NaN never equals itself; which NaN comes back is left open.
  EXPECT_TRUE(std::isnan(loaded->Single));
}

// FullRecord() as the store wrote it before fields were encoded straight from their declarations
// (through a JSON tree): saves on players' disks must load, and new saves keep the same bytes.
std::string SavedBeforeTheDirectEncoder() {
  // Reference data, to be kept as it is. Regenerating it with the current encoder would compare
  // that encoder with itself and hide a change of format.
  const std::string hex =
      "5a5352310100190053746f636b546573742e446174612e45766572794669656c642d010000e1eb80f1b06446"
      "6c6167f564466c617482fa00000001faff7fc99e654974656d7382a2654c6162656c6161654c6576656c01a2"
      "654c6162656c6162654c6576656c02654c617267651b7fffffffffffffff654d61796265a2654c6162656c65"
      "6d61796265654c6576656c21664e6573746564a2654c6162656c65696e6e6572654c6576656c07674e756d62"
      "6572738301201a400000006653696e676c65fa8000000065536d616c6c3a7fffffff6453706f7483fa3dcccc"
      "cdfa0da24260fa4640e6b665537461746503645465787472636166c3a920e29c93206e756c3a00656e646454"
      "696e7484fa3e4ccccdfa3ecccccdfa3f19999afa3f4ccccd645475726e84fa3dcccccdfa3e4ccccdfa3e9999"
      "9afa3f666666645768656e1b08d8dadf544fc07b6457696465fb3fb999999999999b";
  std::string bytes;
  // Two digits make one byte, so "ff" becomes 255. The i + 1 bound keeps the last pair inside the
  // text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST_F(ToolSaverTest, EarlierSavesLoadAndNewSavesKeepTheirBytes) {
  const std::string earlier = SavedBeforeTheDirectEncoder();
  // Covers writing, and the load below covers reading. Both are needed, since an encoder and
  // decoder changed together would still agree with each other.
  EXPECT_EQ(BinaryRecord::Serialize(FullRecord(), EveryField::kFullTypeName), earlier);
  Runtime::IO::WriteFileAtomic(ToolSaver::PathFor<EveryField>("/s"), earlier);
  auto loaded = saver.Load<EveryField>("/s");
  ASSERT_NE(loaded, nullptr);
  ExpectSame(FullRecord(), *loaded, true);
}

TEST_F(ToolSaverTest, JsonFormIsCompactUtf8AndRoundTrips) {
  EveryField original = FullRecord();
  // The JSON comparison uses a rotation of unit length, unlike the binary test, which keeps the
  // raw components.
  original.Turn = original.Turn.Normalized();
  saver.SaveToJson("/s", original);
  const std::string text = ReadAll(ToolSaver::JsonPathFor<EveryField>("/s"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Safe to search for, because the record's own "nul:" is followed by a nul and not by a space. A
  // match would come from formatting.
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_NE(text.find("\"Flag\":true"), std::string::npos);
  EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos);  // UTF-8, no escapes, no BOM
  auto loaded = saver.LoadJson<EveryField>("/s");
  ASSERT_NE(loaded, nullptr);
  ExpectSame(original, *loaded, false);
}

TEST_F(ToolSaverTest, MissingFileGivesNoneAndOneInformationLine) {
  Runtime::ScopedLogCapture log;
  EXPECT_EQ(saver.Load<DataGameState>("/saves"), nullptr);
  EXPECT_EQ(saver.LoadJson<DataGameState>("/saves"), nullptr);
  auto entries = log->Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_EQ(e.channel, LogChannel::Info);
  EXPECT_THAT(entries[0].message, ::testing::HasSubstr("saves_DataGameState"));
  EXPECT_THAT(entries[1].message, ::testing::HasSubstr("saves_DataGameState.json"));
  // A failed load must not leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The second file is far smaller than the first. The record read back must be the new one whole,
// with no part of the 5000 characters.
TEST_F(ToolSaverTest, ShorterSaveOverLongerFileLoadsTheNewRecord) {
  saver.Save("/saves", DataGameState{9, std::string(5000, 'x')});
  saver.Save("/saves", DataGameState{3, "short"});
  auto loaded = saver.Load<DataGameState>("/saves");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CurrentLevel, 3);
  EXPECT_EQ(loaded->Note, "short");
}

TEST_F(ToolSaverTest, SaveToJsonRemovesTheBinaryForm) {
  saver.Save("/saves", DataGameState{4, ""});
  saver.SaveToJson("/saves", DataGameState{5, ""});
  Runtime::ScopedLogCapture log;
  // Null here also shows that a new store keeps no memory copies until IsUseCash is set, or it
  // would return the record with level 4.
  EXPECT_EQ(saver.Load<DataGameState>("/saves"), nullptr);
  EXPECT_EQ(saver.LoadJson<DataGameState>("/saves")->CurrentLevel, 5);
}

TEST_F(ToolSaverTest, DeleteRemovesBothFormsAndToleratesMissingFiles) {
  // Neither file exists yet, so deleting nothing must not throw.
  EXPECT_NO_THROW(saver.Delete<DataGameState>("/saves"));
  saver.SaveToJson("/saves", DataGameState{});
  // Saved in this order because SaveToJson removes the binary file; the other way round Delete
  // would find one form instead of two.
  saver.Save("/saves", DataGameState{});
  saver.Delete<DataGameState>("/saves");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The parent directory no/such does not exist and saving does not create it. A failed save throws,
// since the player's data would be lost, while a failed load just returns null.
TEST_F(ToolSaverTest, SaveIntoMissingDirectoryThrowsAndLoadGivesNone) {
  EXPECT_THROW(saver.Save("/no/such/dir", DataGameState{}), Runtime::IO::IOError);
  EXPECT_THROW(saver.SaveToJson("/no/such/dir", DataGameState{}), Runtime::IO::IOError);
  Runtime::ScopedLogCapture log;
  EXPECT_EQ(saver.Load<DataGameState>("/no/such/dir"), nullptr);
}

// Memory copies are found by record type alone. The record saved under "/a" is returned for "/b"
// and for the JSON form as well, as the same object and not a copy.
TEST_F(ToolSaverTest, MemoryCopiesServeLoadsOfEitherFormAndAnyFolder) {
  saver.IsUseCash = true;
  auto x = std::make_shared<DataGameState>(DataGameState{42, "x"});
  saver.Save("/a", x);
  // With the file gone, the loads below can be answered from memory alone.
  std::filesystem::remove(ToolSaver::PathFor<DataGameState>("/a"));
  EXPECT_EQ(saver.Load<DataGameState>("/b"), x);
  EXPECT_EQ(saver.LoadJson<DataGameState>("/a"), x);
  saver.Delete<DataGameState>("/a");
  // Delete removes files but leaves the memory copy, so the record can still be loaded.
  EXPECT_EQ(saver.Load<DataGameState>("/a"), x);

  // A record saved by value is kept as a copy; loading from a file does not fill the memory.
  saver.Save("/a", EveryField{});
  auto copy = saver.Load<EveryField>("/zzz");
  ASSERT_NE(copy, nullptr);
  // Both loads return one shared object, so a change made through one pointer is seen through the
  // other.
  EXPECT_EQ(saver.Load<EveryField>("/zzz"), copy);

  saver.IsUseCash = false;
  Runtime::ScopedLogCapture log;
  // With the switch off the store goes to the file again, and that was deleted above.
  EXPECT_EQ(saver.Load<DataGameState>("/a"), nullptr);
}

// ---------------------------------------------------------------- damaged files

// One record frame around raw body bytes, with a correct checksum.
std::string Frame(const std::string& type, const std::string& body, std::uint32_t version = 1) {
  std::string out = "ZSR1";
  out += static_cast<char>(version & 0xFF);
  out += static_cast<char>(version >> 8);
  out += static_cast<char>(type.size());
  out += '\0';
  out += type;
  auto u32 = [&out](std::uint32_t v) {
    // Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  u32(static_cast<std::uint32_t>(body.size()));
  // The checksum of the type name seeds that of the body, so one number covers both. The version
  // and the two lengths are outside it and need checks of their own.
  u32(BinaryRecord::Crc32(body, BinaryRecord::Crc32(type)));
  return out + body;
}

std::string ToBytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// make turns the good file's bytes into a damaged file, and message is a piece of the log line
// expected for it.
struct DamageCase {
  const char* name;
  std::function<std::string(const std::string& good)> make;
  const char* message;
};

TEST_F(ToolSaverTest, DamagedFilesGiveNoneAndTheirMessage) {
  saver.Save("/saves", DataGameState{7, "seven"});
  const std::string file = ToolSaver::PathFor<DataGameState>("/saves");
  const std::string good = ReadAll(file);
  const std::string type = DataGameState::kFullTypeName;
  // The type name has 26 characters, so the body starts at 42, the body length is at 34 to 37 and
  // the checksum at 38 to 41.
  const std::size_t bodyAt = 16 + type.size();
  // One hundred thousand arrays, each inside the last, around a single zero. A decoder that
  // recursed without a limit could run out of stack here.
  const std::string deep = std::string(100000, '\x81') + '\x00';

  const std::vector<DamageCase> cases = {
      {"empty", [](auto&) { return std::string(); }, "too short"},
      {"signature only", [](auto&) { return std::string("ZSR1"); }, "too short"},
      {"other signature", [](auto& g) { return "PK\x03\x04" + g.substr(4); }, "signature"},
      {"other version", [&](auto&) { return Frame(type, "\xA0", 2); }, "version 2"},
      {"other record type",
       [](auto&) { return BinaryRecord::Serialize(EveryField{}, EveryField::kFullTypeName); },
       "StockTest.Data.EveryField, not Brovana.Data.DataGameState"},
      {"zero type length", [](auto& g) { return g.substr(0, 6) + '\0' + '\0' + g.substr(8); },
       "type name length"},
      {"truncated header", [&](auto& g) { return g.substr(0, bodyAt - 3); }, "truncated header"},
      {"truncated body", [](auto& g) { return g.substr(0, g.size() - 1); }, "truncated"},
      {"flipped body byte",
       [&](auto& g) {
         std::string d = g;
         // Byte 44 lies inside the body and both lengths stay right, so the checksum is what has
         // to notice the change.
         d[bodyAt + 2] ^= 0x10;
         return d;
       },
       "checksum"},
      {"flipped type byte",
       [](auto& g) {
         std::string d = g;
         // The name starts at 8, so this turns its second letter from r to s. The expected message
         // is about the type, so the name is compared before the checksum.
         d[9] ^= 0x01;
         return d;
       },
       "not Brovana.Data.DataGameState"},
      {"huge body length",
       [&](auto& g) {
         std::string d = g;
         // Sets the length to 4294967295. The expected message names the limit, so that check
         // comes before the one for a truncated body.
         for (int i = 0; i < 4; ++i) d[8 + type.size() + i] = '\xFF';
         return d;
       },
       "exceeds the limit"},
      {"body not cbor", [&](auto&) { return Frame(type, "\xFF\xFF"); }, "damaged body"},
      {"body cut inside a value", [&](auto&) { return Frame(type, "\xA1\x62") + "xx"; },
       "damaged body"},
      {"body nested too deep", [&](auto&) { return Frame(type, deep); }, "nested deeper"},
      {"body not an object", [&](auto&) { return Frame(type, "\x05"); }, "not an object"},
      {"bytes after the fields", [&](auto&) { return Frame(type, std::string("\xA0\x00", 2)); },
       "damaged body"},
      {"field name not text", [&](auto&) { return Frame(type, "\xA1\x01\x02"); }, "damaged body"},
      {"field of the wrong kind",
       [&](auto&) {
         return Frame(type, ToBytes(nlohmann::json::to_cbor({{"CurrentLevel", "high"}})));
       },
       "field /CurrentLevel: expected an integer, got a string"},
      {"integer out of range",
       [&](auto&) {
         // 2^40 does not fit 32 bits, and its low 32 bits are all zero. Cutting it down would
         // quietly load level 0, so it has to be refused.
         return Frame(type, ToBytes(nlohmann::json::to_cbor({{"CurrentLevel", 1LL << 40}})));
       },
       "field /CurrentLevel"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the good bytes and replaces the whole file, so no case depends on the
    // one before it.
    Runtime::IO::WriteFileAtomic(file, c.make(good));
    // A new capture for each case, so the single entry expected below belongs to this load.
    Runtime::ScopedLogCapture log;
    EXPECT_EQ(saver.Load<DataGameState>("/saves"), nullptr);
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].channel, LogChannel::Info);
    EXPECT_THAT(entries[0].message, ::testing::HasSubstr(file));
    EXPECT_THAT(entries[0].message, ::testing::HasSubstr(c.message));
  }
}

TEST_F(ToolSaverTest, WrongKindsDeepInARecordNameTheirPlace) {
  const std::string type = EveryField::kFullTypeName;
  // In these braces a list of pairs that start with a string becomes an object, and other lists
  // become arrays. Positions in the messages count from zero, so the second item's Level is
  // /Items/1/Level.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {{{"Items", {{{"Level", 1}}, {{"Level", "x"}}}}},
       "field /Items/1/Level: expected an integer, got a string"},
      {{{"Numbers", {1, 2.5}}}, "field /Numbers/1: expected an integer, got a number"},
      {{{"Spot", {1, 2}}}, "field /Spot: expected an array of 3 numbers, got an array"},
      {{{"Nested", {{"Label", false}}}}, "field /Nested/Label: expected a string, got a boolean"},
      {{{"Flag", nullptr}}, "field /Flag: expected a boolean, got null"},
  };
  for (const auto& [fields, message] : cases) {
    SCOPED_TRACE(message);
    // Each body holds one field of EveryField. The single log line is about that field, so the
    // absent ones are not reported.
    Runtime::IO::WriteFileAtomic(ToolSaver::PathFor<EveryField>("/s"),
                                 Frame(type, ToBytes(nlohmann::json::to_cbor(fields))));
    Runtime::ScopedLogCapture log;
    EXPECT_EQ(saver.Load<EveryField>("/s"), nullptr);
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0].message, ::testing::HasSubstr(message));
  }
}

TEST_F(ToolSaverTest, DamagedJsonFilesGiveNoneAndTheirMessage) {
  const std::string file = ToolSaver::JsonPathFor<DataGameState>("/saves");
  // One case for each step of reading: text that does not parse, a top level that is not an
  // object, and a field of the wrong kind.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"CurrentLevel\":", "parse error"},
      {"[1,2]", "expected an object"},
      {"{\"CurrentLevel\":\"x\"}", "/CurrentLevel"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Runtime::IO::WriteFileAtomic(file, text);
    Runtime::ScopedLogCapture log;
    EXPECT_EQ(saver.LoadJson<DataGameState>("/saves"), nullptr);
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].channel, LogChannel::Info);
    EXPECT_THAT(entries[0].message, ::testing::HasSubstr(message));
  }
}

TEST_F(ToolSaverTest, BytesAfterTheRecordAreIgnored) {
  saver.Save("/saves", DataGameState{11, "eleven"});
  const std::string file = ToolSaver::PathFor<DataGameState>("/saves");
  // The body length in the header says where the record ends, so what follows is neither decoded
  // nor part of the checksum.
  Runtime::IO::WriteFileAtomic(file, ReadAll(file) + "trailing garbage from an older writer");
  auto loaded = saver.Load<DataGameState>("/saves");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CurrentLevel, 11);
  EXPECT_EQ(loaded->Note, "eleven");
}

TEST_F(ToolSaverTest, DirectoryInTheFilesPlaceGivesNone) {
  // The path exists but cannot be read as a file. This has to end like a missing file, with null
  // and one log line, and not with an exception.
  std::filesystem::create_directory(ToolSaver::PathFor<DataGameState>("/saves"));
  Runtime::ScopedLogCapture log;
  EXPECT_EQ(saver.Load<DataGameState>("/saves"), nullptr);
  EXPECT_EQ(log->Entries().size(), 1u);
}

// ---------------------------------------------------------------- crash safety

// Records whose every field follows from one counter, so that a mix of two saves shows.
DataGameState Generation(int n) {
  return DataGameState{n, std::string(static_cast<std::size_t>(2000 + (n % 7) * 3000),
                                      static_cast<char>('a' + n % 26))};
}

TEST_F(ToolSaverTest, KilledMidSaveLeavesTheOldOrTheNewRecord) {
  // A complete record is on disk before the first kill, so a null load in any round means that a
  // save destroyed it.
  saver.Save("/saves", Generation(0));
  int newest = 0;
  for (int round = 0; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ToolSaver writer;
      // Has no end condition: the child must not return into the test framework, where it would
      // run the rest of the tests and remove the shared directory.
      for (int n = 1;; ++n) writer.Save("/saves", Generation(n));
    }
    // Waits 15, 32, 49, 66, 83 and 100 ms, so the kills fall at different points of the child's
    // saves.
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 17 * round));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
    kill(child, SIGKILL);
    int status = 0;
    // Also makes sure that the child is gone before the load, so nothing writes to the file while
    // it is being read.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Runtime::ScopedLogCapture log;
    auto loaded = saver.Load<DataGameState>("/saves");
    ASSERT_NE(loaded, nullptr) << "round " << round;
    // Rebuilds the record from the loaded counter, since the parent cannot know which save was the
    // last to finish.
    const DataGameState expected = Generation(loaded->CurrentLevel);
    EXPECT_EQ(loaded->Note, expected.Note) << "round " << round;
    newest = std::max(newest, loaded->CurrentLevel);
  }
  // Without this the test would pass even if no child had saved anything and every round had
  // loaded record 0. Each child counts from 1 again, so newest is the highest number seen over the
  // rounds.
  EXPECT_GT(newest, 0) << "the writer never finished a save";
}

}  // namespace
