/*
 * Talks to the X server directly, over the display connection SDL already holds for the window.
 * The window manager test follows a property from the root window to a check window and then to
 * itself. The connection test opens and closes a display of its own, so it needs no SDL window.
 * Without SDL's X11 driver, all three entry points return false.
 */
#include "platform/window/game_window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace Runtime::Window {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

bool X11Of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  // SDL reads this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

// A window manager that died leaves its check window's id behind; asking about a window that
// is gone must not end the process through Xlib's default error handler.
bool badWindow = false;
int NoteError(Display*, XErrorEvent*) {
  badWindow = true;
  return 0;
}

// The window named by `owner`'s _NET_SUPPORTING_WM_CHECK, or None.
::Window CheckWindow(Display* display, ::Window owner, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window found = None;
  // Xlib hands format 32 items over as C longs, 8 bytes each on 64-bit Linux, hence the read as a
  // ::Window.
  if (XGetWindowProperty(display, owner, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data)
    found = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  return found;
}

}  // namespace

bool XWithoutWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  const ::Window root = DefaultRootWindow(display);
  const ::Window child = CheckWindow(display, root, check);
  if (child == None) return true;
  // Errors from earlier requests still reach the previous handler, not NoteError.
  XSync(display, False);
  badWindow = false;
  auto* previous = XSetErrorHandler(NoteError);
  const ::Window self = CheckWindow(display, child, check);
  XSync(display, False);
  XSetErrorHandler(previous);
  // If root names window 0x400001, that window must name 0x400001 too; a reused id fails this.
  return badWindow || self != child;
}

bool XPlaceWindow(SDL_Window* window, const ScreenRect& r) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  // A negative size would turn into a huge unsigned one, and X rejects zero.
  if (!X11Of(window, display, xwindow) || r.w <= 0 || r.h <= 0) return false;
  XMoveResizeWindow(display, xwindow, r.x, r.y, static_cast<unsigned>(r.w),
                    static_cast<unsigned>(r.h));
  XSync(display, False);
  return true;
}

bool XDisplayAnswers() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

#else

bool XWithoutWindowManager(SDL_Window*) { return false; }
bool XPlaceWindow(SDL_Window*, const ScreenRect&) { return false; }
bool XDisplayAnswers() { return false; }

#endif

}  // namespace Runtime::Window
