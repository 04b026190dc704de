#pragma once
// The command line's --record and --replay: recording the input of a run (window or autoplay)
// and playing a record back, both ending with the line "state hash: <hex>".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "game/replay/input_record.h"
#include "platform/core/engine.h"

namespace Brovana::App {

// Records a run of `engine` from now on (install it before the first frame).
class RunRecording {
 public:
  RunRecording(Runtime::Engine& engine, std::filesystem::path file, std::uint32_t seed);
  // After the game scene is loaded: notes the level counter it starts at.
  void NoteStart();
  // Writes the record with the run's final state hash and prints "state hash: <hex>".
  // Returns the process exit status (1 when the file cannot be written).
  int Finish();

 private:
  Runtime::Engine& engine_;
  std::filesystem::path file_;
  Replay::Recorder recorder_;
};

// Plays a record back (headless or in a window) from a private, temporary data directory, so the
// player's progress is neither read nor changed, with analytics off. Prints "state hash: <hex>"
// last; exit status 2 for a bad record file, 1 when the hash differs from the recorded one.
// With a screenshot path the window writes the last frame there, unpaced.
int RunReplay(const std::filesystem::path& assets, const std::filesystem::path& file, bool headless,
              const std::string& screenshot = {});

}  // namespace Brovana::App
