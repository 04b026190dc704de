/*
 * Captures a run's input, writes it as JSON text, reads that back with strict checks, plays it
 * again and hashes the resulting game state for comparison. Recorder and Player each put a filter
 * on the shared input hub and count its calls from 1, so an event's frame number means the same to
 * both as long as each is created at the same point of its run. Parsing refuses frames that go
 * backwards because playback walks the events once, in order. Player applies the screen size and
 * the events; the seed and the level counter are left to its caller.
 */
#include "game/replay/input_record.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "characters/entity_puppet.h"
#include "drawing/entity_end_point.h"
#include "drawing/entity_path_creator.h"
#include "game/controllers/game_controller.h"
#include "game/replay/input_hub.h"
#include "game/states/state_drawing.h"
#include "game/states/state_moving.h"
#include "game/states/state_preparing.h"
#include "platform/components/navigation_components.h"
#include "platform/core/engine.h"
#include "platform/io/files.h"

namespace Brovana::Replay {

namespace {

using nlohmann::json;
using Runtime::InputEventType;

// One table serves both directions: ParseEvent looks a type up by name, ToJson a name by type.
struct TypeName {
  InputEventType type;
  const char* name;
};
constexpr TypeName kTypes[] = {{InputEventType::PointerDown, "down"},
                               {InputEventType::PointerMove, "move"},
                               {InputEventType::PointerUp, "up"},
                               {InputEventType::KeyDown, "keydown"},
                               {InputEventType::KeyUp, "keyup"}};
constexpr const char* kResizeName = "size";
constexpr int kMaxKey = 1023;

bool IsKey(InputEventType t) { return t == InputEventType::KeyDown || t == InputEventType::KeyUp; }

// Never returns, so callers go on as if their check held; ParseEvent, for one, follows its type
// pointer right after the null test.
[[noreturn]] void Fail(const std::string& what) { throw RecordError(what); }

// Reads a whole number within lo..hi; 3.0 is refused because JSON holds it as a floating-point
// number. hi must not be negative, since it is cast to unsigned below.
std::int64_t Int(const json& j, std::int64_t lo, std::int64_t hi, const std::string& what) {
  if (!j.is_number_integer()) Fail(what + " is not a whole number");
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    // Compared while still unsigned: 18446744073709551615 would turn into -1 if cast first and be
    // reported as too low, or be accepted where lo allows it.
    if (u > static_cast<std::uint64_t>(hi)) Fail(fmt::format("{} is {}, above {}", what, u, hi));
    if (static_cast<std::int64_t>(u) < lo) Fail(fmt::format("{} is {}, below {}", what, u, lo));
    return static_cast<std::int64_t>(u);
  }
  const auto v = j.get<std::int64_t>();
  if (v < lo || v > hi) Fail(fmt::format("{} is {}, outside {}..{}", what, v, lo, hi));
  return v;
}

float Coordinate(const json& j, const std::string& what) {
  if (!j.is_number()) Fail(what + " is not a number");
  const double d = j.get<double>();
  // Checked as a double, before the narrowing to float.
  if (!std::isfinite(d) || std::abs(d) > kMaxCoordinate)
    Fail(fmt::format("{} is out of range", what));
  return static_cast<float>(d);
}

// The reference points into obj and is valid only while obj lives.
const json& Member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) Fail(fmt::format("\"{}\" is missing", key));
  return *it;
}

// previous is the frame of the event before this one. Equal frames are fine, as one frame can
// bring several events. With a frame count of 0 the range 1..0 is empty, so every event is
// refused.
RecordedEvent ParseEvent(const json& j, std::size_t index, std::int64_t frames,
                         std::int64_t previous) {
  const std::string at = fmt::format("event {}", index + 1);
  if (!j.is_array() || j.size() < 3 || !j[1].is_string()) Fail(at + " is not [frame, kind, ...]");
  RecordedEvent e;
  e.frame = Int(j[0], 1, frames, at + ": the frame");
  if (e.frame < previous) Fail(at + ": frames go backwards");
  const std::string kind = j[1].get<std::string>();
  if (kind == kResizeName) {
    if (j.size() != 4) Fail(at + ": a size is [frame, \"size\", width, height]");
    e.resize = true;
    // A size travels in the position's floats. Whole numbers up to kMaxScreenSide are exact in a
    // float, so the casts back to int in ToJson and Player lose nothing.
    e.event.position = {static_cast<float>(Int(j[2], 1, kMaxScreenSide, at + ": the width")),
                        static_cast<float>(Int(j[3], 1, kMaxScreenSide, at + ": the height"))};
    return e;
  }
  const TypeName* type = nullptr;
  for (const TypeName& t : kTypes)
    if (kind == t.name) type = &t;
  // Only the first 20 bytes of the unknown kind are quoted, to keep the message short.
  if (!type) Fail(fmt::format("{}: unknown kind \"{}\"", at, kind.substr(0, 20)));
  e.event.type = type->type;
  if (IsKey(type->type)) {
    if (j.size() != 3) Fail(at + ": a key event is [frame, kind, key]");
    e.event.key = static_cast<int>(Int(j[2], 0, kMaxKey, at + ": the key"));
    return e;
  }
  if (j.size() != 5) Fail(at + ": a pointer event is [frame, kind, pointer, x, y]");
  e.event.pointerId = static_cast<int>(Int(j[2], 0, kMaxPointerId, at + ": the pointer"));
  e.event.position = {Coordinate(j[3], at + ": x"), Coordinate(j[4], at + ": y")};
  return e;
}

// FNV-1a over 64-bit words.
class Hasher {
 public:
  // Takes the bytes lowest first by shifting, so the result doesn't depend on the machine's byte
  // order. The order of the Add calls matters too.
  void Add(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
      h_ ^= (u >> (8 * i)) & 0xffu;
      h_ *= 0x100000001b3ULL;
    }
  }
  // Rounds to the nearest unit, which hides small differences unless they straddle a rounding
  // edge: with unit 0.01, 1.231 and 1.234 both count as 123, but 1.236 as 124.
  void Add(float v, float unit) { Add(static_cast<std::int64_t>(std::llround(v / unit))); }
  void Add(Runtime::Vector3 p, float unit) {
    Add(p.x, unit);
    Add(p.y, unit);
    Add(p.z, unit);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// A missing object counts as hidden.
bool Shown(const Runtime::Ref<Runtime::GameObject>& go) { return go && go->activeInHierarchy(); }

}  // namespace

std::string ToJson(const InputRecord& record) {
  json events = json::array();
  for (const RecordedEvent& e : record.events) {
    if (e.resize) {
      events.push_back({e.frame, kResizeName, static_cast<int>(e.event.position.x),
                        static_cast<int>(e.event.position.y)});
      continue;
    }
    const char* name = "move";
    for (const TypeName& t : kTypes)
      if (t.type == e.event.type) name = t.name;
    if (IsKey(e.event.type))
      events.push_back({e.frame, name, e.event.key});
    else
      events.push_back({e.frame, name, e.event.pointerId, e.event.position.x, e.event.position.y});
  }
  json j = {{"format", kRecordFormat}, {"version", kRecordVersion},  {"seed", record.seed},
            {"level", record.level},   {"width", record.width},      {"height", record.height},
            {"frames", record.frames}, {"events", std::move(events)}};
  // Left out when unknown: ParseRecord accepts a missing hash but refuses an empty one.
  if (!record.stateHash.empty()) j["stateHash"] = record.stateHash;
  // One event a line keeps the file readable and diffable.
  std::string out = "{\n";
  bool first = true;
  // The keys are written one by one because the JSON object would sort them by name, with the
  // events first.
  for (const char* key :
       {"format", "version", "seed", "level", "width", "height", "frames", "stateHash"}) {
    if (!j.contains(key)) continue;
    out += fmt::format("{}  \"{}\": {}", first ? "" : ",\n", key, j[key].dump());
    first = false;
  }
  out += ",\n  \"events\": [";
  for (std::size_t i = 0; i < j["events"].size(); ++i)
    out += fmt::format("{}\n    {}", i ? "," : "", j["events"][i].dump());
  out += "\n  ]\n}\n";
  return out;
}

InputRecord ParseRecord(std::string_view text) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    Fail(fmt::format("not an input record: broken JSON near byte {}", e.byte));
  }
  if (!j.is_object()) Fail("not an input record: no JSON object");
  auto format = j.find("format");
  // Format and version are checked before the other fields, so a foreign or newer file gets that
  // reason and not a complaint about some field.
  if (format == j.end() || !format->is_string() || format->get<std::string>() != kRecordFormat)
    Fail("not a Brovana input record (its \"format\" is missing or foreign)");
  const std::int64_t version =
      Int(Member(j, "version"), 0, std::numeric_limits<int>::max(), "the version");
  if (version != kRecordVersion)
    Fail(fmt::format("input record version {} is not supported (this build reads {})", version,
                     kRecordVersion));
  InputRecord r;
  r.seed = static_cast<std::uint32_t>(
      Int(Member(j, "seed"), 0, std::numeric_limits<std::uint32_t>::max(), "the seed"));
  r.level = static_cast<std::int32_t>(Int(Member(j, "level"), 0, 1'000'000, "the level"));
  r.width = static_cast<int>(Int(Member(j, "width"), 1, kMaxScreenSide, "the width"));
  r.height = static_cast<int>(Int(Member(j, "height"), 1, kMaxScreenSide, "the height"));
  // Read before the events, whose frames may not go beyond it.
  r.frames = Int(Member(j, "frames"), 0, kMaxRecordFrames, "the frame count");
  if (auto h = j.find("stateHash"); h != j.end()) {
    // The form HashText writes; upper-case digits are refused.
    if (!h->is_string() || h->get<std::string>().size() != 16 ||
        h->get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
      Fail("the state hash is not 16 hex digits");
    r.stateHash = h->get<std::string>();
  }
  const json& events = Member(j, "events");
  if (!events.is_array()) Fail("\"events\" is not a list");
  if (events.size() > kMaxRecordEvents)
    Fail(fmt::format("{} events are more than {}", events.size(), kMaxRecordEvents));
  r.events.reserve(events.size());
  std::int64_t previous = 1;
  for (std::size_t i = 0; i < events.size(); ++i) {
    r.events.push_back(ParseEvent(events[i], i, r.frames, previous));
    previous = r.events.back().frame;
  }
  return r;
}

// Read errors are turned into RecordError too, so a caller has one type to catch.
InputRecord LoadRecord(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    text = Runtime::IO::ReadFile(path);
  } catch (const Runtime::IO::IOError& e) {
    throw RecordError(e.what());
  }
  if (!text) throw RecordError(path.string() + ": no such file");
  try {
    return ParseRecord(*text);
  } catch (const RecordError& e) {
    throw RecordError(path.string() + ": " + e.what());
  }
}

void SaveRecord(const std::filesystem::path& path, const InputRecord& record) {
  Runtime::IO::WriteFileAtomic(path, ToJson(record));
}

// The record's width and height stay those of the start; later changes become resize events. The
// filter shares ownership of the record and keeps its own copy of the last size seen.
Recorder::Recorder(Runtime::Engine& engine)
    : engine_(engine), record_(std::make_shared<InputRecord>()) {
  record_->width = engine.screenWidth();
  record_->height = engine.screenHeight();
  InputHub::Of(engine).Set(InputStage::Recorder,
                           [rec = record_, &engine, w = engine.screenWidth(),
                            h = engine.screenHeight()](Runtime::InputQueue& q) mutable {
                             const std::int64_t frame = ++rec->frames;
                             // The size change goes in ahead of the frame's input, so playback
                             // sets the new size before it pushes events that were made on it.
                             if (engine.screenWidth() != w || engine.screenHeight() != h) {
                               w = engine.screenWidth();
                               h = engine.screenHeight();
                               RecordedEvent e;
                               e.frame = frame;
                               e.resize = true;
                               e.event.position = {static_cast<float>(w), static_cast<float>(h)};
                               rec->events.push_back(e);
                             }
                             for (const Runtime::InputEvent& ev : q.Pending())
                               rec->events.push_back({frame, ev, false});
                           });
}

// Clears whatever filter the stage holds, so only one Recorder per engine may live at a time; the
// same goes for Player.
Recorder::~Recorder() { InputHub::Of(engine_).Set(InputStage::Recorder, {}); }

Player::Player(Runtime::Engine& engine, InputRecord record)
    : engine_(engine), state_(std::make_shared<State>()) {
  state_->record = std::move(record);
  engine.SetScreenSize(state_->record.width, state_->record.height);
  InputHub::Of(engine).Set(InputStage::Player, [st = state_, &engine](Runtime::InputQueue& q) {
    // Runs on every frame, so live input stays dropped after the last recorded event, until the
    // Player is destroyed.
    q.Drain();
    const std::int64_t frame = ++st->frame;
    auto& events = st->record.events;
    // next rests on the first event not yet played. With events at frames 3, 3 and 7, calls 1 and
    // 2 push nothing, call 3 pushes two and call 7 the last. An event whose frame had already
    // passed would stop all those behind it.
    for (; st->next < events.size() && events[st->next].frame == frame; ++st->next) {
      const RecordedEvent& e = events[st->next];
      if (e.resize)
        engine.SetScreenSize(static_cast<int>(e.event.position.x),
                             static_cast<int>(e.event.position.y));
      else
        q.Push(e.event);
    }
  });
}

Player::~Player() { InputHub::Of(engine_).Set(InputStage::Player, {}); }

// Changing what is added, its order or its units changes the result, so hashes kept in existing
// records would no longer match. Without a controller or session data the hash covers just what
// was added so far.
std::uint64_t StateHash(Runtime::Engine& engine) {
  Hasher h;
  auto* controller = engine.FindObjectOfType<Controllers::GameController>();
  if (!controller) return h.value();
  h.Add(controller->GameState ? controller->GameState->CurrentLevel : -1);
  const auto* state = controller->Machine().CurrentState();
  // Stays -1 when the machine is in none of the three states below.
  int phase = -1;
  if (state && state == controller->StatePreparing.get()) phase = 0;
  if (state && state == controller->StateDrawing.get()) phase = 1;
  if (state && state == controller->StateMoving.get()) phase = 2;
  h.Add(phase);
  h.Add(Shown(controller->ScreenComplete) ? 1 : 0);
  h.Add(Shown(controller->ScreenRestart) ? 1 : 0);
  if (!controller->SessionData) return h.value();
  h.Add(controller->SessionData->CurrentLevel);
  for (const auto& ref : controller->SessionData->PathCreators) {
    const Entities::EntityPathCreator* creator = ref.get();
    if (!creator) continue;
    // The length goes in before the points, so that points can't move from the end of one route to
    // the start of the next unnoticed.
    h.Add(static_cast<std::int64_t>(creator->Path.size()));
    for (Runtime::Vector3 p : creator->Path) h.Add(p, 0.001f);
    for (const auto& e : creator->EndPoints)
      if (const auto* end = e.get()) h.Add(static_cast<std::int64_t>(end->EndPointState));
    if (Entities::EntityPuppet* waiter = creator->Waiter.get()) {
      h.Add(waiter->IsDead() ? 1 : 0);
      // The place is taken from the agent's object; a waiter without an agent adds only whether it
      // is dead.
      if (Runtime::NavMeshAgent* agent = waiter->Agent.get())
        h.Add(agent->gameObject()->transform()->position(), 0.01f);
    }
  }
  return h.value();
}

// Padded with zeros because ParseRecord insists on 16 digits: 42 becomes 000000000000002a.
std::string HashText(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

}  // namespace Brovana::Replay
