/*
 * Defines the `edit` subcommand and turns its parsed arguments into the editor's options.
 * AddEditCommand binds the options to the caller's EditArgs, which CLI11 fills during parsing;
 * RunEditCommand reads them afterwards and returns the editor's status, or 2 for a bad size.
 */
#include "app/edit_command.h"

#include <cstdio>

#include "app/app.h"
#include "app/cli_checks.h"
#include "app/window_play.h"
#include "editor/editor_window.h"

namespace Brovana::App {

namespace fs = std::filesystem;

// The options keep references into args, so args must outlive the parse.
CLI::App* AddEditCommand(CLI::App& app, EditArgs& args) {
  auto* cmd = app.add_subcommand(
      "edit", "Make a level: place waiters, tables and obstacles, test play it, save it");
  cmd->add_option("file", args.file, "Level file to open (none: a new level)")->type_name("FILE");
  cmd->add_option("--screenshot", args.screenshot,
                  "Run --frames frames (in real time) and write the last one as a PNG")
      ->type_name("FILE")
      ->check(Checks::NonEmpty());
  cmd->add_option("--frames", args.frames, "Number of frames to run")
      ->check(Checks::WholeNumber(0));
  cmd->add_option("--size", args.size, "Window size, e.g. 1280x720")->type_name("WxH");
  return cmd;
}

int RunEditCommand(const EditArgs& args, const fs::path& assets) {
  Editor::EditCommandOptions o;
  // Without --size, the width and height stay as EditCommandOptions sets them.
  if (!args.size.empty()) {
    const auto size = ParseWindowSize(args.size);
    if (!size) {
      std::fprintf(stderr,
                   "brovana: --size %s: expected WIDTHxHEIGHT, from 320x240 to 16384x16384 (e.g. "
                   "1280x720)\n",
                   args.size.c_str());
      return 2;
    }
    o.width = size->width, o.height = size->height;
  }
  std::error_code ec;
  // On Linux this link names the running executable; with ec, a failed lookup yields an empty path
  // instead of an exception.
  o.binary = fs::canonical("/proc/self/exe", ec);
  o.assets = assets;
  o.title = std::string(kAppTitle) + " level editor";
  o.file = args.file;
  o.screenshot = args.screenshot;
  o.frames = args.frames;
  return Editor::RunEdit(o);
}

}  // namespace Brovana::App
