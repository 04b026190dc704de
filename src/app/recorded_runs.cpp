/*
 * Saves a run's input with its seed, starting level and final state hash, and plays such a record
 * back to compare hashes. A recording is constructed before the first frame, given NoteStart once
 * the scene is loaded, and closed with Finish. RunReplay rebuilds the same start in a scratch data
 * directory, runs the recorded number of frames and hashes the engine the same way.
 */
#include "app/recorded_runs.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/app.h"
#include "app/window_play.h"
#include "framework/common/tool_box.h"
#include "framework/common/tool_saver.h"
#include "game/controllers/game_controller.h"
#include "game/data/data_game_state.h"
#include "game/game_setup.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/random.h"
#include "platform/io/files.h"
#include "platform/window/game_window.h"
#include "presentation/sound_controller.h"
#include "sdk/sdk_services.h"

namespace Brovana::App {

namespace fs = std::filesystem;

namespace {

// The run is over: the hash is the last line, whatever the teardown logs.
void PrintHash(std::uint64_t hash) {
  Runtime::Log::SetConsoleEnabled(false);
  std::printf("state hash: %s\n", Replay::HashText(hash).c_str());
  std::fflush(stdout);
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "brovana-replay-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw Runtime::IO::IOError("cannot make a temporary folder for the replay in " +
                                 fs::temp_directory_path().string());
    path_ = pattern;
  }
  ~ScratchDirectory() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

RunRecording::RunRecording(Runtime::Engine& engine, fs::path file, std::uint32_t seed)
    : engine_(engine), file_(std::move(file)), recorder_(engine) {
  recorder_.record().seed = seed;
}

void RunRecording::NoteStart() {
  // Without a controller the record keeps its initial level.
  if (auto* c = engine_.FindObjectOfType<Controllers::GameController>())
    recorder_.record().level = c->GameState->CurrentLevel;
}

int RunRecording::Finish() {
  const std::uint64_t hash = Replay::StateHash(engine_);
  recorder_.record().stateHash = Replay::HashText(hash);
  int status = 0;
  try {
    // A failed save only changes the status; the hash is still printed.
    Replay::SaveRecord(file_, recorder_.record());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brovana: cannot write the record: %s\n", e.what());
    status = 1;
  }
  PrintHash(hash);
  return status;
}

int RunReplay(const fs::path& assets, const fs::path& file, bool headless,
              const std::string& screenshot) {
  Replay::InputRecord record;
  try {
    record = Replay::LoadRecord(file);
  } catch (const Replay::RecordError& e) {
    std::fprintf(stderr, "brovana: %s\n", e.what());
    return 2;
  }
  // The replay sounds as the player's game does, with the player's sound switch.
  using Controllers::SoundController;
  // Read before the override below, while preferences still come from the player's folder.
  const int soundOn = Runtime::Preferences::GetInt(SoundController::kSoundPref, 1);
  // Declared before the sound and the engine, so it is destroyed after them and the folder
  // outlasts their teardown.
  ScratchDirectory scratch;
  Runtime::IO::SetDataDirectoryOverride(scratch.path());
  Runtime::Preferences::Reload();
  Runtime::Preferences::SetInt(SoundController::kSoundPref, soundOn);
  std::optional<PlayerSound> sound;
  if (!headless && screenshot.empty()) sound.emplace();
  Zentrik::Helpers::SdkServices::SetAnalyticsOffForProcess(true);
  // The starting level is handed over as a save, so it must be written after the override, to land
  // in the scratch folder, and before LoadGame.
  if (record.level > 0) {
    Data::DataGameState start;
    start.CurrentLevel = record.level;
    Zentrik::Common::ToolSaver::Instance().Save("/saves", start);
  }

  // Seeded before the engine and the setup exist, so that any random draw while building or
  // loading starts from the recorded seed.
  Runtime::Random::InitState(record.seed);
  Runtime::Engine engine;
  GameSetup setup(engine, assets);
  const std::int64_t frames = record.frames;
  const std::string expected = record.stateHash;
  Replay::Player player(engine, record);
  setup.LoadGame();
  // With 0 frames neither branch steps the engine, and the hash is of the state just after
  // loading.
  if (headless) {
    for (std::int64_t i = 0; i < frames; ++i) engine.Step();
  } else if (frames > 0) {
    Runtime::Window::WindowOptions window;
    window.title = kAppTitle;
    window.width = record.width;
    window.height = record.height;
    window.frames = static_cast<int>(frames);
    window.virtualClock = true;
    window.paceVirtualClock = screenshot.empty();
    window.screenshotPath = screenshot;
    Runtime::Window::RunWindowed(engine, window);
  }
  const std::uint64_t hash = Replay::StateHash(engine);
  int status = 0;
  // A record without a hash has nothing to compare and ends with status 0.
  if (!expected.empty() && expected != Replay::HashText(hash)) {
    std::fprintf(stderr, "brovana: the replay ended in another state than the recorded run (%s)\n",
                 expected.c_str());
    status = 1;
  }
  PrintHash(hash);
  return status;
}

}  // namespace Brovana::App
