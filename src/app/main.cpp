// brovana: the game in a window, headless runs, level validation.
#include <CLI/CLI.hpp>

#include "app/app.h"

int main(int argc, char** argv) { return Brovana::App::Main(argc, argv); }
