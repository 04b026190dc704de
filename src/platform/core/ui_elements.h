#pragma once
// User-interface elements: a rectangle on the screen that can receive pointer input, buttons
// bound by name to a handler of a component, text labels and flat panels. The window module
// draws them; these carry the data and the behaviour.

#include <functional>
#include <string>

#include "platform/core/game_object.h"
#include "platform/core/input.h"

namespace Runtime {

// The interface's scale on a screen of that size: how a 760 x 720 design box fits it, so the
// layout grows with the window and still fits a small or portrait one. Offsets and font sizes
// are design pixels times this.
float UiScale(int screenW, int screenH);
// Dots per inch of the display over 96 (1 by default); the window layer sets it. Text never
// shrinks below a readable physical size on dense displays.
void SetUiDensity(float density);
float UiDensity();

// Placement: anchors are fractions of the screen (0,0 top-left .. 1,1 bottom-right); the offsets
// are design pixels (see UiScale) added to the anchored corners. The default covers the whole
// screen.
class UIElement : public Component {
  RUNTIME_TYPE(UIElement, "Runtime.UIElement")
 public:
  Vector2 AnchorMin{0, 0};
  Vector2 AnchorMax{1, 1};
  Vector2 OffsetMin{0, 0};
  Vector2 OffsetMax{0, 0};
  bool RaycastTarget = true;
  int SortOrder = 0;
  Color BackgroundColor{0, 0, 0, 0};

  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
  // The rectangle in pixels: x, y of the top-left corner, then width and height.
  void ScreenRect(int screenW, int screenH, float& x, float& y, float& w, float& h) const;
  bool Contains(Vector2 p, int screenW, int screenH) const;
  Vector2 Center(int screenW, int screenH) const;
};

class Text : public Component {
  RUNTIME_TYPE(Text, "Runtime.Text")
 public:
  std::string text;
  float FontSize = 32;
  Color TextColor = Color::White();
  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
};

// A small picture drawn by the interface painter in its element's rectangle: "hand" (a pointing
// hand, the tutorial's drag), "pause" (two bars), "check" (a tick), "cross". Unknown kinds draw
// nothing.
class UIShape : public Component {
  RUNTIME_TYPE(UIShape, "Runtime.UIShape")
 public:
  std::string Kind;
  Color Tint = Color::White();
  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
};

// Calls `Method` on `Target` when clicked (or pressed by code).
class Button : public Component, public IPointerClickHandler {
  RUNTIME_TYPE(Button, "Runtime.Button")
 public:
  Ref<Component> Target;
  std::string Method;
  std::string Label;
  bool Interactable = true;
  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  void OnPointerClick(const PointerEventData& e) override;
  // Invokes the bound handler; false (and an error line) when it cannot.
  bool Press();
  // Told of every press that reached its handler, after it ran (the interface's click sound); empty
  // to stop. Process-wide, like the sound device it feeds.
  static void SetPressObserver(std::function<void(const Button&)> observer);
};

void RegisterUiElementTypes();

}  // namespace Runtime
