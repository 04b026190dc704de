/*
 * Opens an SDL window with an OpenGL 3.3 core context and ImGui, feeds its input to the engine and
 * runs the frame loop. Open registers Pump as the engine's input poller; Pump queues pointer and
 * key input but merely notes quit, focus, minimize and back presses. DeliverWindowMoments, called
 * after the engine's step, passes those on as pause messages and callbacks and tells whether to
 * quit. RunWindowed ties this together: step, deliver, optional screenshot, swap, then sleep until
 * the next frame is due.
 */
#include "platform/window/game_window.h"

#include <GL/glew.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/ui_elements.h"
#include "platform/window/game_window_x11.h"
#include "platform/window/render_system.h"

namespace Runtime::Window {

namespace {

// Build this right after the failing call, as a later SDL call may replace the text SDL_GetError()
// returns.
std::runtime_error SdlFailure(const std::string& step) {
  return std::runtime_error("cannot open the game window: " + step + ": " + SDL_GetError());
}

// A variable set to an empty string counts as not set.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether the Wayland compositor WAYLAND_DISPLAY names (a path, or a name in XDG_RUNTIME_DIR)
// accepts a connection.
bool WaylandAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  std::string path = name;
  // A bare name is looked up in the runtime directory: wayland-0 with /run/user/1000 becomes
  // /run/user/1000/wayland-0.
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  // The >= leaves room for the terminating zero. A path that does not fit is reported as no answer
  // rather than cut to name another socket.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// With the video subsystem up: whether it reached a display server. When no server answers,
// SDL falls back to its offscreen driver, whose window nobody sees and which has no GL to give.
bool OnADisplay() {
  if (EnvSet("SDL_VIDEODRIVER")) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

}  // namespace

// Looks at the environment alone, so a true result does not mean that a server is running;
// DisplayReachable() tries to connect.
bool DisplayNamed() {
  // SDL_VIDEODRIVER names a driver the user chose (offscreen, kmsdrm...): trust it.
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("SDL_VIDEODRIVER");
}

bool DisplayReachable() {
  // SDL itself is not asked: with no server it falls back to its offscreen driver and succeeds,
  // and starting and stopping it twice leaks its D-Bus link.
  if (EnvSet("SDL_VIDEODRIVER")) return true;
  // Either server is enough: a dead X display still leaves Wayland to be tried.
  return (EnvSet("DISPLAY") && XDisplayAnswers()) || WaylandAnswers();
}

// Holds the window's state and its SDL, OpenGL and ImGui resources. It is complete before Open
// runs, so its destructor also cleans up after an Open that throws halfway.
struct GameWindow::Impl {
  explicit Impl(Engine& e) : engine(e) {}
  ~Impl();
  void Open(const WindowOptions& options);
  void Pump(InputQueue& queue);
  void Key(const SDL_KeyboardEvent& k);
  void SetFullscreen(bool on);
  void ReleasePointers(InputQueue& queue);
  static bool IsPlainPress(const SDL_KeyboardEvent& k);
  Vector2 FingerPosition(const SDL_TouchFingerEvent& f) const;
  int FreePointerId() const;

  Engine& engine;
  // Each is set once its step in Open has succeeded, so the destructor undoes just the steps that
  // were done.
  bool videoUp = false, imguiUp = false, imguiSdlUp = false, imguiGlUp = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::shared_ptr<RenderSystem> renderer;

  std::function<void()> onBack;
  std::function<bool()> quitRequested;
  // Counted by Key while events are pumped and paid out one onBack call at a time by
  // DeliverWindowMoments.
  int backPresses = 0;
  bool fullscreen = false;
  // Place and size to return to when full screen ends. SetFullscreen refreshes them on the way in,
  // and state() reports the size while full screen lasts.
  int windowedX = 0, windowedY = 0, windowedW = 0, windowedH = 0;
  // Full screen was made by placing the window over the display (no window manager did it).
  bool placedFullscreen = false;
  bool quit = false;
  // pauseSent is the last pause value the engine was told; comparing it with the other two keeps
  // the same message from being sent twice.
  bool focusLost = false, minimized = false, pauseSent = false;
  // The mouse is pointer 0 while its left button is held.
  bool mouseDown = false;
  bool spaceDown = false;
  // Last known position of the held mouse, used when ReleasePointers has to lift it without an
  // event.
  Vector2 mouseAt;
  struct Finger {
    int pointer;
    Vector2 at;
  };
  std::map<SDL_FingerID, Finger> fingers;
};

// Goes backwards through Open. The poller goes first because it holds this object's address, and
// the renderer and the ImGui backend let go while the OpenGL context still exists.
GameWindow::Impl::~Impl() {
  engine.SetInputPoller({});
  if (renderer) renderer->Detach();
  if (imguiGlUp) ImGui_ImplOpenGL3_Shutdown();
  if (imguiSdlUp) ImGui_ImplSDL2_Shutdown();
  if (imguiUp) ImGui::DestroyContext();
  if (context) SDL_GL_DeleteContext(context);
  if (window) SDL_DestroyWindow(window);
  if (videoUp) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last subsystem out also releases what SDL set up beside them (its D-Bus link).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

void GameWindow::Impl::Open(const WindowOptions& o) {
  // Options are checked before anything is opened, so a bad size or frame count throws with no
  // window to undo.
  if (o.width < 1 || o.width > 16384 || o.height < 1 || o.height > 16384)
    throw std::invalid_argument("game window: size " + std::to_string(o.width) + " x " +
                                std::to_string(o.height) + " is outside 1..16384");
  if (o.frames < 0)
    throw std::invalid_argument("game window: frames must be 0 (until closed) or more, got " +
                                std::to_string(o.frames));
  if (!DisplayNamed()) throw NoDisplayError();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw NoDisplayError();
  // Set before the display check below, so the video subsystem is shut down again when that check
  // throws.
  videoUp = true;
  if (!OnADisplay()) throw NoDisplayError();
  // SDL applies these attributes when it creates the window and context, so they must come before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  onBack = o.onBack;
  quitRequested = o.quitRequested;
  windowedW = o.width, windowedH = o.height;
  window = SDL_CreateWindow(
      o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) throw SdlFailure("window");
  SDL_SetWindowMinimumSize(window, 320, 240);
  context = SDL_GL_CreateContext(window);
  if (!context) throw SdlFailure("OpenGL 3.3 core context");
  if (SDL_GL_MakeCurrent(window, context) != 0) throw SdlFailure("OpenGL context");
  // Frames are capped by sleeping to the target rate as well; a driver that refuses either
  // interval does so harmlessly.
  if (!o.vsync || SDL_GL_SetSwapInterval(1) != 0) SDL_GL_SetSwapInterval(0);
  // Makes GLEW load entry points by asking for them directly; a core context does not offer the
  // old extension string it would otherwise rely on. glewInit also needs the context to be
  // current, hence its place here.
  glewExperimental = GL_TRUE;
  if (GLenum err = glewInit(); err != GLEW_OK) {
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (err == GLEW_ERROR_NO_GLX_DISPLAY) throw NoDisplayError();
#endif
    throw std::runtime_error(std::string("cannot open the game window: GLEW: ") +
                             reinterpret_cast<const char*>(glewGetErrorString(err)));
  }
  // glGetError hands out one recorded error at a time, so it is called until none is left;
  // otherwise a later check would report these as its own.
  while (glGetError() != GL_NO_ERROR) {
    // GLEW's probing of a core context leaves errors behind.
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  imguiUp = true;
  ImGuiIO& io = ImGui::GetIO();
  // Null names keep ImGui from writing its settings and log files to the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplSDL2_InitForOpenGL(window, context))
    throw std::runtime_error("cannot open the game window: ImGui SDL2 backend");
  imguiSdlUp = true;
  if (!ImGui_ImplOpenGL3_Init("#version 330"))
    throw std::runtime_error("cannot open the game window: ImGui OpenGL3 backend");
  imguiGlUp = true;

  renderer = std::make_shared<RenderSystem>(engine);
  // The engine shares the renderer with this object, which is why the destructor detaches it
  // instead of relying on its destruction.
  engine.AddSystem(renderer);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  engine.SetScreenSize(w, h);
  engine.SetInputPoller([this](InputQueue& q) { Pump(q); });
  if (o.fullscreen) SetFullscreen(true);
  // A density of 1 stands for 96 dots per inch, so a 144 dpi display gives 1.5. When SDL cannot
  // tell, the density is left as it was.
  float ddpi = 0;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
    SetUiDensity(ddpi / 96.0f);
}

void GameWindow::Impl::SetFullscreen(bool on) {
  // Beyond saving work, this protects the saved window rectangle: entering full screen twice would
  // overwrite it with the display's size.
  if (on == fullscreen) return;
  if (on) {
    // Read before the switch, while SDL still reports the windowed size and position.
    SDL_GetWindowSize(window, &windowedW, &windowedH);
    SDL_GetWindowPosition(window, &windowedX, &windowedY);
  }
  // On failure the flag stays as it was, so the next toggle tries the same change again.
  if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  fullscreen = on;
  // SDL takes the display's size for the window's at once, but only a window manager acts on
  // the request: without one the window would keep its size and show the top-left of a
  // display-sized picture. It then covers the display itself, and goes back itself.
  if (on && XWithoutWindowManager(window)) {
    SDL_Rect display{};
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0)
      placedFullscreen = XPlaceWindow(window, {display.x, display.y, display.w, display.h});
  } else if (!on && placedFullscreen) {
    // Undoes the placement made on the way in; a window that a window manager made full screen
    // skips this.
    placedFullscreen = false;
    XPlaceWindow(window, {windowedX, windowedY, windowedW, windowedH});
  }
  if (!on) SDL_SetWindowSize(window, windowedW, windowedH);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w > 0 && h > 0) engine.SetScreenSize(w, h);
}

// Handles the window's own shortcuts. Repeats are ignored, so holding F11 toggles once. Back
// presses are just counted, so onBack does not run in the middle of event polling.
void GameWindow::Impl::Key(const SDL_KeyboardEvent& k) {
  if (k.repeat) return;
  const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  if (k.keysym.sym == SDLK_F11 ||
      (alt && (k.keysym.sym == SDLK_RETURN || k.keysym.sym == SDLK_KP_ENTER)))
    SetFullscreen(!fullscreen);
  else if (k.keysym.sym == SDLK_ESCAPE || k.keysym.sym == SDLK_AC_BACK)
    ++backPresses;
}

// True for a fresh press that is neither a shortcut nor a modifier by itself. Shift is not in the
// mask, so Shift+A counts while Ctrl+A does not.
bool GameWindow::Impl::IsPlainPress(const SDL_KeyboardEvent& k) {
  if (k.repeat || (k.keysym.mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)) != 0) return false;
  switch (k.keysym.sym) {
    case SDLK_SPACE:  // held for speed, told on its own
    case SDLK_F11:
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_UNKNOWN:
      return false;
    default:
      return true;
  }
}

// SDL gives finger positions as fractions of the window: x = 0.5 in a window 1280 wide becomes
// 640, the same units the mouse uses.
Vector2 GameWindow::Impl::FingerPosition(const SDL_TouchFingerEvent& f) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  return {f.x * static_cast<float>(w), f.y * static_cast<float>(h)};
}

// Finds the lowest id not in use. With the mouse held (0) and one finger on 1, the next finger
// gets 2; once the mouse is lifted, 0 is free again.
int GameWindow::Impl::FreePointerId() const {
  for (int id = 0;; ++id) {
    bool used = id == 0 && mouseDown;
    for (const auto& [key, finger] : fingers) used = used || finger.pointer == id;
    if (!used) return id;
  }
}

// Lifts everything held, since the real release may go to another window once focus is lost.
// Clearing the records makes Pump ignore a mouse or finger release that still arrives, so the
// engine does not get a second one.
void GameWindow::Impl::ReleasePointers(InputQueue& q) {
  if (mouseDown) q.PointerUp(mouseAt, 0);
  mouseDown = false;
  for (const auto& [key, finger] : fingers) q.PointerUp(finger.at, finger.pointer);
  fingers.clear();
  if (spaceDown) q.KeyUp(kKeySpace);
  spaceDown = false;
}

void GameWindow::Impl::Pump(InputQueue& q) {
  // Used to skip window events and key presses meant for another window of this process.
  const Uint32 ours = SDL_GetWindowID(window);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != ours) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A size with a zero side is not passed on, so the engine keeps the last usable one.
            if (e.window.data1 > 0 && e.window.data2 > 0)
              engine.SetScreenSize(e.window.data1, e.window.data2);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focusLost = true;
            ReleasePointers(q);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focusLost = false;
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            minimized = true;
            ReleasePointers(q);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          // A minimized window may come back maximized without a restore event, so both clear the
          // flag.
          case SDL_WINDOWEVENT_MAXIMIZED:
            minimized = false;
            break;
          case SDL_WINDOWEVENT_CLOSE:
            quit = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.type == SDL_KEYDOWN && e.key.windowID == ours) {
          Key(e.key);
          // Any other key is one press for whoever waits for a key (skipping a replay); it is
          // told as down and up at once, so no key is left held when the focus goes.
          if (IsPlainPress(e.key)) {
            // Keys without a character, such as the arrows, carry SDLK_SCANCODE_MASK and are sent
            // as kKeyOther, as are codes above it. Lower codes pass unchanged.
            const int key =
                (e.key.keysym.sym & SDLK_SCANCODE_MASK) != 0 || e.key.keysym.sym > kKeyOther
                    ? kKeyOther
                    : static_cast<int>(e.key.keysym.sym);
            q.KeyDown(key);
            q.KeyUp(key);
          }
        }
        // Space is followed as a held key, with separate down and up. Skipping repeats gives one
        // KeyDown however long it is held.
        if (e.key.keysym.sym != SDLK_SPACE || e.key.repeat) break;
        spaceDown = e.type == SDL_KEYDOWN;
        if (spaceDown)
          q.KeyDown(kKeySpace);
        else
          q.KeyUp(kKeySpace);
        break;
      case SDL_MOUSEBUTTONDOWN:
        // SDL also turns touches into mouse events marked SDL_TOUCH_MOUSEID. The finger cases
        // below already report those touches, so taking both would count them twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (mouseDown || FreePointerId() != 0) break;  // a finger holds pointer 0
        mouseDown = true;
        mouseAt = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
        q.PointerDown(mouseAt, 0);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        // The press was ignored, or ReleasePointers has already lifted it.
        if (!mouseDown) break;
        mouseDown = false;
        mouseAt = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
        q.PointerUp(mouseAt, 0);
        break;
      case SDL_MOUSEMOTION:
        // Movement counts only during a press; hovering is not reported.
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
        mouseAt = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
        q.PointerMove(mouseAt, 0);
        break;
      case SDL_FINGERDOWN: {
        if (fingers.count(e.tfinger.fingerId)) break;
        // The id is chosen before the finger enters the map, so the search sees just the pointers
        // already down.
        Finger f{FreePointerId(), FingerPosition(e.tfinger)};
        fingers[e.tfinger.fingerId] = f;
        q.PointerDown(f.at, f.pointer);
        break;
      }
      case SDL_FINGERMOTION:
        if (auto it = fingers.find(e.tfinger.fingerId); it != fingers.end()) {
          it->second.at = FingerPosition(e.tfinger);
          q.PointerMove(it->second.at, it->second.pointer);
        }
        break;
      case SDL_FINGERUP:
        // A finger missing from the map was lifted by ReleasePointers, so its late release is
        // dropped. Erasing the entry frees the pointer id for the next touch.
        if (auto it = fingers.find(e.tfinger.fingerId); it != fingers.end()) {
          q.PointerUp(FingerPosition(e.tfinger), it->second.pointer);
          fingers.erase(it);
        }
        break;
      default:
        break;
    }
  }
}

GameWindow::GameWindow(Engine& engine, const WindowOptions& options)
    : impl_(std::make_unique<Impl>(engine)) {
  // If this throws, impl_ is destroyed on the way out and closes whatever had been opened.
  impl_->Open(options);
}

// Defaulted here because unique_ptr needs the full definition of Impl to delete it.
GameWindow::~GameWindow() = default;

// Passes on what Pump noted, outside the event loop. Losing focus and then being minimized sends
// one pause, and the resume waits until both have ended. Once true, the quit result stays true on
// later calls.
bool GameWindow::DeliverWindowMoments() {
  Impl& w = *impl_;
  const bool paused = w.focusLost || w.minimized;
  if (paused != w.pauseSent) {
    w.pauseSent = paused;
    w.engine.SendApplicationPause(paused);
  }
  for (; w.backPresses > 0; --w.backPresses)
    if (w.onBack) w.onBack();
  if (w.quitRequested && w.quitRequested()) w.quit = true;
  return w.quit;
}

void GameWindow::SwapBuffers() { SDL_GL_SwapWindow(impl_->window); }

void GameWindow::SetFullscreen(bool on) { impl_->SetFullscreen(on); }

// In full screen this gives the size the window will return to, not the display's, so the result
// suits reopening the window later.
WindowState GameWindow::state() const {
  WindowState s;
  s.fullscreen = impl_->fullscreen;
  if (s.fullscreen) {
    s.width = impl_->windowedW, s.height = impl_->windowedH;
  } else {
    SDL_GetWindowSize(impl_->window, &s.width, &s.height);
  }
  return s;
}

// In window units, which on a high-density display can be fewer than the pixels SaveScreenshot
// reads.
int GameWindow::width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return w;
}

int GameWindow::height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return h;
}

RenderSystem& GameWindow::renderer() { return *impl_->renderer; }

// The last state the engine was told, which can trail the window's real state until
// DeliverWindowMoments runs.
bool GameWindow::paused() const { return impl_->pauseSent; }

// Reads the back buffer, so it must run after drawing and before SwapBuffers(), which leaves that
// buffer's contents undefined.
void SaveScreenshot(const std::string& path) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (!window || !SDL_GL_GetCurrentContext())
    throw std::logic_error("SaveScreenshot: no OpenGL window is current");
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  if (w <= 0 || h <= 0) throw std::runtime_error("SaveScreenshot: the window has no pixels");
  const std::size_t row = static_cast<std::size_t>(w) * 3;
  std::vector<unsigned char> pixels(row * static_cast<std::size_t>(h));
  glReadBuffer(GL_BACK);
  // The default alignment of 4 would pad rows: a width of 5 takes 15 bytes but would be stored as
  // 16, running past the end of a buffer sized without padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run bottom-up; PNG's top-down.
  std::vector<unsigned char> flipped(pixels.size());
  // With h = 3, output rows 0, 1 and 2 come from input rows 2, 1 and 0.
  for (int y = 0; y < h; ++y)
    std::copy_n(pixels.data() + static_cast<std::size_t>(h - 1 - y) * row, row,
                flipped.data() + static_cast<std::size_t>(y) * row);
  if (!stbi_write_png(path.c_str(), w, h, 3, flipped.data(), static_cast<int>(row)))
    throw std::runtime_error("cannot write the screenshot " + path);
}

WindowState RunWindowed(Engine& engine, const WindowOptions& opt) {
  GameWindow window(engine, opt);
  if (opt.virtualClock)
    engine.SetClock(std::make_unique<VirtualClock>());
  else
    engine.SetClock(std::make_unique<RealClock>());
  using Clock = std::chrono::steady_clock;
  // Moves on by one period from the previous deadline rather than from the wake-up time, so small
  // oversleeps do not add up.
  Clock::time_point deadline = Clock::now();
  for (int frame = 1;; ++frame) {
    engine.Step();
    const bool quit = window.DeliverWindowMoments();
    // With frames = 3 the third pass is the last; with 0 the loop runs until a quit.
    const bool last = quit || (opt.frames > 0 && frame >= opt.frames);
    // A frame run unseen (a replay catching up) is neither shown nor waited for.
    if (!engine.frameDrawn() && !last) continue;
    if (last && !opt.screenshotPath.empty()) SaveScreenshot(opt.screenshotPath);
    window.SwapBuffers();
    // Reaching the frame limit sends neither message; they belong to a real quit. The paused()
    // check avoids a second pause when the window was already in the background.
    if (quit) {
      // A window closed is an app sent away for good: the pause moment saves first.
      if (!window.paused()) engine.SendApplicationPause(true);
      engine.SendApplicationQuit();
    }
    if (last) break;
    // A virtual clock without pacing runs frames as fast as they can be made.
    if (opt.virtualClock && !opt.paceVirtualClock) continue;
    // A target rate of zero or less means 60, a period of about 16.7 ms.
    const int fps = engine.time().targetFrameRate > 0 ? engine.time().targetFrameRate : 60;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    // A late frame does not make the next ones hurry to catch up.
    deadline = std::max(deadline + period, Clock::now());
    std::this_thread::sleep_until(deadline);
  }
  // Read while the window still exists; it is destroyed when this function returns.
  return window.state();
}

}  // namespace Runtime::Window
