#include "app/window_play.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/recorded_runs.h"
#include "game/game_setup.h"
#include "platform/audio/mixer.h"
#include "platform/core/engine.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/window/game_window.h"
#include "presentation/game_screens.h"
#include "presentation/sound_controller.h"

namespace Brovana::App {

namespace {

constexpr int kMaxSide = 16384;
// The window's least size: a smaller one would be grown to it without a word.
constexpr int kLeastWidth = 320, kLeastHeight = 240;

bool ParseSide(std::string_view s, int least, int& out) {
  if (s.empty() || s.size() > 5) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= least && out <= kMaxSide;
}

bool Usable(int w, int h) {
  return w >= kLeastWidth && w <= kMaxSide && h >= kLeastHeight && h <= kMaxSide;
}

}  // namespace

PlayerSound::PlayerSound()
    : mixer_(std::make_shared<Runtime::Audio::Mixer>()),
      device_(Runtime::Audio::AudioDevice::Open(*mixer_)) {
  if (device_) Controllers::SoundController::SetMixer(mixer_);
}

PlayerSound::~PlayerSound() { Controllers::SoundController::SetMixer(nullptr); }

std::optional<WindowSize> ParseWindowSize(const std::string& text) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  WindowSize size;
  std::string_view all(text);
  if (!ParseSide(all.substr(0, x), kLeastWidth, size.width) ||
      !ParseSide(all.substr(x + 1), kLeastHeight, size.height))
    return std::nullopt;
  return size;
}

int PlayInWindow(const std::filesystem::path& assets, const WindowPlayOptions& o) {
  if (!Runtime::Window::DisplayReachable()) throw Runtime::Window::NoDisplayError();
  const bool screenshot = !o.screenshot.empty();
  Runtime::Window::WindowOptions window;
  window.title = kAppTitle;
  if (o.size) {
    window.width = o.size->width, window.height = o.size->height;
  } else if (!screenshot) {
    // A damaged or hand-edited value falls back to the default size rather than a bad window.
    const int w = Runtime::Preferences::GetInt(kWindowWidthPref, window.width);
    const int h = Runtime::Preferences::GetInt(kWindowHeightPref, window.height);
    if (Usable(w, h)) window.width = w, window.height = h;
  }
  if (!screenshot) window.fullscreen = Runtime::Preferences::GetInt(kFullscreenPref, 0) == 1;

  // Sound for a player; a seeded picture stays silent like a headless run.
  std::optional<PlayerSound> sound;
  if (!screenshot) sound.emplace();
  Runtime::Random::InitState(o.seed);
  Runtime::Engine engine;
  GameSetup setup(engine, assets);
  std::unique_ptr<RunRecording> recording;
  if (!o.record.empty()) recording = std::make_unique<RunRecording>(engine, o.record, o.seed);
  // The title screen greets a player, never a seeded picture or a record (whose replay goes
  // straight to the level).
  Presentation::GameScreens::SetShowTitle(o.title && !screenshot && !recording);
  if (o.prepare) o.prepare(setup);
  setup.LoadGame();
  if (recording) recording->NoteStart();
  window.screenshotPath = o.screenshot;
  window.frames = o.frames > 0 ? o.frames : (screenshot ? 1 : 0);
  // A screenshot is a seeded, repeatable run: the same frames a headless run would make. So is
  // a recorded one, paced for the player.
  window.virtualClock = screenshot || recording;
  window.paceVirtualClock = !screenshot && recording;
  window.onBack = [&engine] { Presentation::GameScreens::Back(engine); };
  window.quitRequested = [] { return Presentation::GameScreens::QuitRequested(); };
  const Runtime::Window::WindowState end = Runtime::Window::RunWindowed(engine, window);
  Presentation::GameScreens::SetShowTitle(false);
  Presentation::GameScreens::ClearQuitRequest();
  sound.reset();
  if (!screenshot) {
    Runtime::Preferences::SetInt(kWindowWidthPref, end.width);
    Runtime::Preferences::SetInt(kWindowHeightPref, end.height);
    Runtime::Preferences::SetInt(kFullscreenPref, end.fullscreen ? 1 : 0);
    Runtime::Preferences::Save();
  }
  return recording ? recording->Finish() : 0;
}

}  // namespace Brovana::App
