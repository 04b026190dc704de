#pragma once
// `brovana play` in a window: the window size from --size or the preferences, full screen,
// the interface's back key, and the window's size and full screen remembered at the end.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Brovana {
class GameSetup;
}
namespace Runtime::Audio {
class Mixer;
class AudioDevice;
}  // namespace Runtime::Audio

namespace Brovana::App {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// "WxH" from 320x240 to 16384x16384 (e.g. "1280x720"); nullopt for anything else.
std::optional<WindowSize> ParseWindowSize(const std::string& text);

struct WindowPlayOptions {
  std::optional<WindowSize> size;  // --size; else the remembered size, else 1280 x 720
  std::string screenshot;          // non-empty: a seeded run of `frames` frames to a PNG
  int frames = 0;                  // 0: until the window is closed
  unsigned seed = 1;
  std::string record;  // --record FILE: the run's input is written there (no title screen)
  bool title = true;   // the title screen greets the player (never a screenshot or a record)
  // Called with the game set up, before its scene loads (a shared level's own game scene).
  std::function<void(GameSetup&)> prepare;
};

// Preference keys of the window (integers; the full screen flag 1 = on).
inline constexpr const char* kWindowWidthPref = "windowWidth";
inline constexpr const char* kWindowHeightPref = "windowHeight";
inline constexpr const char* kFullscreenPref = "isFullscreen";

// The game's sound for a window a person watches: the mixer and the audio device, installed for
// the sound cues while it lives. No device: silence, never an error.
class PlayerSound {
 public:
  PlayerSound();
  ~PlayerSound();
  PlayerSound(const PlayerSound&) = delete;
  PlayerSound& operator=(const PlayerSound&) = delete;

 private:
  std::shared_ptr<Runtime::Audio::Mixer> mixer_;
  std::unique_ptr<Runtime::Audio::AudioDevice> device_;
};

// Exit status: 0, 2 without a display, or the recording's status. Screenshot runs neither read nor
// write the window preferences, so that they repeat whatever the player did.
int PlayInWindow(const std::filesystem::path& assets, const WindowPlayOptions& options);

}  // namespace Brovana::App
