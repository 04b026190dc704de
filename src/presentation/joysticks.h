#pragma once
// On-screen joysticks. BaseJoystick holds the two readings; FloatingJoystick is a touch stick
// that appears where the finger goes down (it needs a UIElement on its object as its touch zone);
// HorizontalJoystick shapes the vertical reading for holding and steering.

#include <functional>

#include "platform/core/game_object.h"
#include "platform/core/input.h"

class BaseJoystick : public Runtime::Component {
  RUNTIME_TYPE(BaseJoystick, "BaseJoystick")
 public:
  virtual float Horizontal() const { return horizontal_; }
  virtual float Vertical() const { return vertical_; }
  // Read through the virtual readings, so a derived joystick's values are what it reports.
  Runtime::Vector2 Direction() const { return {Horizontal(), Vertical()}; }

 protected:
  virtual void SetHorizontal(float value) { horizontal_ = value; }
  virtual void SetVertical(float value) { vertical_ = value; }

 private:
  float horizontal_ = 0;
  float vertical_ = 0;
};

namespace Touch {

// The base is placed at the press; the stick input is the finger's offset from it divided by
// Radius (pixels), screen up being +y, cut to length 1, and zero inside DeadZone. A snapped axis
// reads -1, 0 or 1 (its sign). Release re-centres the stick.
class FloatingJoystick : public BaseJoystick,
                         public Runtime::IPointerDownHandler,
                         public Runtime::IDragHandler,
                         public Runtime::IPointerUpHandler {
  RUNTIME_TYPE(FloatingJoystick, "Touch.FloatingJoystick")
 public:
  float Radius = 100;  // pixels from the base to full deflection
  float DeadZone = 0;  // input lengths below this read as 0
  bool SnapX = false;
  bool SnapY = false;

  void Reflect(Runtime::FieldVisitor& v) override;

  float Horizontal() const override;
  float Vertical() const override;
  Runtime::Vector2 Input() const { return input_; }
  bool BaseVisible() const { return baseVisible_; }
  Runtime::Vector2 BasePosition() const { return base_; }
  Runtime::Vector2 HandlePosition() const;

  void OnPointerDown(const Runtime::PointerEventData& e) override;
  void OnDrag(const Runtime::PointerEventData& e) override;
  void OnPointerUp(const Runtime::PointerEventData& e) override;

 private:
  static float Snap(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }
  Runtime::Vector2 input_{};
  Runtime::Vector2 base_{};
  bool baseVisible_ = false;
};

}  // namespace Touch

// Vertical reads VerticalMinValue + (|x| * 0.5 + clamp(y + onPointerDown, 0, 1)) * range, where
// x counts only while the stick points up; onPointerDown is 0.25 while pressed and 0.4 after a
// release. Horizontal stays the stick's.
class HorizontalJoystick : public Touch::FloatingJoystick {
  RUNTIME_TYPE(HorizontalJoystick, "HorizontalJoystick")
 public:
  float VerticalMaxValue = 1;
  float VerticalMinValue = 0;
  float verticalValue = 0;
  float onPointerDown = 0;
  std::function<void(bool)> OnPointerDownListener;  // set by code; not serialised
  bool IsPointerDown = false;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Update() override;
  float Vertical() const override { return verticalValue; }

  void OnPointerDown(const Runtime::PointerEventData& e) override;
  void OnPointerUp(const Runtime::PointerEventData& e) override;
};
