#pragma once
// Share codes: a level file as a short text that survives a chat message or a URL. The code is
// the level's canonical JSON (keys sorted, no spaces), deflated, behind a version byte and its
// length and followed by a CRC-32, in URL-safe base64 without padding, after the prefix "brv1-".
// Decoding checks all of it, so any damage gives one clear reason; a decoded level is only data
// (prefabs of the asset folder and two component kinds) and still has to pass the level
// validator before it is played. The format is in docs/formats.md.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Brovana::Share {

inline constexpr int kCodeVersion = 1;
inline constexpr std::string_view kCodePrefix = "brv1-";
// A level's canonical JSON may be at most this long; codes at most kMaxCodeLength characters.
inline constexpr std::size_t kMaxLevelBytes = 64 * 1024;
inline constexpr std::size_t kMaxCodeLength = 16 * 1024;

// A bad code or a level that cannot be shared: the message says what is wrong.
class ShareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ShareError when the text is not JSON or the level breaks a sharing rule.
std::string EncodeLevel(std::string_view levelJson);
// The level's canonical JSON; throws ShareError for anything but an intact code of this
// version whose level keeps the sharing rules.
nlohmann::json DecodeLevel(std::string_view code);

// Throws ShareError naming the first place that breaks the rules: only objects with prefabs of
// the asset folder's "prefabs/", the component kinds a level uses, no references into the scene
// or to assets, bounded size and depth.
void CheckShareable(const nlohmann::json& level);

// The short name of a shared level's file in the data directory: "shared-<crc>.json".
std::string SharedFileName(const nlohmann::json& level);

}  // namespace Brovana::Share
