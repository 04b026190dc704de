// Share codes: every bundled level survives the round trip, every damaged code is refused with a
// reason, and only plain level data can be shared.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/share/share_code.h"

namespace {

using Brovana::Share::DecodeLevel;
using Brovana::Share::EncodeLevel;
using Brovana::Share::ShareError;
namespace fs = std::filesystem;

// Streams the whole file into one string, line breaks included, because the size of this text is
// later compared with the size of its code.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory is listed in no fixed order, so the paths are sorted. That makes front() the same
// level on every run for the tests that take just one.
std::vector<fs::path> BundledLevels() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(BROVANA_ASSETS_DIR) / "levels"))
    if (e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ShareCode, EveryBundledLevelComesBackAsItsCanonicalSelf) {
  const auto levels = BundledLevels();
  // Without this check an empty directory would let the loop below pass with nothing tested.
  ASSERT_FALSE(levels.empty());
  for (const fs::path& file : levels) {
    const std::string text = ReadText(file);
    const std::string code = EncodeLevel(text);
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with". The character check that follows starts at 5, just after the prefix.
    EXPECT_EQ(code.rfind("brv1-", 0), 0u) << file;
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_",
                                     5),
              std::string::npos)
        << file << ": not URL-safe";
    EXPECT_LT(code.size(), text.size()) << file << ": the code is not shorter than the file";
    // Both sides are compared as parsed JSON, so spacing and the order of object keys in the file
    // do not matter.
    EXPECT_EQ(DecodeLevel(code), nlohmann::json::parse(text)) << file;
    // Canonical: the same level written differently gives the same code.
    EXPECT_EQ(EncodeLevel(nlohmann::json::parse(text).dump(4)), code) << file;
  }
}

TEST(ShareCode, EveryTruncationAndEveryBitFlipIsRefusedWithAReason) {
  const std::string code = EncodeLevel(ReadText(BundledLevels().front()));
  // True only for a ShareError whose message is longer than ten characters. An accepted code gives
  // false, and an exception of another type escapes and fails the test.
  auto refused = [](const std::string& damaged) {
    try {
      DecodeLevel(damaged);
    } catch (const ShareError& e) {
      return std::string(e.what()).size() > 10;
    }
    return false;
  };
  // Runs from the empty string to the code without its last character; the full length is left out
  // because that code is valid.
  for (std::size_t n = 0; n < code.size(); ++n)
    EXPECT_TRUE(refused(code.substr(0, n))) << "accepted a code cut to " << n;
  for (std::size_t i = 0; i < code.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = code;
      // Flips one bit, prefix included. Bit 5 turns the "b" of the prefix into "B", and bit 7
      // gives a byte outside ASCII; both must be refused.
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      EXPECT_TRUE(refused(damaged)) << "accepted a flip of bit " << bit << " at " << i;
    }
  // The untouched code still decodes, so the refusals above come from the damage and not from a
  // code that was bad to begin with.
  EXPECT_NO_THROW(DecodeLevel(code));
}

TEST(ShareCode, ForeignCodesNameWhatTheyAre) {
  // The cases follow the order of refusal: a wrong prefix, another version, too few characters,
  // and then enough characters to reach the checksum. The last one has a character outside the
  // alphabet and is named for that, although it is short as well.
  const struct {
    const char* code;
    const char* reason;
  } cases[] = {
      {"", "not a Brovana level code"}, {"https://example.com/level", "not a Brovana level code"},
      {"brv2-AAAA", "version 2"},       {"brv1-", "cut short"},
      {"brv1-AAAA", "cut short"},       {"brv1-AAAAAAAAAAAAAAAAAAAA", "checksum"},
      {"brv1-AA=A", "character"}};
  for (const auto& c : cases) {
    try {
      DecodeLevel(c.code);
      // This failure is not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.code;
    } catch (const ShareError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.code << ": " << e.what();
    }
  }
}

// A code copied with a stray character is damaged, not "cut short", whatever its length.
TEST(ShareCode, AStrayCharacterIsCalledDamageNotACut) {
  const std::string code = EncodeLevel(ReadText(BundledLevels().front()));
  // Adding 1, 2, 3 or 5 characters brings the length to every remainder modulo four except that of
  // the intact code, so the message cannot depend on how the length happens to divide.
  for (const std::string& bad : {code + "A", code + "AA", code + "AAA", code + "AAAAA"}) {
    try {
      DecodeLevel(bad);
      ADD_FAILURE() << "accepted a code with a stray character";
    } catch (const ShareError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("damaged"), std::string::npos) << what;
      EXPECT_EQ(what.find("cut short"), std::string::npos) << what;
    }
  }
}

TEST(ShareCode, OnlyPlainLevelDataCanBeShared) {
  // Each level breaks one rule, and the reason must name that rule. The path with ".." begins with
  // the permitted folder and then leaves it, so a check of the beginning alone would let it
  // through.
  const struct {
    const char* level;
    const char* reason;
  } cases[] = {
      {"{\"name\": ", "not valid JSON"},
      {"[1]", "JSON object"},
      {R"({"children": [{"prefab": "scenes/game.json"}]})", "prefabs"},
      {R"({"children": [{"prefab": "prefabs/../scenes/game.json"}]})", "prefabs"},
      {R"({"children": [{"prefab": "/etc/passwd"}]})", "prefabs"},
      {R"({"components": [{"type": "Zentrik.Common.SceneStarter"}]})", "cannot be shared"},
      {R"({"components": [{"type": "Runtime.Button", "fields": {"Method": "OnClickSkip"}}]})",
       "cannot be shared"},
      {R"({"children": [{"components": [{"type": "Brovana.Entities.EntityPathCreator",
          "fields": {"StartPoint": {"ref": "controller"}}}]}]})",
       "\"ref\" is not allowed"},
      {R"({"x": {"asset": "configs/config_main.json"}})", "\"asset\" is not allowed"},
  };
  for (const auto& c : cases) {
    try {
      EncodeLevel(c.level);
      ADD_FAILURE() << "shared " << c.level;
    } catch (const ShareError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.level << ": " << e.what();
    }
  }
}

}  // namespace
