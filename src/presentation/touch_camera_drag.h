#pragma once
// Finger-drag camera motion, standing in for a touch input package. Fingers are collected by a
// TouchDragArea placed on the full-screen play area (a UIElement); the event system hands a press
// to the topmost raycast element, so a finger that starts over any other interface element never
// reaches the area and is ignored. TouchCameraDrag reads those fingers every frame after all
// frame updates and moves its transform's local position so that the floor point (y = 0) under
// the fingers' centroid stays under them, seen through the main camera.

#include <cstdint>
#include <map>
#include <utility>

#include "platform/core/game_object.h"
#include "platform/core/input.h"

namespace Touch {

class TouchDragArea : public Runtime::Component,
                      public Runtime::IPointerDownHandler,
                      public Runtime::IDragHandler,
                      public Runtime::IPointerUpHandler {
  RUNTIME_TYPE(TouchDragArea, "Touch.TouchDragArea")
 public:
  struct Finger {
    Runtime::Vector2 position;  // pixels
    std::uint64_t press = 0;    // distinguishes successive presses of the same pointer id
    bool down = true;
    long long upFrame = -1;  // frame of release; a released finger is readable in that frame
  };

  bool WantsUpdates() const override { return false; }
  void OnPointerDown(const Runtime::PointerEventData& e) override;
  void OnDrag(const Runtime::PointerEventData& e) override;
  void OnPointerUp(const Runtime::PointerEventData& e) override;

  // Fingers down now, plus those released during the current frame (their last motion counts).
  const std::map<int, Finger>& Fingers();

 private:
  std::map<int, Finger> fingers_;
  std::uint64_t presses_ = 0;
};

class TouchCameraDrag : public Runtime::Component {
  RUNTIME_TYPE(TouchCameraDrag, "Touch.TouchCameraDrag")
 public:
  // Scales the world motion of a drag.
  float Sensitivity = 1;

  void Reflect(Runtime::FieldVisitor& v) override;
  void LateUpdate() override;

 protected:
  // Moves the local position by the fingers' drag since the previous step.
  void DragStep();

 private:
  struct Seen {
    Runtime::Vector2 position;
    std::uint64_t press;
  };
  // Keyed by (area instance, pointer id).
  std::map<std::pair<std::uint64_t, int>, Seen> seen_;
};

}  // namespace Touch
