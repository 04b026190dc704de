/*
 * Turns the command line into one run of the program and its result into an exit code. Main
 * declares the options, parses them, applies the process-wide settings, then tests the subcommands
 * and play flags in a fixed order until one run returns. Combinations that do not fit together are
 * refused before that run starts. Runs that keep progress come last, after the data directory is
 * prepared, while validating, sharing, editing, share codes, replays and other headless scenes
 * branch off before it. The headless runners seed the random generator first, then build an engine
 * and step it.
 */
#include "app/app.h"
#include "app/edit_command.h"
#include "app/prove_command.h"
#include "app/window_play.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>

#include "app/cli_checks.h"
#include "app/recorded_runs.h"
#include "app/share_commands.h"
#include "app/startup.h"
#include "game/autoplay/autoplay.h"
#include "game/autoplay/level_validator.h"
#include "game/data/save_status.h"
#include "game/game_setup.h"
#include "platform/core/engine.h"
#include "platform/core/json_io.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/core/scene_loader.h"
#include "platform/core/ui_elements.h"
#include "platform/io/files.h"
#include "platform/window/game_window.h"
#include "sdk/sdk_services.h"

namespace Brovana::App {

namespace fs = std::filesystem;

namespace {

// Tries the installed layout, then each folder from the binary up to the root, and last the
// working directory. That last path is returned without a test, so a wrong guess shows up later,
// when the assets are read.
fs::path DefaultAssetRoot(const char* argv0) {
  // Installed: share/brovana/assets under the binary's prefix. In a build: the source tree's
  // assets above the binary. Overridable with --assets.
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  // The canonical path follows symbolic links, so a link to the binary from another folder still
  // leads to its real prefix. If it cannot be resolved, the folder part of argv[0] stands in,
  // which is empty for a bare command name.
  const fs::path bin = ec ? fs::path(argv0).parent_path() : exe.parent_path();
  // For a binary at /opt/game/bin/brovana, bin is /opt/game/bin and the folder tried is
  // /opt/game/share/brovana/assets. Testing for scenes inside it keeps an empty or unrelated
  // folder from being picked.
  if (fs::path installed = bin.parent_path() / "share" / "brovana" / "assets";
      fs::exists(installed / "scenes"))
    return installed;
  // From /src/build/app this tests /src/build/app/assets, /src/build/assets and then /src/assets,
  // so the nearest match wins.
  for (fs::path p = bin; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "assets" / "scenes")) return p / "assets";
    // The root is its own parent and never becomes empty, so an absolute path would loop forever
    // without this. A relative path ends by running out of parts.
    if (p == p.parent_path()) break;
  }
  return fs::current_path() / "assets";
}

// A run that played but could not keep what it played.
constexpr int kExitNotSaved = 3;

// Holds the play flags as typed. The -1 in frames and levels means "not given", which is distinct
// from a typed 0, and an empty string means the same for the text options.
struct PlayOptions {
  bool headless = false;
  int frames = -1;
  std::string scene;
  unsigned seed = 1;
  bool autoplay = false;
  int levels = -1;
  bool verbose = false;
  std::string screenshot;
  std::string size;
  std::string record;
  std::string replay;
  std::string code;
};

// Records the run when --record was given.
std::unique_ptr<RunRecording> MaybeRecord(Runtime::Engine& engine, const PlayOptions& opt) {
  // The callers test for null before NoteStart and Finish, so a run without --record skips both.
  if (opt.record.empty()) return nullptr;
  return std::make_unique<RunRecording>(engine, opt.record, opt.seed);
}

int RunHeadlessScene(const fs::path& assets, const PlayOptions& opt) {
  // Seeded before the engine and scene exist, so random draws made while they are built follow
  // from the seed too.
  Runtime::Random::InitState(opt.seed);
  Runtime::Engine engine;
  Runtime::AssetDatabase db(assets);
  // A scene named on the command line is read from where it is; a bare name is an asset.
  std::string rel = opt.scene;
  // A relative path that exists from the working directory wins over an asset of the same name.
  // AddExternalFile returns the name the builder must use from then on, so rel is replaced.
  if (fs::path(rel).is_absolute() || fs::exists(rel)) rel = db.AddExternalFile(rel);
  Runtime::SceneBuilder builder(engine, db);
  std::string name = builder.SceneName(rel);
  // The loader holds builder and rel by reference, so it may run only while this function's locals
  // are alive.
  engine.RegisterScene({name, -1, [&](Runtime::Engine&) { builder.BuildScene(rel); }});
  engine.LoadScene(0);
  // Only a missing --frames gives 600; --frames 0 loads the scene and asks for no frames.
  int frames = opt.frames < 0 ? 600 : opt.frames;
  engine.RunFrames(frames);
  std::printf("ran %d frames of scene %s (%.2f s game time)\n", frames, name.c_str(),
              engine.time().time);
  return 0;
}

// The game scene with its systems, the way the window runs it, for a number of frames.
int RunHeadlessGame(const fs::path& assets, const PlayOptions& opt) {
  Runtime::Random::InitState(opt.seed);
  Runtime::Engine engine;
  GameSetup setup(engine, assets);
  // The recording is attached before the game loads and told of the start after it. RunAutoplay
  // keeps the same order.
  auto recording = MaybeRecord(engine, opt);
  setup.LoadGame();
  if (recording) recording->NoteStart();
  int frames = opt.frames < 0 ? 600 : opt.frames;
  engine.RunFrames(frames);
  std::printf("ran %d frames of scene %s (%.2f s game time)\n", frames,
              engine.ActiveSceneName().c_str(), engine.time().time);
  // A recording's Finish decides the exit code, so a run that played can still end in failure.
  return recording ? recording->Finish() : 0;
}

// Warnings get a prefix and are printed whatever the flag says, errors and exceptions are printed
// as they are, and the other channels appear only when everything_ is set.
class StderrSink : public Runtime::ILogSink {
 public:
  explicit StderrSink(bool everything) : everything_(everything) {}
  void Write(const Runtime::LogEntry& e) override {
    // Warnings too: a damaged save set aside means the run starts over, which a caller must hear.
    if (e.channel == Runtime::LogChannel::Warning)
      std::fprintf(stderr, "warning: %s\n", e.message.c_str());
    else if (everything_ || e.channel == Runtime::LogChannel::Error ||
             e.channel == Runtime::LogChannel::Exception)
      std::fprintf(stderr, "%s\n", e.message.c_str());
  }

 private:
  bool everything_;
};

// Plays from the saved progress through the real input path; one line per level, then a
// summary. Exit 0 only when every level was won.
int RunAutoplay(const fs::path& assets, const PlayOptions& opt) {
  // Standard output carries the level lines only; warnings and errors (a damaged or a failed
  // save) go to stderr, and with --verbose the whole log.
  Runtime::Log::SetConsoleEnabled(false);
  // Kept in a variable because RemoveSink below needs the same object.
  auto sink = std::make_shared<StderrSink>(opt.verbose);
  Runtime::Log::AddSink(sink);
  Runtime::Random::InitState(opt.seed);
  Runtime::Engine engine;
  GameSetup setup(engine, assets);
  auto recording = MaybeRecord(engine, opt);
  setup.LoadGame();
  if (recording) recording->NoteStart();
  Autoplay::Driver driver(engine);
  Autoplay::AutoplayOptions options;
  options.levels = opt.levels;
  options.onLevel = [](const Autoplay::LevelResult& r) {
    std::printf("%s\n", r.Line().c_str());
    std::fflush(stdout);
  };
  if (opt.verbose)
    options.onDetail = [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); };
  // Asked before the run, so the target does not depend on progress the run itself makes.
  const int wanted = driver.LevelsToPlay(options);
  std::vector<Autoplay::LevelResult> results = driver.Run(options);
  int won = 0, plans = 0;
  double seconds = 0;
  for (const auto& r : results) {
    won += r.won ? 1 : 0;
    plans += r.plans;
    seconds += r.gameSeconds;
  }
  // Compared with the target, not with the number of results: if 5 levels were wanted and the run
  // stopped after 3 wins, 3 is not 5 and the exit code is 1. A target of 0 counts as met.
  const bool all = won == wanted;
  std::printf("autoplay: %d of %d levels won, %d plan%s, %.1f s game time, seed %u\n", won, wanted,
              plans, plans == 1 ? "" : "s", seconds, opt.seed);
  Runtime::Log::RemoveSink(sink);
  // Finished before the save check, so that the early return there does not skip it.
  const int recorded = recording ? recording->Finish() : 0;
  // A failed save outranks the score: the exit code is 3 even when every level was won.
  if (Data::SaveStatus::FailureCount() > 0) {
    std::fprintf(stderr, "autoplay: %s\n", Data::SaveStatus::FirstFailure().c_str());
    return kExitNotSaved;
  }
  // Reads as (all && recorded == 0) ? 0 : 1, so a lost level and a failed recording give the same
  // code.
  return all && recorded == 0 ? 0 : 1;
}

}  // namespace

int Main(int argc, char** argv) {
  // Taken first and on the file clock, so PrepareDataDirectory gets a start time comparable with
  // file modification times.
  const auto started = fs::file_time_type::clock::now();
  Runtime::IO::SetAppFolderName(kDataFolderName);
  CLI::App app{"Brovana: draw each waiter's route past every table of its colour."};
  app.set_version_flag("--version", std::string("brovana ") + kVersion);
  std::string dataDir;
  std::string assetsDir;
  app.add_option("--data-dir", dataDir, "Folder for the save and preferences")
      ->type_name("DIR")
      ->check(Checks::NonEmpty());
  app.add_option("--assets", assetsDir, "Folder of the game's assets")
      ->type_name("DIR")
      ->check(Checks::ExistingFolder());
  int maxObjects = Runtime::SceneBuilder::kDefaultObjectLimit;
  app.add_option("--max-objects", maxObjects,
                 "Most objects one scene or prefab build may make (default 100000)")
      ->check(Checks::WholeNumber(1));
  bool noAnalytics = false;
  app.add_flag("--no-analytics", noAnalytics,
               "Report nothing to analytics in this run (the pause menu's switch stays as set)");
  // With no subcommand the play options keep their defaults, and the code below falls through to
  // the windowed game.
  app.require_subcommand(0, 1);
  // Lets the global options follow a subcommand, as in "play --assets DIR". CLI11 copies this
  // setting into each subcommand when it is added, so it must come before them.
  app.fallthrough();

  PlayOptions play;
  auto* playCmd = app.add_subcommand("play", "Play the game (the default)");
  playCmd->add_flag("--headless", play.headless, "Run without a window");
  playCmd->add_option("--frames", play.frames, "Number of frames to run")
      ->check(Checks::WholeNumber(0));
  playCmd->add_option("--scene", play.scene, "Scene file to run (relative to the assets)")
      ->type_name("FILE");
  playCmd->add_option("--seed", play.seed, "Random seed")
      ->check(Checks::WholeNumber(0, std::numeric_limits<std::uint32_t>::max()));
  auto* autoplayFlag = playCmd->add_flag(
      "--autoplay", play.autoplay, "Play by itself through the input path (needs --headless)");
  // Without --autoplay these would be ignored, and a run the caller did not ask for would start.
  playCmd->add_option("--levels", play.levels, "Levels to play with --autoplay (default: all)")
      ->check(Checks::WholeNumber(0))
      ->needs(autoplayFlag);
  playCmd->add_flag("--verbose", play.verbose, "With --autoplay: print every plan tried")
      ->needs(autoplayFlag);
  playCmd
      ->add_option("--screenshot", play.screenshot,
                   "Render --frames frames in a window and write the last one as a PNG")
      ->type_name("FILE")
      ->check(Checks::NonEmpty());
  // Has no check here; the text is parsed by ParseWindowSize further down, which has its own
  // message.
  playCmd->add_option("--size", play.size, "Window size, e.g. 1280x720 (remembered otherwise)")
      ->type_name("WxH");
  playCmd->add_option("--record", play.record, "Write every pointer and key event to FILE")
      ->type_name("FILE")
      ->check(Checks::NonEmpty());
  playCmd
      ->add_option("--replay", play.replay,
                   "Play back a record made with --record (in the window, or --headless)")
      ->type_name("FILE")
      ->check(Checks::NonEmpty());

  playCmd->add_option("--code", play.code, "Play the level of a share code")
      ->type_name("CODE")
      ->check(Checks::NonEmpty());

  std::string shareFile;
  auto* shareCmd = app.add_subcommand("share", "Print a level file's share code");
  shareCmd->add_option("file", shareFile, "Level file")->required();

  std::vector<std::string> validateFiles;
  auto* validateCmd = app.add_subcommand("validate", "Check level files and report every problem");
  validateCmd->add_option("files", validateFiles, "Level files")->required();
  bool prove = false;
  auto* proveFlag = validateCmd->add_flag(
      "--prove", prove,
      "Also play each level headless with the route planner and report "
      "whether it can be won, how hard it is and whether the naive plan loses");
  bool proveVerbose = false;
  validateCmd->add_flag("--verbose", proveVerbose, "With --prove: print each winning plan")
      ->needs(proveFlag);

  EditArgs edit;
  auto* editCmd = AddEditCommand(app, edit);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports help and version requests as exceptions too, and exit prints their text and
    // returns 0. Its various error codes are folded into 2, the code for bad usage.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    // The override, the object limit and the analytics switch are process-wide, so they are set
    // before any command does its work.
    if (!dataDir.empty()) Runtime::IO::SetDataDirectoryOverride(dataDir);
    Runtime::SceneBuilder::SetDefaultObjectLimit(maxObjects);
    if (noAnalytics) Zentrik::Helpers::SdkServices::SetAnalyticsOffForProcess(true);
    fs::path assets = assetsDir.empty() ? DefaultAssetRoot(argv[0]) : fs::path(assetsDir);
    // Any folder passes the option's own check; say plainly when it is not the game's assets
    // rather than name a scene file deep in the loader.
    if (!assetsDir.empty() && !fs::is_directory(assets / "scenes")) {
      std::fprintf(stderr,
                   "brovana: --assets %s: not the game's assets (it has no scenes folder)\n",
                   assetsDir.c_str());
      return 2;
    }
    RegisterAllTypes();

    // Must stand before the plain validate branch, which would otherwise take --prove runs as
    // well.
    if (*validateCmd && prove) return RunProve(validateFiles, assets, proveVerbose);
    if (*validateCmd) {
      int bad = 0;
      for (const auto& f : validateFiles) {
        std::vector<Autoplay::LevelProblem> problems;
        // One file's failure, whatever it is, must not hide the files after it.
        try {
          problems = Autoplay::ValidateLevelFile(f, assets);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s: /: %s\n", f.c_str(), e.what());
          ++bad;
          continue;
        }
        for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.Text().c_str());
        if (problems.empty())
          std::printf("%s: ok\n", f.c_str());
        else
          ++bad;
      }
      // Files are counted, not problems: of three files, one with four problems makes bad 1 and
      // the exit code 2.
      return bad == 0 ? 0 : 2;
    }

    if (*shareCmd) return RunShare(assets, shareFile);
    if (*editCmd) return RunEditCommand(edit, assets);
    std::optional<WindowSize> size;
    // An empty --size skips the parse and leaves size unset; a text that does not parse leaves it
    // empty and is refused.
    if (!play.size.empty() && !(size = ParseWindowSize(play.size))) {
      std::fprintf(stderr,
                   "brovana: --size %s: expected WIDTHxHEIGHT, from 320x240 to 16384x16384 (e.g. "
                   "1280x720)\n",
                   play.size.c_str());
      return 2;
    }
    // The path is made absolute because a bare file name has an empty parent, which would fail the
    // folder test; this way it means the working directory.
    if (!play.record.empty()) {
      // Refused before the run, not after it.
      const fs::path folder = fs::absolute(play.record).parent_path();
      // With an error code, a path that cannot be examined counts as "not a folder" instead of
      // throwing.
      std::error_code ec;
      if (fs::is_directory(play.record, ec)) {
        std::fprintf(stderr, "brovana: --record %s: is a folder; name a file in it\n",
                     play.record.c_str());
        return 2;
      }
      if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "brovana: --record %s: no folder to write it in\n",
                     play.record.c_str());
        return 2;
      }
    }
    // With --replay the same pair is left to the replay check below, which has its own message.
    if (play.headless && !play.screenshot.empty() && play.replay.empty()) {
      // Without a window nothing is drawn: the run would end with no file and exit 0.
      std::fprintf(stderr, "brovana: --screenshot draws in a window; drop --headless\n");
      return 2;
    }
    if (!play.code.empty()) {
      if (play.autoplay || !play.record.empty() || !play.replay.empty() || !play.scene.empty()) {
        std::fprintf(stderr,
                     "brovana: --code plays the code's level; it takes no --autoplay, --record, "
                     "--replay or --scene\n");
        return 2;
      }
      WindowPlayOptions window;
      window.size = size;
      window.screenshot = play.screenshot;
      // The unset -1 becomes 0 for the window. RunCode also gets the raw play.frames, where "not
      // given" and 0 still differ.
      window.frames = play.frames > 0 ? play.frames : 0;
      window.seed = play.seed;
      return RunCode(assets, play.code, play.headless, play.frames, window);
    }
    if (!play.replay.empty()) {
      // Since unset is -1, even an explicit --frames 0 is caught here.
      if (play.autoplay || !play.record.empty() || !play.scene.empty() || play.frames >= 0 ||
          (play.headless && !play.screenshot.empty())) {
        std::fprintf(stderr,
                     "brovana: --replay plays a record as it is; it takes no --autoplay, "
                     "--record, --scene or --frames (and --screenshot only in the window)\n");
        return 2;
      }
      return RunReplay(assets, play.replay, play.headless, play.screenshot);
    }
    if (play.autoplay && !play.headless) {
      std::fprintf(stderr, "brovana: --autoplay runs headless; add --headless\n");
      return 2;
    }
    // Naming the game scene outright equals leaving --scene out, so it is allowed in the window.
    const bool gameScene = play.scene.empty() || play.scene == GameSetup::kGameScene;
    if (!play.headless && !gameScene) {
      std::fprintf(stderr, "brovana: --scene needs --headless; the window plays the game scene\n");
      return 2;
    }
    // Leaves before the data directory is prepared, so running a separate scene does not depend on
    // the save folder.
    if (play.headless && !gameScene) return RunHeadlessScene(assets, play);

    // The game keeps progress: its data directory is checked and held before the first level.
    DataDirectorySession session = PrepareDataDirectory(started);
    // The session is a local of this block, so it lives until the chosen run below has returned.
    if (session.problem) {
      std::fprintf(stderr, "brovana: %s\n", session.problem->c_str());
      if (play.headless) return 2;
      // The window still plays, says why nothing is kept, and leaves the folder alone.
      Runtime::IO::BlockWrites(session.reason);
      Data::SaveStatus::ProgressFailed(session.reason);
    }
    // Tested before plain headless, because an autoplay run has both flags set and would otherwise
    // just step frames.
    if (play.autoplay) return RunAutoplay(assets, play);
    if (play.headless) return RunHeadlessGame(assets, play);
    WindowPlayOptions window;
    window.size = size;
    window.screenshot = play.screenshot;
    window.frames = play.frames > 0 ? play.frames : 0;
    window.seed = play.seed;
    window.record = play.record;
    return PlayInWindow(assets, window);
  } catch (const Runtime::Window::NoDisplayError& e) {
    // The specific handlers stand before the general one, since the first match wins: no display
    // and bad data exit with 2, other exceptions with 1.
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 2;
  } catch (const Runtime::DataError& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 1;
  }
}

}  // namespace Brovana::App
