#pragma once
// `brovana edit [FILE]`: the level editor in a window.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

namespace Brovana::App {

struct EditArgs {
  std::string file;
  std::string screenshot;
  std::string size;
  int frames = 0;
};

CLI::App* AddEditCommand(CLI::App& app, EditArgs& args);
int RunEditCommand(const EditArgs& args, const std::filesystem::path& assets);

}  // namespace Brovana::App
