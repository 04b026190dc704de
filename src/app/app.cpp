#include "app/app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/core/engine.h"
#include "platform/core/json_io.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/core/scene_loader.h"
#include "platform/core/ui_elements.h"
#include "platform/io/files.h"

namespace Brovana::App {

namespace fs = std::filesystem;

namespace {

fs::path DefaultAssetRoot(const char* argv0) {
  // Installed next to the binary's source tree in a build; overridable with --assets.
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  for (fs::path p = ec ? fs::path(argv0).parent_path() : exe.parent_path(); !p.empty();
       p = p.parent_path()) {
    if (fs::exists(p / "assets" / "scenes")) return p / "assets";
    if (p == p.parent_path()) break;
  }
  return fs::current_path() / "assets";
}

struct PlayOptions {
  bool headless = false;
  int frames = -1;
  std::string scene;
  unsigned seed = 1;
};

int RunHeadlessScene(const fs::path& assets, const PlayOptions& opt) {
  Runtime::Random::InitState(opt.seed);
  Runtime::Engine engine;
  Runtime::AssetDatabase db(assets);
  // A scene named on the command line is read from where it is; a bare name is an asset.
  std::string rel = opt.scene;
  if (fs::path(rel).is_absolute() || fs::exists(rel)) rel = db.AddExternalFile(rel);
  Runtime::SceneBuilder builder(engine, db);
  std::string name = builder.SceneName(rel);
  engine.RegisterScene({name, -1, [&](Runtime::Engine&) { builder.BuildScene(rel); }});
  engine.LoadScene(0);
  int frames = opt.frames < 0 ? 600 : opt.frames;
  engine.RunFrames(frames);
  std::printf("ran %d frames of scene %s (%.2f s game time)\n", frames, name.c_str(),
              engine.time().time);
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app{"Brovana: draw each waiter's route past every table of its colour."};
  app.set_version_flag("--version", std::string("brovana ") + kVersion);
  std::string dataDir;
  std::string assetsDir;
  app.add_option("--data-dir", dataDir, "Folder for the save and preferences")->type_name("DIR");
  app.add_option("--assets", assetsDir, "Folder of the game's assets")->type_name("DIR");
  app.require_subcommand(0, 1);
  app.fallthrough();

  PlayOptions play;
  auto* playCmd = app.add_subcommand("play", "Play the game (the default)");
  playCmd->add_flag("--headless", play.headless, "Run without a window");
  playCmd->add_option("--frames", play.frames, "Number of frames to run")
      ->check(CLI::NonNegativeNumber);
  playCmd->add_option("--scene", play.scene, "Scene file to run (relative to the assets)")
      ->type_name("FILE");
  playCmd->add_option("--seed", play.seed, "Random seed");

  std::vector<std::string> validateFiles;
  auto* validateCmd = app.add_subcommand("validate", "Check level files and report every problem");
  validateCmd->add_option("files", validateFiles, "Level files")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    if (!dataDir.empty()) Runtime::IO::SetDataDirectoryOverride(dataDir);
    fs::path assets = assetsDir.empty() ? DefaultAssetRoot(argv[0]) : fs::path(assetsDir);
    Runtime::RegisterUiElementTypes();

    if (*validateCmd) {
      int problems = 0;
      for (const auto& f : validateFiles) {
        Runtime::Engine engine;
        Runtime::AssetDatabase db(assets);
        Runtime::SceneBuilder builder(engine, db);
        try {
          builder.BuildPrefab(db.AddExternalFile(f), nullptr, false);
          std::printf("%s: ok\n", f.c_str());
        } catch (const Runtime::DataError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ++problems;
        }
      }
      return problems == 0 ? 0 : 2;
    }

    if (play.scene.empty()) play.scene = "scenes/game.json";
    if (play.headless || play.frames >= 0) return RunHeadlessScene(assets, play);
    std::fprintf(stderr, "brovana: the window comes with a later version; use play --headless\n");
    return 1;
  } catch (const Runtime::DataError& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 1;
  }
}

}  // namespace Brovana::App
