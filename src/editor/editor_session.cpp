/*
 * Turns pointer, key and text input into edits of one LevelDocument and builds the rectangles and
 * buttons that show it. Panel buttons and shortcut keys both end in Command, while presses on the
 * plan run through PointerDown, PointerMove and PointerUp as one drag. An edit to the level goes
 * through Changed, which raises the document's revision; a change in the display alone goes
 * through Shown. Arrange derives the layout from the window size and the room, and drawing and hit
 * testing share the mapping built on it, so what is drawn and what is pressed agree.
 */
#include "editor/editor_session.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "game/share/share_code.h"
#include "platform/io/files.h"

namespace Brovana::Editor {

using Runtime::Color;
using Runtime::Vector2;

namespace {

// The upper limit of the side panel's width; Arrange lets it shrink by 50 to 290. A window 900
// wide gets 900 * 0.34 = 306.
constexpr float kPanelWidth = 340;
// The verdict (up to three lines), the last message and the keys.
constexpr float kStatusHeight = 104;
constexpr float kVerdictHeight = 46;
constexpr float kMargin = 14;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
// A placement, move or turn refused because it would put one item into another.
constexpr const char* kNoRoom =
    "no room there: it would stand in another table's chairs, an obstacle or a start marker";
// Degrees a dragged turn handle snaps to. The turn buttons and keys carry their own 15 in the
// command text, so a change here has to be made there as well.
constexpr double kTurnStep = 15;

// Indexed by colour number, so the order has to match kColours, whose names and symbols are drawn
// on these fills.
constexpr Color kColourFill[kColourCount] = {{0.22f, 0.46f, 0.95f, 1}, {0.9f, 0.24f, 0.2f, 1},
                                             {0.18f, 0.68f, 0.3f, 1},  {0.55f, 0.56f, 0.6f, 1},
                                             {0.96f, 0.8f, 0.12f, 1},  {0.62f, 0.32f, 0.82f, 1}};
constexpr Color kBackdrop{0.11f, 0.12f, 0.14f, 1};
constexpr Color kWall{0.3f, 0.27f, 0.25f, 1};
constexpr Color kFloor{0.8f, 0.74f, 0.63f, 1};
constexpr Color kGridLine{0.72f, 0.66f, 0.55f, 1};
constexpr Color kFurniture{0.55f, 0.4f, 0.27f, 0.9f};
constexpr Color kSelect{1, 1, 1, 1};
constexpr Color kDark{0.1f, 0.1f, 0.1f, 1};

// One row per tool: Command looks the text up here and PanelButtons makes the buttons from it, in
// this order. A new row reaches both at once.
constexpr struct {
  Tool tool;
  const char* label;
  const char* command;
} kTools[] = {{Tool::Move, "Move", "tool:move"},          {Tool::Marker, "Marker", "tool:marker"},
              {Tool::Table, "Table", "tool:table"},       {Tool::Crate, "Crate", "tool:crate"},
              {Tool::Counter, "Counter", "tool:counter"}, {Tool::Plant, "Plant", "tool:plant"},
              {Tool::Route, "Route", "tool:route"}};

Color Shade(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

double Distance(FloorPoint a, FloorPoint b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Unit vector of a heading in degrees: yaw 0 faces +z and yaw 90 faces +x. PointerMove's atan2(dx,
// dz) is the inverse and relies on the same convention.
FloorPoint Forward(double yaw) { return {std::sin(yaw * kDegrees), std::cos(yaw * kDegrees)}; }

FloorPoint Along(FloorPoint at, double yaw, double d) {
  const FloorPoint f = Forward(yaw);
  return {at.x + f.x * d, at.z + f.z * d};
}

// Half extents of a turned box's axis-aligned bounds.
FloorPoint TurnedHalf(FloorPoint half, double yaw) {
  // At 90 degrees s is 1 and c is 0, so half extents {1, 0.5} become {0.5, 1}. The absolute values
  // keep the extents positive in every quadrant.
  const double s = std::abs(std::sin(yaw * kDegrees)), c = std::abs(std::cos(yaw * kDegrees));
  return {half.x * c + half.z * s, half.x * s + half.z * c};
}

// How far from its item the turn handle sits.
double HandleReach(const LevelDocument& doc, ItemRef item) {
  // The distance is measured along the item's yaw. Its sign matters too: PointerMove takes a
  // negative reach to mean that the handle points opposite to the yaw.
  switch (item.kind) {
    case ItemRef::Kind::Marker:
      return 1.1;
    case ItemRef::Kind::Table:
      return -1.0;  // in front of the ring, away from the furniture
    case ItemRef::Kind::Obstacle: {
      const FloorPoint h = ObstacleHalfSize(doc.obstacles[item.index].kind);
      // The larger half extent plus 0.6 puts the handle outside the box whichever of its sides is
      // the longer.
      return std::max(h.x, h.z) + 0.6;
    }
    case ItemRef::Kind::None:
      break;
  }
  return 1;
}

}  // namespace

// An empty name, or one CheckLevelName objects to, is replaced at once, so the session starts with
// a name that passed the check or with the default.
EditorSession::EditorSession(EditorHost& host, LevelDocument doc, std::string fileName)
    : host_(host), doc_(std::move(doc)), fileName_(std::move(fileName)) {
  if (fileName_.empty() || CheckLevelName(fileName_)) fileName_ = "my-level";
}

// Call this after an edit to the level itself. It raises both counters, so whoever watches only
// docRevision_ is not disturbed by changes of selection, tool or message.
void EditorSession::Changed() {
  ++docRevision_;
  ++revision_;
}

// The selection and a running drag refer to items by colour and index in the old document, so both
// are dropped before the new one is announced.
void EditorSession::Replace(LevelDocument doc) {
  doc_ = std::move(doc);
  selected_ = {};
  drag_ = Drag::None;
  Changed();
}

// An unchanged line returns early, so the caller can hand over the same verdict repeatedly without
// causing a redraw.
void EditorSession::SetVerdictLine(std::string line) {
  if (line == verdictLine_) return;
  verdictLine_ = std::move(line);
  Shown();
}

void EditorSession::SetScreen(int width, int height) {
  if (width == width_ && height == height_) return;
  // At least one pixel each way, which keeps the layout's sums away from a zero-sized window.
  width_ = std::max(width, 1), height_ = std::max(height, 1);
  Shown();
}

ScreenRect EditorSession::PlanArea() const { return Arrange().plan; }

namespace {

// The floor's origin is the room's centre and lands on (cx, cy); scale is pixels per floor unit.
struct Mapping {
  float cx, cy, scale;
};

Mapping MapFor(const ScreenRect& area, const RoomPrefab& room) {
  // The walls' thickness shows around the floor.
  const float scale = std::min(area.w / static_cast<float>(room.width + 0.6),
                               area.h / static_cast<float>(room.depth + 0.6));
  // The smaller ratio lets the whole room fit. A room 10 by 8 in an area of 636 by 430 gives 636 /
  // 10.6 = 60 and 430 / 8.6 = 50, so the scale is 50 and spare width is left at the sides.
  return {area.x + area.w / 2, area.y + area.h / 2, scale};
}

// The verdict as its box shows it: three lines at 12 px hold about this many characters of a
// line `width` pixels wide (the interface's bold face averages under 0.6 of its size a
// character; words wrap short of the edge, a tenth is kept for that). Longer, it is cut at a word
// with "...", so that what is shown stays readable rather than shrinking to specks.
std::string FitToLines(std::string text, float width) {
  // For a width of 600 this is 3 * 600 / 7.2 * 0.9, about 225 characters.
  const auto room = static_cast<std::size_t>(3 * width / (0.6f * 12) * 0.9f);
  if (text.size() <= room) return text;
  // Searching back from room - 3 leaves space for the dots. If the last blank lies in the first
  // half, too much text would be lost, so the cut is made inside the word instead.
  std::size_t cut = text.rfind(' ', room - 3);
  if (cut == std::string::npos || cut < room / 2) cut = room - 3;
  text.resize(cut);
  while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == ';'))
    text.pop_back();
  return text + "...";
}

}  // namespace

// Works out both layouts in full and returns the one with the greater plan scale; on a tie the
// panel stays beside the plan. The result depends on the room's proportions, so changing the room
// can move the panel.
EditorSession::Arrangement EditorSession::Arrange() const {
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  // Beside the plan: a column on the right (narrower in a small window, where every pixel of
  // the plan counts), the status lines under the plan.
  const float panelWidth = std::clamp(w * 0.34f, kPanelWidth - 50, kPanelWidth);
  Arrangement side;
  side.panel = {w - panelWidth + 6, 10, panelWidth - 20, h - 20};
  side.plan = {kMargin, kMargin, std::max(1.0f, w - panelWidth - 2 * kMargin),
               std::max(1.0f, h - kStatusHeight - 2 * kMargin)};
  side.status = {kMargin, h - kStatusHeight, std::max(1.0f, w - panelWidth - 2 * kMargin),
                 kStatusHeight};
  // Under the plan (a tall window): the status lines, then wide rows of buttons.
  Arrangement under;
  // Has to be set before PanelButtons is called below, which chooses its rows by this flag.
  under.wide = true;
  under.panel = {kMargin, 0, std::max(1.0f, w - 2 * kMargin), 0};
  float panelHeight = 0;
  // The panel's top is still 0 here, so the lowest button's bottom edge is the height the rows
  // need. The real top is filled in once the plan and status heights are known.
  for (const PanelButton& b : PanelButtons(under))
    panelHeight = std::max(panelHeight, b.rect.y + b.rect.h);
  const float statusHeight = kStatusHeight + 14;  // the keys' line wraps once more
  const RoomPrefab& room = doc_.Room();
  // The plan as tall as the room needs at the full width, at most what is left; the three
  // stacked and centred, so spare height goes above and below rather than between them.
  const float free = h - panelHeight - statusHeight - 3 * kMargin;
  // The height at which the room fills the full width, walls included: 572 wide and a room 10 by 8
  // give 572 / 10.6 * 8.6, about 464.
  const float needed =
      under.panel.w / static_cast<float>(room.width + 0.6) * static_cast<float>(room.depth + 0.6);
  // With 560 free and 464 needed the plan takes 464, and half of the spare 96 goes above it, so
  // top is 14 + 48 = 62. In a window too low for everything the plan still keeps one pixel, so the
  // scale stays positive.
  const float planHeight = std::max(1.0f, std::min(free, needed));
  const float top = kMargin + std::max(0.0f, (free - planHeight) / 2);
  under.plan = {kMargin, top, under.panel.w, planHeight};
  under.status = {kMargin, top + planHeight + kMargin, under.panel.w, statusHeight};
  under.panel.y = under.status.y + statusHeight;
  under.panel.h = panelHeight;
  // Whichever shows the room larger.
  return MapFor(under.plan, room).scale > MapFor(side.plan, room).scale ? under : side;
}

// ScreenToFloor undoes exactly this, including the flipped vertical axis; change the two together
// or presses will miss what is drawn.
Vector2 EditorSession::FloorToScreen(FloorPoint p) const {
  const Mapping m = MapFor(PlanArea(), doc_.Room());
  // Far (+z) is up, as the game's camera shows the room.
  return {m.cx + static_cast<float>(p.x) * m.scale, m.cy - static_cast<float>(p.z) * m.scale};
}

// The result is not limited to the room: a pointer outside the plan gives a point beyond the
// walls. PointerMove clamps it where an item would be moved there.
FloorPoint EditorSession::ScreenToFloor(Vector2 p) const {
  const Mapping m = MapFor(PlanArea(), doc_.Room());
  return {(p.x - m.cx) / m.scale, -(p.y - m.cy) / m.scale};
}

// Empty when nothing is selected. PointerDown tests against this point and View draws the handle
// at it, so both follow the item as it moves.
std::optional<Vector2> EditorSession::TurnHandle() const {
  const Placement* pl = doc_.Find(selected_);
  if (!pl) return std::nullopt;
  return FloorToScreen(Along(pl->at, pl->yaw, HandleReach(doc_, selected_)));
}

// The order of the tests decides what a press means: first the turn handle, then the start of a
// route, then an item already there, and only on free floor the current tool. Presses outside the
// plan change nothing but the drag state.
void EditorSession::PointerDown(Vector2 p) {
  drag_ = Drag::None;
  if (!PlanArea().Contains(p)) return;
  editingName_ = false;
  const FloorPoint at = ScreenToFloor(p);
  // The handle comes first so that it can be grabbed even where it covers another item. The 14
  // pixel radius reaches past the 18 pixel square that is drawn.
  if (auto handle = TurnHandle(); handle && Vector2::Distance(*handle, p) <= 14) {
    drag_ = Drag::Turn;
    return;
  }
  // Tested before HitTest, because a route starts on a marker and the press would otherwise pick
  // that marker up and move it.
  if (tool_ == Tool::Route) {
    const int colour = doc_.MarkerNear(at);
    if (colour < 0) {
      SetMessage("a route begins on a start marker: press on one and drag");
      return;
    }
    routeColour_ = colour;
    colour_ = colour;
    // The first point goes in here, so PointerMove can rely on finger_ having a last element
    // during a route drag.
    finger_ = {at};
    drag_ = Drag::Route;
    Shown();
    return;
  }
  if (ItemRef hit = doc_.HitTest(at)) {
    selected_ = hit;
    const Placement* pl = doc_.Find(hit);
    // Keeps the item from jumping to the pointer. An item at x = 2 pressed at 2.3 gets an offset
    // of -0.3, and dragging to 3.3 puts it at 3.
    grabOffset_ = {pl->at.x - at.x, pl->at.z - at.z};
    // Obstacles have colour -1 and leave the current colour alone; picking a marker or table makes
    // its colour the current one.
    if (hit.colour >= 0) colour_ = hit.colour;
    drag_ = Drag::Move;
    Shown();
    return;
  }
  switch (tool_) {
    case Tool::Move:
      selected_ = {};
      Shown();
      return;
    case Tool::Marker:
      selected_ = doc_.PlaceMarker(colour_, at);
      break;
    case Tool::Table:
      selected_ = doc_.PlaceTable(colour_, at);
      break;
    case Tool::Crate:
      selected_ = doc_.PlaceObstacle(ObstacleKind::Crate, at);
      break;
    case Tool::Counter:
      selected_ = doc_.PlaceObstacle(ObstacleKind::Counter, at);
      break;
    case Tool::Plant:
      selected_ = doc_.PlaceObstacle(ObstacleKind::Plant, at);
      break;
    case Tool::Route:
      return;
  }
  // A refused placement comes back as an empty reference. The earlier selection has been
  // overwritten by it, so the view has to be refreshed along with the message.
  if (!selected_) {
    SetMessage(kNoRoom);
    Shown();
    return;
  }
  // The new item is already being dragged, with no offset, so one press can place it and slide it
  // into position.
  grabOffset_ = {};
  drag_ = Drag::Move;
  Changed();
}

// Applies moves and turns to the document while the pointer is still down; only a route waits for
// PointerUp. Without a drag the call does nothing.
void EditorSession::PointerMove(Vector2 p) {
  const FloorPoint at = ScreenToFloor(p);
  switch (drag_) {
    case Drag::None:
      return;
    case Drag::Move: {
      const Placement* pl = doc_.Find(selected_);
      const FloorPoint to = doc_.Clamp({at.x + grabOffset_.x, at.z + grabOffset_.z});
      if (pl && !(pl->at == to)) {
        // Copied before the move, since the edit is recognised by comparing positions. That way a
        // revision is counted exactly when the item ended up elsewhere, whatever Move returned.
        const FloorPoint before = pl->at;
        if (!doc_.Move(selected_, to)) SetMessage(kNoRoom);
        if (!(doc_.Find(selected_)->at == before)) Changed();
      }
      return;
    }
    case Drag::Turn: {
      const Placement* pl = doc_.Find(selected_);
      if (!pl) return;
      double dx = at.x - pl->at.x, dz = at.z - pl->at.z;
      // A table's handle sits opposite to its yaw, so the pointer's direction is reversed before
      // the angle is taken.
      if (HandleReach(doc_, selected_) < 0) dx = -dx, dz = -dz;
      // Close to the item's centre a tiny movement would swing the angle widely, so the pointer is
      // ignored there.
      if (std::hypot(dx, dz) < 0.2) return;
      // x goes first in atan2 because yaw 0 is +z. A pointer at dx = 1, dz = 1.5 is at about 33.7
      // degrees, which is 2.25 steps, rounded to 2, giving a yaw of 30.
      const double yaw = std::round(std::atan2(dx, dz) / kDegrees / kTurnStep) * kTurnStep;
      // Movement within the same step changes nothing, so it neither raises the revision nor tests
      // for room again.
      if (std::abs(yaw - pl->yaw) > 1e-6) {
        if (doc_.SetYaw(selected_, yaw))
          Changed();
        else
          SetMessage(kNoRoom);
      }
      return;
    }
    case Drag::Route:
      // Points closer than 0.02 to the last one are skipped, and after 4000 points the rest of the
      // stroke is dropped, which bounds the list however long the drag lasts.
      if (finger_.size() < 4000 && Distance(finger_.back(), at) > 0.02) {
        finger_.push_back(at);
        Shown();
      }
      return;
  }
}

// The release position is processed as a last move first, so the final stretch of a drag is not
// lost. Moves and turns are then complete, while a route is handed to the document here and may be
// refused.
void EditorSession::PointerUp(Vector2 p) {
  PointerMove(p);
  if (drag_ == Drag::Route) {
    if (doc_.SetRoute(routeColour_, finger_)) {
      SetMessage(fmt::format("{} walks this route; Clear route lets the player draw it again",
                             kColours[routeColour_].name));
      Changed();
    } else {
      SetMessage("the route was too short or too long to keep");
    }
    // Emptied whether or not the route was kept, because View draws these points as the stroke in
    // progress.
    finger_.clear();
  }
  drag_ = Drag::None;
}

// While the name is edited, the keys that edit text stop in the first block, but save, load, copy,
// paste and test play go on to their commands.
void EditorSession::KeyPressed(Key key) {
  if (editingName_) {
    // While the name is typed, letters and Delete belong to the name.
    if (key == Key::Backspace && !fileName_.empty()) fileName_.pop_back();
    if (key == Key::Enter) editingName_ = false;
    // The name button shows the text and a cursor, so it is refreshed after a key in this mode.
    Shown();
    if (key == Key::Backspace || key == Key::Enter || key == Key::Delete || key == Key::TurnLeft ||
        key == Key::TurnRight)
      return;
  }
  switch (key) {
    case Key::Delete:
    case Key::Backspace:
      Command("delete");
      return;
    case Key::TurnLeft:
      Command("turn:-15");
      return;
    case Key::TurnRight:
      Command("turn:15");
      return;
    case Key::TestPlay:
      Command("test");
      return;
    case Key::Save:
      Command("save");
      return;
    case Key::Load:
      Command("load");
      return;
    case Key::Copy:
      Command("copy");
      return;
    case Key::Paste:
      Command("paste");
      return;
    case Key::Enter:
      return;
  }
}

void EditorSession::TypeText(const std::string& text) {
  if (!editingName_) return;
  for (char c : text) {
    // Characters beyond the limit are dropped, so a long text is cut rather than refused.
    if (fileName_.size() >= kMaxNameLength) break;
    // Filters byte by byte: anything outside this ASCII set is left out, slashes and every byte of
    // a multi-byte character included, and the rest of the text is still taken.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_' || c == '.';
    if (ok) fileName_ += c;
  }
  Shown();
}

// Returns whether the command was recognised, not whether it had an effect: "delete" with nothing
// selected is still true. A number out of range, as in "colour:99", matches no branch and ends in
// false.
bool EditorSession::Command(std::string_view command) {
  // Reads the number after a prefix. stoi throws when there are no digits or the value does not
  // fit an int; both become an empty result, the same as a different prefix.
  auto arg = [&](std::string_view prefix) -> std::optional<int> {
    if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
    try {
      return std::stoi(std::string(command.substr(prefix.size())));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  for (const auto& t : kTools)
    if (command == t.command) {
      tool_ = t.tool;
      Shown();
      return true;
    }
  // The bounds are checked here because colour_ is later used as an index into the colour tables
  // and the waiters.
  if (auto c = arg("colour:"); c && *c >= 0 && *c < kColourCount) {
    colour_ = *c;
    Shown();
    return true;
  }
  if (auto r = arg("room:"); r && *r >= 0 && *r < kRoomCount) {
    // Choosing the current room again is accepted but leaves the revision alone.
    if (doc_.room != *r) {
      doc_.SetRoom(*r);
      Changed();
    }
    return true;
  }
  if (auto d = arg("turn:")) {
    // Turn also fails when nothing is selected. Find tells the two cases apart, so the message
    // about room appears only if there was an item to turn.
    if (doc_.Turn(selected_, *d))
      Changed();
    else if (doc_.Find(selected_))
      SetMessage(kNoRoom);
    return true;
  }
  if (command == "delete") {
    if (doc_.Remove(selected_)) {
      // The reference holds an index, which after the removal could be past the end or name a
      // different item.
      selected_ = {};
      Changed();
    }
    return true;
  }
  if (command == "clear-route") {
    if (!doc_.waiters[colour_].route.empty()) {
      doc_.ClearRoute(colour_);
      SetMessage(fmt::format("{}'s route is drawn by the player again", kColours[colour_].name));
      Changed();
    }
    return true;
  }
  if (command == "name") {
    editingName_ = !editingName_;
    Shown();
    return true;
  }
  if (command == "save") return Save(), true;
  if (command == "load") return Load(), true;
  if (command == "copy") return Copy(), true;
  if (command == "paste") return Paste(), true;
  if (command == "new") {
    // Starts from a default document; the name used by Save and Load stays as it was.
    Replace({});
    SetMessage("a new level");
    return true;
  }
  if (command == "test") {
    host_.TestPlay(doc_);
    return true;
  }
  return false;
}

void EditorSession::Save() {
  editingName_ = false;
  try {
    // The new name is put on a copy. The open document takes it over only after SaveLevel has
    // returned, so a save that throws leaves the document and its revision untouched.
    LevelDocument named = doc_;
    named.name = fileName_;
    const auto file = SaveLevel(named, fileName_);
    if (doc_.name != fileName_) {
      doc_.name = fileName_;
      Changed();
    }
    SetMessage("saved " + file.string());
  } catch (const std::exception& e) {
    SetMessage("not saved: " + std::string(e.what()));
  }
}

void EditorSession::Load() {
  editingName_ = false;
  try {
    // If loading throws, Replace is not reached and the level being edited stays open.
    Replace(LoadSavedLevel(fileName_));
    SetMessage("loaded " + (LevelsFolder() / (fileName_ + ".json")).string());
  } catch (const std::exception& e) {
    SetMessage("not loaded: " + std::string(e.what()));
  }
}

void EditorSession::Copy() {
  try {
    // The code is made from the document's compact JSON; Paste goes the opposite way through
    // DecodeLevel and FromJson.
    const std::string code = Share::EncodeLevel(doc_.ToJson().dump());
    SetMessage(host_.SetClipboard(code) ? "the level's code is on the clipboard"
                                        : "the clipboard could not be written");
  } catch (const Share::ShareError& e) {
    SetMessage(std::string("no code: ") + e.what());
  }
}

void EditorSession::Paste() {
  const std::optional<std::string> text = host_.Clipboard();
  if (!text || text->empty()) {
    SetMessage("the clipboard holds no code");
    return;
  }
  try {
    // Codes pasted from a chat often carry a line break or spaces around them.
    std::string code = *text;
    // Only the two ends are trimmed; white space inside the code is passed on as it is.
    const auto first = code.find_first_not_of(" \t\r\n");
    const auto last = code.find_last_not_of(" \t\r\n");
    code = first == std::string::npos ? "" : code.substr(first, last - first + 1);
    // The document is built completely before Replace, so a code that fails to decode or describes
    // no valid level leaves the current one open. The two catch blocks tell those cases apart in
    // the message.
    LevelDocument doc = LevelDocument::FromJson(Share::DecodeLevel(code));
    Replace(std::move(doc));
    SetMessage("opened the pasted code's level");
  } catch (const Share::ShareError& e) {
    SetMessage(std::string("the code: ") + e.what());
  } catch (const DocumentError& e) {
    SetMessage(std::string("the code's level: ") + e.what());
  }
}

std::vector<PanelButton> EditorSession::Buttons() const { return PanelButtons(Arrange()); }

// The panel's rows, from `top`: beside the plan a narrow column, under it (a tall window) wide
// rows that put more buttons side by side.
std::vector<PanelButton> EditorSession::PanelButtons(const Arrangement& a) const {
  // Takes the arrangement as a parameter because Arrange itself calls this to measure the wide
  // panel; asking for Arrange here would recurse without end.
  std::vector<PanelButton> out;
  const float x0 = a.panel.x, full = a.panel.w;
  const float h = 30, gap = 5;
  float y = a.panel.y;
  // Lays out one group and moves y below it. Items past the column count wrap: seven tools in four
  // columns fill two lines. At a full width of 320 each is (320 - 15) / 4 = 76.25 wide.
  auto row = [&](int columns, std::vector<PanelButton> items) {
    const float w = (full - gap * static_cast<float>(columns - 1)) / static_cast<float>(columns);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const int c = static_cast<int>(i) % columns;
      if (c == 0 && i > 0) y += h + gap;
      items[i].rect = {x0 + static_cast<float>(c) * (w + gap), y, w, h};
      out.push_back(std::move(items[i]));
    }
    // The extra 8 pixels separate groups, while lines inside one group are only the gap apart.
    y += h + gap + 8;
  };
  auto join = [](std::vector<PanelButton> a, std::vector<PanelButton> b) {
    for (PanelButton& x : b) a.push_back(std::move(x));
    return a;
  };
  std::vector<PanelButton> tools;
  for (const auto& t : kTools) tools.push_back({{}, t.label, t.command, tool_ == t.tool});
  std::vector<PanelButton> colours;
  // The chosen colour is shown at full strength and the others at 60 percent, each with its own
  // fill, so the highlight set at the end passes them by.
  for (int c = 0; c < kColourCount; ++c)
    colours.push_back({{},
                       fmt::format("{} {}", kColours[c].name, kColours[c].symbol),
                       fmt::format("colour:{}", c),
                       colour_ == c,
                       colour_ == c ? kColourFill[c] : Shade(kColourFill[c], 0.6f)});
  std::vector<PanelButton> rooms;
  for (int r = 0; r < kRoomCount; ++r)
    rooms.push_back(
        {{}, fmt::format("Room {}", kRooms[r].label), fmt::format("room:{}", r), doc_.room == r});
  std::vector<PanelButton> turn = {
      {{}, "Turn left", "turn:-15"}, {{}, "Turn right", "turn:15"}, {{}, "Delete", "delete"}};
  std::vector<PanelButton> clear = {{{}, "Clear route", "clear-route"}};
  std::vector<PanelButton> name = {
      {{}, "Name: " + fileName_ + (editingName_ ? "_" : ""), "name", editingName_}};
  std::vector<PanelButton> files = {{{}, "Save", "save"}, {{}, "Load", "load"}, {{}, "New", "new"}};
  std::vector<PanelButton> code = {{{}, "Copy code", "copy"}, {{}, "Paste code", "paste"}};
  std::vector<PanelButton> test = {{{}, "Test play (F5)", "test", false, {0.2f, 0.62f, 0.34f, 1}}};
  // Wide rows join small groups to save height, which leaves more of a tall window for the plan.
  if (a.wide) {
    row(static_cast<int>(std::size(kTools)), std::move(tools));
    row(3, std::move(colours));
    row(kRoomCount, std::move(rooms));
    row(4, join(std::move(turn), std::move(clear)));
    row(5, join(std::move(files), std::move(code)));
    row(2, join(std::move(name), std::move(test)));
  } else {
    row(4, std::move(tools));
    row(2, std::move(colours));
    row(2, std::move(rooms));
    row(3, std::move(turn));
    row(1, std::move(clear));
    row(1, std::move(name));
    row(3, std::move(files));
    row(2, std::move(code));
    row(1, std::move(test));
  }
  // The general highlight goes only to active buttons without a fill of their own, recognised by
  // an alpha of 0.
  for (PanelButton& b : out)
    if (b.active && b.fill.a <= 0) b.fill = {0.95f, 0.6f, 0.15f, 1};
  return out;
}

// Looks the button up by its command in the current layout, so the rectangle holds only until the
// window size or the arrangement changes.
std::optional<ScreenRect> EditorSession::ButtonRect(std::string_view command) const {
  for (const PanelButton& b : Buttons())
    if (b.command == command) return b.rect;
  return std::nullopt;
}

// Shapes are added from back to front: backdrop, room, obstacles, tables, routes, markers, then
// the stroke and the handle. Moving a block changes what covers what.
PlanView EditorSession::View() const {
  PlanView v;
  const float scale = MapFor(PlanArea(), doc_.Room()).scale;
  // Takes the centre and half extents in floor units and adds a pixel rectangle that is never
  // turned.
  auto box = [&](FloorPoint centre, FloorPoint half, Color fill, std::string text = "",
                 float font = 0, Color textColor = Color::White()) {
    const Vector2 c = FloorToScreen(centre);
    const float hw = static_cast<float>(half.x) * scale, hh = static_cast<float>(half.z) * scale;
    v.shapes.push_back(
        {{c.x - hw, c.y - hh, 2 * hw, 2 * hh}, fill, std::move(text), font, textColor});
  };
  auto square = [&](FloorPoint centre, double half, Color fill) {
    box(centre, {half, half}, fill);
  };
  // Labels grow with the plan but stay between 11 and 18: a scale of 50 gives a size of 14.
  const float small = std::clamp(scale * 0.28f, 11.0f, 18.0f);

  v.shapes.push_back({{0, 0, static_cast<float>(width_), static_cast<float>(height_)}, kBackdrop});
  const RoomPrefab& room = doc_.Room();
  box({0, 0}, {room.width / 2 + 0.3, room.depth / 2 + 0.3}, kWall);
  box({0, 0}, {room.width / 2, room.depth / 2}, kFloor);
  // A half width of 0.5 / scale floor units makes each line one pixel wide at any scale.
  for (int x = static_cast<int>(-room.width / 2) + 1; x < room.width / 2; ++x)
    box({static_cast<double>(x), 0}, {0.5 / scale, room.depth / 2}, kGridLine);
  for (int z = static_cast<int>(-room.depth / 2) + 1; z < room.depth / 2; ++z)
    box({0, static_cast<double>(z)}, {room.width / 2, 0.5 / scale}, kGridLine);

  // A turned box as small tiles (interface rectangles do not turn), its label over them.
  auto turned = [&](FloorPoint centre, FloorPoint half, double yaw, Color fill,
                    std::string text = "") {
    // At multiples of 90 degrees the box is still parallel to the axes, so a single rectangle
    // shows it exactly.
    if (std::abs(std::remainder(yaw, 90.0)) < 1e-6) {
      box(centre, TurnedHalf(half, yaw), fill, std::move(text), small);
      return;
    }
    const double step = 0.15;
    // Rounded up, so tiles are at most 0.15 in size: a side of 1 needs 7 tiles of about 0.143. At
    // least one is made in each direction.
    const int nu = std::max(1, static_cast<int>(std::ceil(2 * half.x / step)));
    const int nv = std::max(1, static_cast<int>(std::ceil(2 * half.z / step)));
    const double su = 2 * half.x / nu, sv = 2 * half.z / nv;
    const FloorPoint f = Forward(yaw), right{f.z, -f.x};
    for (int iu = 0; iu < nu; ++iu)
      for (int iv = 0; iv < nv; ++iv) {
        const double u = -half.x + su * (iu + 0.5), v = -half.z + sv * (iv + 0.5);
        // u runs along the box's width and v along its heading. A half side of 0.56 steps makes a
        // tile 1.12 steps wide, so neighbouring tiles overlap.
        square({centre.x + right.x * u + f.x * v, centre.z + right.z * u + f.z * v},
               std::max(su, sv) * 0.56, fill);
      }
    // A transparent box added after the tiles carries the label, since text on a single tile would
    // be covered by the next ones.
    if (!text.empty()) box(centre, {half.x, 0.3}, {0, 0, 0, 0}, std::move(text), small);
  };
  auto selectedIs = [&](ItemRef r) { return selected_ == r; };
  for (int i = 0; i < static_cast<int>(doc_.obstacles.size()); ++i) {
    const Obstacle& o = doc_.obstacles[i];
    const FloorPoint half = ObstacleHalfSize(o.kind);
    // The highlight is the same box, 0.08 larger on every side and added first, so it shows as a
    // border around the item.
    if (selectedIs({ItemRef::Kind::Obstacle, -1, i}))
      turned(o.place.at, {half.x + 0.08, half.z + 0.08}, o.place.yaw, kSelect);
    const Color fill = o.kind == ObstacleKind::Crate     ? Color{0.5f, 0.35f, 0.2f, 1}
                       : o.kind == ObstacleKind::Counter ? Color{0.36f, 0.36f, 0.42f, 1}
                                                         : Color{0.22f, 0.5f, 0.25f, 1};
    turned(o.place.at, half, o.place.yaw, fill, ObstacleName(o.kind));
  }
  for (int c = 0; c < kColourCount; ++c)
    for (int i = 0; i < static_cast<int>(doc_.waiters[c].tables.size()); ++i) {
      const Placement& t = doc_.waiters[c].tables[i];
      // A table's placement is the position of its ring; the furniture's centre lies
      // kFurnitureCentre further along the yaw.
      const FloorPoint furniture = Along(t.at, t.yaw, kFurnitureCentre);
      const FloorPoint half = kFurnitureHalf;
      const bool sel = selectedIs({ItemRef::Kind::Table, c, i});
      if (sel) turned(furniture, {half.x + 0.08, half.z + 0.08}, t.yaw, kSelect);
      turned(furniture, half, t.yaw, kFurniture,
             fmt::format("{} table {}", kColours[c].name, i + 1));
      if (sel) square(t.at, 0.58, kSelect);
      Color ring = kColourFill[c];
      ring.a = 0.85f;
      box(t.at, {0.5, 0.5}, ring, kColours[c].symbol, small, kDark);
    }
  for (int c = 0; c < kColourCount; ++c) {
    const std::vector<FloorPoint>& route = doc_.waiters[c].route;
    for (std::size_t i = 1; i < route.size(); ++i) {
      const double len = Distance(route[i - 1], route[i]);
      // A stretch of 1.1 gets 4 dots, 0.275 apart. Even a very short one gets a dot at its start;
      // the end belongs to the next stretch, so joints are not drawn twice.
      const int dots = std::max(1, static_cast<int>(len / 0.25));
      for (int d = 0; d < dots; ++d) {
        const double f = static_cast<double>(d) / dots;
        square({route[i - 1].x + (route[i].x - route[i - 1].x) * f,
                route[i - 1].z + (route[i].z - route[i - 1].z) * f},
               0.07, Shade(kColourFill[c], 0.8f));
      }
    }
  }
  for (int c = 0; c < kColourCount; ++c) {
    const auto& m = doc_.waiters[c].marker;
    if (!m) continue;
    if (selectedIs({ItemRef::Kind::Marker, c, -1})) square(m->at, 0.5, kSelect);
    box(m->at, {0.42, 0.42}, kColourFill[c], kColours[c].name, small);
    // A small dark square just ahead of the marker shows which way it faces.
    square(Along(m->at, m->yaw, 0.55), 0.1, kDark);
  }
  // Every third point is enough to show the stroke and keeps the number of shapes down during a
  // long drag.
  for (std::size_t i = 1; i < finger_.size(); i += 3) square(finger_[i], 0.06, kSelect);
  if (auto handle = TurnHandle()) {
    // Sized in pixels rather than floor units, so the handle is equally easy to grab at any scale.
    v.shapes.push_back({{handle->x - 9, handle->y - 9, 18, 18}, kSelect});
    v.shapes.push_back({{handle->x - 5, handle->y - 5, 10, 10}, kDark});
  }

  // Under the plan: the verdict, the last message and the keys.
  const Arrangement a = Arrange();
  const float y0 = a.status.y, w = a.status.w;
  std::vector<std::string> gaps = doc_.Gaps();
  // As long as the document reports gaps, the first of them is shown in place of the verdict.
  const std::string verdict = !gaps.empty() ? "to do: " + gaps.front() : verdictLine_;
  v.shapes.push_back({{a.status.x, y0, w, kVerdictHeight},
                      {0, 0, 0, 0},
                      FitToLines("Level: " + verdict, w),
                      16,
                      {1, 0.95f, 0.75f, 1}});
  const float below = y0 + kVerdictHeight + 2;
  v.shapes.push_back({{a.status.x, below, w, 22}, {0, 0, 0, 0}, message_, 15});
  v.shapes.push_back(
      {{a.status.x, below + 24, w, a.status.h - (below + 24 - y0)},
       {0, 0, 0, 0},
       "Click to place, drag to move, drag the white handle or Q / E to turn, Delete "
       "removes; Ctrl+S save, Ctrl+O load, Ctrl+C / Ctrl+V code, F5 test play, Esc back",
       13,
       {0.75f, 0.75f, 0.75f, 1}});
  v.buttons = Buttons();
  return v;
}

}  // namespace Brovana::Editor
