#pragma once
// `brovana share FILE` and `brovana play --code CODE`.

#include <filesystem>
#include <string>

#include "app/window_play.h"

namespace Brovana::App {

// Prints the level file's share code; exit status 2 (and the reasons) for a level that is
// broken or cannot be shared.
int RunShare(const std::filesystem::path& assets, const std::filesystem::path& file);

// Plays the level of a code in the window as `brovana play` does (without the title screen),
// or headless for `frames` frames (-1: 600), with its own progress in "shared-levels" inside
// the data directory; nothing is written anywhere else. Exit status 2 for a damaged, foreign
// or invalid code, or without a display for the window.
int RunCode(const std::filesystem::path& assets, const std::string& code, bool headless, int frames,
            WindowPlayOptions window);

}  // namespace Brovana::App
