#pragma once
// Input: a queue of pointer events in screen pixels (origin top-left, y down) that the window
// layer and tests fill, and the event system that turns them into pointer and drag events for
// the user-interface elements under the pointer. Mouse and finger are both pointers.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace Runtime {

class Engine;
class GameObject;
class Component;

enum class InputEventType { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp };

// Key codes of the keys the game listens to (key events carry one in `key`).
inline constexpr int kKeySpace = 32;
// Keys without a character of their own (arrows, function keys) are all told as this one.
inline constexpr int kKeyOther = 1023;

struct InputEvent {
  InputEventType type;
  int pointerId = 0;
  Vector2 position;
  int key = 0;  // key events only
};

class InputQueue {
 public:
  void Push(const InputEvent& e) { events_.push_back(e); }
  void PointerDown(Vector2 p, int id = 0) { Push({InputEventType::PointerDown, id, p}); }
  void PointerMove(Vector2 p, int id = 0) { Push({InputEventType::PointerMove, id, p}); }
  void PointerUp(Vector2 p, int id = 0) { Push({InputEventType::PointerUp, id, p}); }
  void KeyDown(int key) { Push({InputEventType::KeyDown, 0, {}, key}); }
  void KeyUp(int key) { Push({InputEventType::KeyUp, 0, {}, key}); }
  std::deque<InputEvent> Drain() { return std::exchange(events_, {}); }
  // What the next Drain will hand out (for recording input as it arrives).
  const std::deque<InputEvent>& Pending() const { return events_; }
  bool Empty() const { return events_.empty(); }

 private:
  std::deque<InputEvent> events_;
};

struct PointerEventData {
  int pointerId = 0;
  Vector2 position;       // current, pixels
  Vector2 pressPosition;  // where the press began
  Vector2 delta;          // since the previous event of this pointer
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEventData& e) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEventData& e) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& e) = 0;
};
class IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData& e) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(const PointerEventData& e) = 0;
};
class IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(const PointerEventData& e) = 0;
};

// Delivers queued pointer input to UI elements (see ui_elements.h). A press goes to the topmost
// element under the pointer; a move of more than DragThreshold pixels while pressed begins a drag
// on the element under the press; release ends it. Handlers are found on the hit object or, if it
// has none of that kind, on its nearest ancestor that has one.
class EventSystem {
 public:
  float dragThreshold = 5.0f;
  void Dispatch(Engine& engine, std::deque<InputEvent> events);
  // The object that would receive a press at this screen point, or none.
  GameObject* HitTest(Engine& engine, Vector2 position) const;
  // Whether a key is down, as of the last dispatched key event.
  bool KeyHeld(int key) const { return keysHeld_.count(key) != 0; }

 private:
  std::set<int> keysHeld_;
  struct PointerState {
    std::weak_ptr<Object> press;  // object receiving down/up/click
    std::weak_ptr<Object> drag;   // object receiving drag events
    Vector2 pressPosition;
    Vector2 last;
    bool pressed = false;
    bool dragging = false;
  };
  std::map<int, PointerState> pointers_;
};

}  // namespace Runtime
