#pragma once
// What the window needs from X beside SDL: whether a window manager runs, and the window's real
// place on the screen. Without a window manager nobody acts on a full-screen request, yet SDL
// reports the display's size as the window's; the window then places itself.

struct SDL_Window;

namespace Runtime::Window {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// True when the window lives on X and no window manager announces itself there
// (_NET_SUPPORTING_WM_CHECK); false on X with one, and on every other video driver.
bool XWithoutWindowManager(SDL_Window* window);

// Moves and resizes the X window to `r` (root coordinates) and waits until the server did it;
// false when the window is not an X window.
bool XPlaceWindow(SDL_Window* window, const ScreenRect& r);

// Whether the X server DISPLAY names accepts a connection; false without X support.
bool XDisplayAnswers();

}  // namespace Runtime::Window
