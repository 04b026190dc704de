#pragma once

namespace Brovana::App {

constexpr const char* kVersion = "0.1.0";

// Parses the command line and runs; returns the process exit status (2 for bad input).
int Main(int argc, char** argv);

}  // namespace Brovana::App
