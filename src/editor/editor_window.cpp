#include "editor/editor_window.h"

#include <SDL.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "editor/editor_app.h"
#include "game/game_setup.h"
#include "platform/audio/mixer.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/io/files.h"
#include "platform/window/game_window.h"
#include "presentation/sound_controller.h"

namespace Brovana::Editor {

namespace {

std::optional<Key> KeyFor(const SDL_KeyboardEvent& k, bool typing) {
  const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
  switch (k.keysym.sym) {
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_F5:
      return Key::TestPlay;
    case SDLK_LEFTBRACKET:
    case SDLK_LEFT:
      return typing ? std::nullopt : std::optional(Key::TurnLeft);
    case SDLK_RIGHTBRACKET:
    case SDLK_RIGHT:
      return typing ? std::nullopt : std::optional(Key::TurnRight);
    default:
      break;
  }
  if (ctrl) {
    switch (k.keysym.sym) {
      case SDLK_s:
        return Key::Save;
      case SDLK_o:
        return Key::Load;
      case SDLK_c:
        return Key::Copy;
      case SDLK_v:
        return Key::Paste;
      default:
        return std::nullopt;
    }
  }
  if (typing) return std::nullopt;
  if (k.keysym.sym == SDLK_q) return Key::TurnLeft;
  if (k.keysym.sym == SDLK_e) return Key::TurnRight;
  return std::nullopt;
}

void ApplyKey(EditorApp& app, const SDL_Event& e) {
  if (app.testing()) return;
  EditorSession& s = app.session();
  if (e.type == SDL_KEYDOWN) {
    if (auto key = KeyFor(e.key, s.editingName())) s.KeyPressed(*key);
  } else if (e.type == SDL_TEXTINPUT && s.editingName()) {
    s.TypeText(e.text.text);
  }
}

// Keys reach the session as SDL queues them, pointer events only when the frame dispatches
// them: a key that came after a click in the same frame (a slow frame, a quick hand) would
// act before the click did, turning or naming what was selected before it. Such keys wait
// until the frame has handled the clicks before them.
struct KeyWatch {
  EditorApp& app;
  bool pointerQueued = false;
  std::deque<SDL_Event> later;

  void AfterFrame() {
    pointerQueued = false;
    while (!later.empty()) {
      const SDL_Event e = later.front();
      later.pop_front();
      ApplyKey(app, e);
    }
  }
};

// SDL calls this for every event as it is queued, before the window's own handling sees it.
int WatchKeys(void* user, SDL_Event* e) {
  auto& watch = *static_cast<KeyWatch*>(user);
  switch (e->type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      watch.pointerQueued = true;
      break;
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
      if (watch.pointerQueued || !watch.later.empty())
        watch.later.push_back(*e);
      else
        ApplyKey(watch.app, *e);
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace

int RunEdit(const EditCommandOptions& o) {
  try {
    LevelDocument::MeasurePieces(o.assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: the bundled table or start marker cannot be read: %s\n",
                 e.what());
    return 2;
  }
  LevelDocument doc;
  std::string name;
  if (!o.file.empty()) {
    try {
      doc = LoadLevelFile(o.file);
    } catch (const DocumentError& e) {
      std::fprintf(stderr, "brovana: %s\n", e.what());
      return 2;
    }
    name = std::filesystem::path(o.file).stem().string();
  }
  if (!Runtime::Window::DisplayReachable()) {
    std::fprintf(stderr, "brovana: no display: the editor needs a window (set DISPLAY)\n");
    return 2;
  }
  // The editor's scratch folders (the verdict's level, test play's progress) are one per data
  // directory: a second editor on it would check and play the first one's level.
  std::unique_ptr<Runtime::IO::DirectoryLock> lock;
  try {
    const std::filesystem::path folder = Runtime::IO::CheckDataDirectory() / "editor";
    std::filesystem::create_directories(folder);
    lock = std::make_unique<Runtime::IO::DirectoryLock>(folder);
  } catch (const Runtime::IO::DirectoryBusy&) {
    std::fprintf(stderr, "brovana: another level editor is open on the data directory '%s'\n",
                 Runtime::IO::DataDirectory().string().c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 2;
  }
  // Test play sounds as the game does; a picture of the editor stays silent.
  std::shared_ptr<Runtime::Audio::Mixer> mixer;
  std::unique_ptr<Runtime::Audio::AudioDevice> device;
  if (o.screenshot.empty()) {
    mixer = std::make_shared<Runtime::Audio::Mixer>();
    device = Runtime::Audio::AudioDevice::Open(*mixer);
    if (device) Controllers::SoundController::SetMixer(mixer);
  }
  Runtime::Random::InitState(1);
  Runtime::Engine engine;
  GameSetup setup(engine, o.assets);
  EditorApp app(engine, setup, {o.assets, o.binary, std::move(doc), name});

  Runtime::Window::WindowOptions window;
  window.width = o.width, window.height = o.height;
  window.title = o.title;
  window.screenshotPath = o.screenshot;
  window.frames = o.frames > 0 ? o.frames : (o.screenshot.empty() ? 0 : 1);
  // A picture of the editor waits out its frames in real time, so the verdict has come in.
  window.virtualClock = !o.screenshot.empty();
  window.paceVirtualClock = true;
  window.vsync = o.screenshot.empty();
  window.onBack = [&app] { app.Back(); };
  app.writeClipboard = [](const std::string& text) {
    return SDL_SetClipboardText(text.c_str()) == 0;
  };
  app.readClipboard = []() -> std::optional<std::string> {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string out(text);
    SDL_free(text);
    return out;
  };
  app.Start();
  // The watch is added once the window's video subsystem is up, at its first frame; this runs
  // after each frame has dispatched its input.
  bool watching = false;
  KeyWatch keys{app, false, {}};
  window.quitRequested = [&] {
    if (!watching) {
      SDL_AddEventWatch(WatchKeys, &keys);
      SDL_StartTextInput();
      watching = true;
    }
    keys.AfterFrame();
    return false;
  };
  Runtime::Window::RunWindowed(engine, window);
  if (watching) SDL_DelEventWatch(WatchKeys, &keys);
  Controllers::SoundController::SetMixer(nullptr);
  return 0;
}

}  // namespace Brovana::Editor
