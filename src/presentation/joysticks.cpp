/*
 * Turns a finger's press, drag and lift into stick readings. A press sets the base and runs the
 * drag code at once; a drag rewrites one stored input vector, a lift clears it, and the readings
 * and the handle position are worked out from it on request. The derived stick adds a bias on
 * press and lift, which reaches its vertical reading only at the next Update.
 */
#include "presentation/joysticks.h"

#include <cmath>

namespace Touch {

using Runtime::Field;
using Runtime::Vector2;

void FloatingJoystick::Reflect(Runtime::FieldVisitor& v) {
  BaseJoystick::Reflect(v);
  Field(v, "Radius", Radius);
  Field(v, "DeadZone", DeadZone);
  Field(v, "SnapX", SnapX);
  Field(v, "SnapY", SnapY);
}

float FloatingJoystick::Horizontal() const { return SnapX ? Snap(input_.x) : input_.x; }
float FloatingJoystick::Vertical() const { return SnapY ? Snap(input_.y) : input_.y; }

Vector2 FloatingJoystick::HandlePosition() const {
  return {base_.x + input_.x * Radius, base_.y - input_.y * Radius};
}

void FloatingJoystick::OnPointerDown(const Runtime::PointerEventData& e) {
  base_ = e.position;
  baseVisible_ = true;
  OnDrag(e);
}

void FloatingJoystick::OnDrag(const Runtime::PointerEventData& e) {
  if (!baseVisible_) return;
  const float radius = Radius > 0 ? Radius : 1.0f;
  Vector2 in{(e.position.x - base_.x) / radius, (base_.y - e.position.y) / radius};
  // With Radius 100, a finger 120 right of the base and 160 above it gives {1.2, 1.6}, length 2,
  // which is cut to {0.6, 0.8}.
  const float length = std::sqrt(in.x * in.x + in.y * in.y);
  if (length < DeadZone || length == 0) {
    in = {};
  } else if (length > 1) {
    in = in / length;
  }
  input_ = in;
}

void FloatingJoystick::OnPointerUp(const Runtime::PointerEventData&) {
  input_ = {};
  baseVisible_ = false;
}

}  // namespace Touch

void HorizontalJoystick::Reflect(Runtime::FieldVisitor& v) {
  FloatingJoystick::Reflect(v);
  Runtime::Field(v, "VerticalMaxValue", VerticalMaxValue);
  Runtime::Field(v, "VerticalMinValue", VerticalMinValue);
  Runtime::Field(v, "verticalValue", verticalValue);
  Runtime::Field(v, "onPointerDown", onPointerDown);
  Runtime::Field(v, "IsPointerDown", IsPointerDown);
}

void HorizontalJoystick::OnPointerDown(const Runtime::PointerEventData& e) {
  FloatingJoystick::OnPointerDown(e);
  IsPointerDown = true;
  onPointerDown = 0.25f;
  if (OnPointerDownListener) OnPointerDownListener(true);
}

void HorizontalJoystick::OnPointerUp(const Runtime::PointerEventData& e) {
  FloatingJoystick::OnPointerUp(e);
  IsPointerDown = false;
  onPointerDown = 0.4f;
  if (OnPointerDownListener) OnPointerDownListener(false);
}

void HorizontalJoystick::Update() {
  // The qualified call reads the stick itself; this class's own Vertical() would feed back the
  // last result.
  const float y = FloatingJoystick::Vertical();
  const float x = y > 0 ? FloatingJoystick::Horizontal() : 0.0f;
  // With a range of 0 to 1 and the stick held at {0.6, 0.8}, this is 0.3 + clamp(1.05) = 1.3, past
  // the maximum.
  verticalValue =
      VerticalMinValue + (std::fabs(x) * 0.5f + Runtime::Mathf::Clamp01(y + onPointerDown)) *
                             (VerticalMaxValue - VerticalMinValue);
}
