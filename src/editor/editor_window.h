#pragma once
// `brovana edit [FILE]` in a window: the editor app with the window's keys (through an SDL
// event watch, so the window's own input handling stays as it is) and the SDL clipboard.

#include <filesystem>
#include <string>

namespace Brovana::Editor {

struct EditCommandOptions {
  std::filesystem::path assets;
  std::filesystem::path binary;  // this executable, for the live verdict
  std::string file;              // a level file to open; empty: a new level
  std::string screenshot;        // non-empty: run `frames` frames and write the last as a PNG
  int frames = 0;
  int width = 1280, height = 720;
  std::string title;  // the window's title bar
};

// Exit status: 0; 2 without a display, for a level file that cannot be opened, or a data
// directory that cannot be used (one line on standard error each).
int RunEdit(const EditCommandOptions& options);

}  // namespace Brovana::Editor
