#pragma once

namespace Brovana::App {

constexpr const char* kVersion = "0.1.0";
// The window's title, and the folder of the default data directory below the data home
// ($XDG_DATA_HOME, else ~/.local/share): where every save so far lives, so it never changes.
constexpr const char* kAppTitle = "Brovana";
constexpr const char* kDataFolderName = "brovana";

// Parses the command line and runs; returns the process exit status (2 for bad input).
int Main(int argc, char** argv);

}  // namespace Brovana::App
