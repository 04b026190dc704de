#pragma once
// What the interface draws this frame, gathered from the scene without touching ImGui.
//
// Every active, enabled UIElement becomes one item at its screen rectangle, in the order the
// event system treats as bottom to top: ascending SortOrder, then hierarchy order. An item
// shows a filled rectangle when its BackgroundColor has alpha > 0, a button look when its
// object has a Button, and a text when its object has an enabled Text (else a button's Label).
// A Text on an object without a UIElement is centred in its nearest UIElement ancestor's
// rectangle (the whole screen without one). Font sizes are scaled as the rectangles are
// (UiScale), and never below a readable size for the display's density.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace Runtime::Window {

struct UiItem {
  float x = 0, y = 0, w = 0, h = 0;  // pixels, top-left origin
  Color fill{0, 0, 0, 0};
  bool button = false;
  bool interactable = true;
  std::string text;
  float fontSize = 32;  // screen pixels (design size times the interface scale)
  Color textColor = Color::White();
  std::string shape;  // a UIShape's kind
  Color shapeColor = Color::White();
  // Buttons with the same parent (a row of them) share one label size; 0 for anything else.
  std::uintptr_t labelGroup = 0;
};

// Font size of a button label without its own Text: fits the button's height.
float ButtonLabelSize(float buttonHeight);

std::vector<UiItem> CollectUi(Engine& engine, int width, int height);

}  // namespace Runtime::Window
