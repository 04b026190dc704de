#pragma once
// The game in a real window: SDL2 window and events, an OpenGL 3.3 core context, Dear ImGui for
// the interface, and the frame loop that runs the engine at its target frame rate.
//
// Input: the left mouse button and every finger are pointers in window pixels (origin top-left,
// y down) pushed into the engine's input queue by its input poller, so the event system sees
// the same events a test or autoplay pushes. The mouse and the first finger are pointer 0;
// further fingers take the next free ids. Mouse events SDL makes up from touches are ignored,
// and losing the focus (or minimising) releases every pressed pointer where it last was.
// Window moments: a resize sets the engine's screen size; losing the focus or minimising sends
// OnApplicationPause(true), getting it back (false); closing sends the pause moment (so the
// game saves, as when a phone sends the app away), then OnApplicationQuit, and ends the loop.
// Application moments are sent between frames, never inside Engine::Step.
// Keys: F11 and Alt+Enter toggle full screen; Escape calls WindowOptions::onBack.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/core/engine.h"

namespace Runtime::Window {

struct WindowOptions {
  int width = 1280;
  int height = 720;
  // The title bar's text; the application names itself.
  std::string title;
  // Non-empty: the last frame is written there as a PNG.
  std::string screenshotPath;
  // Frames to run; 0 runs until the window is closed.
  int frames = 0;
  // Frames of exactly 1/60 s on a virtual clock, drawn as fast as they come: a seeded run then
  // shows the same frames as a headless one (for screenshots that must not depend on the
  // machine's speed). Otherwise the real clock, paced to the target frame rate.
  bool virtualClock = false;
  // Starts in desktop full screen (the window size is kept for leaving it).
  bool fullscreen = false;
  // Waits for the display's refresh on swap where the driver allows it; frames stay capped at
  // the target rate either way.
  bool vsync = true;
  // Called between frames for Escape (the "back" of a phone).
  std::function<void()> onBack;
  // Polled between frames: true ends the loop as closing the window does.
  std::function<bool()> quitRequested;
  // With virtualClock: still pace the frames to the target frame rate, so that a recorded or
  // replayed run plays at the speed a person watches.
  bool paceVirtualClock = false;
};

// Where the window ended: its size out of full screen, and whether it was in full screen.
struct WindowState {
  int width = 0;
  int height = 0;
  bool fullscreen = false;
};

// No display to open a window on (no X or Wayland server reachable).
class NoDisplayError : public std::runtime_error {
 public:
  NoDisplayError() : std::runtime_error("no display: set DISPLAY, or use --headless") {}
};

// False when the environment names no display server, so a window cannot be opened; checked
// before any game work starts.
bool DisplayNamed();
// DisplayNamed, and the named display accepts a connection (a DISPLAY left over from a server
// that has gone does not). Costs a connection: checked once, before the game loads.
bool DisplayReachable();

class RenderSystem;

class GameWindow {
 public:
  // Opens the window and adds a RenderSystem to the engine, which must outlive the window.
  // std::invalid_argument for a size outside 1..16384 or negative frames; NoDisplayError without
  // a display; std::runtime_error naming the failing step when no window or OpenGL 3.3 context
  // can be had.
  GameWindow(Engine& engine, const WindowOptions& options);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Sends the pause moment when the window's focus state changed since the last call; true
  // once the window was asked to close. Call between frames.
  bool DeliverWindowMoments();
  void SwapBuffers();
  void SetFullscreen(bool on);
  WindowState state() const;

  int width() const;
  int height() const;
  RenderSystem& renderer();
  // The last pause moment sent was a pause.
  bool paused() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the back buffer of the current OpenGL window as an RGB PNG (call after rendering,
// before the swap). std::logic_error without a current window; std::runtime_error when the file
// cannot be written.
void SaveScreenshot(const std::string& path);

// Runs the engine in a window until it is closed or opt.frames ran, pacing frames to
// engine.time().targetFrameRate (60 when unset) on the real clock (see virtualClock); writes
// opt.screenshotPath from the last frame. Returns where the window ended; throws as GameWindow
// and SaveScreenshot do.
WindowState RunWindowed(Engine& engine, const WindowOptions& opt);

}  // namespace Runtime::Window
