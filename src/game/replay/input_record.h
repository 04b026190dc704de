#pragma once
// Recording and replaying a game's input: every pointer and key event with the frame it arrived
// in, plus what a replay needs to start from the same place (seed, level counter, screen size).
// On the virtual clock the same events at the same frames give the same game, which the state
// hash shows. The file format is in docs/formats.md.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input.h"

namespace Runtime {
class Engine;
}

namespace Brovana::Replay {

inline constexpr const char* kRecordFormat = "brovana-input-record";
inline constexpr int kRecordVersion = 1;
// Ceilings that keep a damaged or hostile file from pinning the machine.
inline constexpr std::int64_t kMaxRecordFrames = 60LL * 60 * 60 * 4;  // four hours
inline constexpr std::size_t kMaxRecordEvents = 2'000'000;
inline constexpr int kMaxPointerId = 15;
inline constexpr float kMaxCoordinate = 100000.0f;
inline constexpr int kMaxScreenSide = 16384;

// A bad record file: the message says what is wrong, without the file name.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordedEvent {
  std::int64_t frame = 0;  // 1-based frame of the run in which the event arrived
  Runtime::InputEvent event;
  // A screen-size change rather than input (event.position holds the new width and height).
  bool resize = false;
};

struct InputRecord {
  std::uint32_t seed = 1;
  std::int32_t level = 0;  // the progress counter the run started at
  int width = 1280;
  int height = 720;
  std::int64_t frames = 0;            // frames the run lasted
  std::vector<RecordedEvent> events;  // in frame order
  std::string stateHash;              // the run's final state hash; empty when unknown
};

std::string ToJson(const InputRecord& record);
// Throws RecordError with one clear reason.
InputRecord ParseRecord(std::string_view text);
// "FILE: reason" as a RecordError for a missing, unreadable or bad file.
InputRecord LoadRecord(const std::filesystem::path& path);
// Crash-safe; throws Runtime::IO::IOError.
void SaveRecord(const std::filesystem::path& path, const InputRecord& record);

// Copies every event the engine's frames receive into a record; counts the frames.
class Recorder {
 public:
  // Sees every frame's input (InputStage::Recorder); the record keeps the engine's screen size.
  explicit Recorder(Runtime::Engine& engine);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  InputRecord& record() { return *record_; }

 private:
  Runtime::Engine& engine_;
  std::shared_ptr<InputRecord> record_;
};

// Feeds a record's events to the engine at their frames; live input is dropped.
class Player {
 public:
  Player(Runtime::Engine& engine, InputRecord record);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const InputRecord& record() const { return state_->record; }

 private:
  struct State {
    InputRecord record;
    std::int64_t frame = 0;
    std::size_t next = 0;
  };
  Runtime::Engine& engine_;
  std::shared_ptr<State> state_;
};

// A hash of the game's state that matters for the outcome: level counter, phase, screens,
// every route, every table's state and every waiter's place and balance. Positions are taken
// to the centimetre and routes to the millimetre.
std::uint64_t StateHash(Runtime::Engine& engine);
// 16 lower-case hex digits.
std::string HashText(std::uint64_t hash);

}  // namespace Brovana::Replay
