#pragma once
// One editing session: the level document, the chosen tool and colour, the selection, and
// what a pointer press, drag and release or a key does with them, all in window pixels. It
// lays out the plan of the room and the tool panel and describes them as rectangles and
// buttons (PlanView) for the front-end to show; it draws nothing and knows no window, so it is
// driven the same way by the window's input, by tests and by the editor scene.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/level_document.h"
#include "platform/math/math.h"

namespace Brovana::Editor {

enum class Tool { Move, Marker, Table, Crate, Counter, Plant, Route };

enum class Key { Delete, TurnLeft, TurnRight, TestPlay, Save, Load, Copy, Paste, Enter, Backspace };

// What the session asks of its host: the clipboard and a test play of the level.
class EditorHost {
 public:
  virtual ~EditorHost() = default;
  virtual bool SetClipboard(const std::string& text) = 0;
  virtual std::optional<std::string> Clipboard() = 0;
  // Plays the level; the host brings the player back to this session afterwards.
  virtual void TestPlay(const LevelDocument& doc) = 0;
};

struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(Runtime::Vector2 p) const {
    return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
  }
  Runtime::Vector2 Center() const { return {x + w / 2, y + h / 2}; }
};

struct PlanShape {
  ScreenRect rect = {};
  Runtime::Color fill{0, 0, 0, 0};
  std::string text = {};
  float fontSize = 0;  // pixels
  Runtime::Color textColor = Runtime::Color::White();
};

struct PanelButton {
  ScreenRect rect = {};
  std::string label = {};
  std::string command = {};  // for EditorSession::Command
  bool active = false;       // the chosen tool, colour or room
  Runtime::Color fill{0, 0, 0, 0};
};

struct PlanView {
  std::vector<PlanShape> shapes;  // bottom to top
  std::vector<PanelButton> buttons;
};

class EditorSession {
 public:
  explicit EditorSession(EditorHost& host, LevelDocument doc = {}, std::string fileName = "");

  // ---- input, in window pixels
  void SetScreen(int width, int height);
  void PointerDown(Runtime::Vector2 p);
  void PointerMove(Runtime::Vector2 p);
  void PointerUp(Runtime::Vector2 p);
  void KeyPressed(Key key);
  // Typed characters (for the level's name while it is being edited).
  void TypeText(const std::string& text);
  // A panel button's command ("tool:table", "colour:2", "room:1", "turn:15", "delete",
  // "clear-route", "name", "save", "load", "new", "copy", "paste", "test"); false when unknown.
  bool Command(std::string_view command);

  // ---- state
  const LevelDocument& document() const { return doc_; }
  void Replace(LevelDocument doc);
  Tool tool() const { return tool_; }
  int colour() const { return colour_; }
  ItemRef selection() const { return selected_; }
  const std::string& fileName() const { return fileName_; }
  bool editingName() const { return editingName_; }
  // The last message for the player ("saved to ...", "the code: ...").
  const std::string& message() const { return message_; }
  void SetMessage(std::string m) {
    message_ = std::move(m);
    ++revision_;
  }
  // Counts every change of the document (the verdict re-checks on a change).
  int documentRevision() const { return docRevision_; }
  // Counts every change of anything shown.
  int revision() const { return revision_; }
  // A line about the level's state shown under the plan (the verdict).
  void SetVerdictLine(std::string line);

  // ---- layout
  Runtime::Vector2 FloorToScreen(FloorPoint p) const;
  FloorPoint ScreenToFloor(Runtime::Vector2 p) const;
  ScreenRect PlanArea() const;
  // The button of a command, for tests and tools.
  std::optional<ScreenRect> ButtonRect(std::string_view command) const;
  PlanView View() const;

 private:
  enum class Drag { None, Move, Turn, Route };
  void Changed();
  void Shown() { ++revision_; }
  std::optional<Runtime::Vector2> TurnHandle() const;
  std::vector<PanelButton> Buttons() const;
  // Where the plan, the status lines and the panel go: the panel beside the plan, or under it
  // in wide rows when that shows the room larger (a tall window).
  struct Arrangement {
    ScreenRect plan, status, panel;
    bool wide = false;
  };
  Arrangement Arrange() const;
  std::vector<PanelButton> PanelButtons(const Arrangement& a) const;
  void Save();
  void Load();
  void Copy();
  void Paste();

  EditorHost& host_;
  LevelDocument doc_;
  std::string fileName_;
  Tool tool_ = Tool::Marker;
  int colour_ = 0;
  ItemRef selected_;
  Drag drag_ = Drag::None;
  std::vector<FloorPoint> finger_;
  int routeColour_ = -1;
  FloorPoint grabOffset_;
  bool editingName_ = false;
  std::string message_;
  std::string verdictLine_;
  int width_ = 1280, height_ = 720;
  int docRevision_ = 0;
  int revision_ = 0;
};

}  // namespace Brovana::Editor
