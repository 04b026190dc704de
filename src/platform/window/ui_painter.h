#pragma once
// Paints UiItems with Dear ImGui's background draw list. ImGui is only a drawing layer here: no
// ImGui windows or widgets exist and no window event is given to ImGui, so it never captures
// the pointer. Clicks reach buttons through the engine's input queue and event system
// (Button::OnPointerClick -> Press), the one path the window, autoplay and tests share.
//
// Needs a current ImGui context; fonts are added to its atlas on construction, so build the
// painter before the renderer backend creates its font texture (its first NewFrame).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/ui_draw_list.h"

struct ImFont;

namespace Runtime::Window {

class UiPainter {
 public:
  UiPainter();
  // Between ImGui::NewFrame and ImGui::Render. `pointer` is where the mouse is (for the hover
  // and pressed looks of buttons), in pixels.
  void Paint(const std::vector<UiItem>& items, Vector2 pointer, bool pointerDown) const;

  // The text broken into lines no wider than maxWidth pixels at that size (words that do not fit
  // alone stay on their own line); explicit newlines are kept.
  std::vector<std::string> WrapText(const std::string& text, float size, float maxWidth) const;
  // The largest size up to `size` (and not below `minSize`) at which the text, wrapped, fits a
  // maxWidth x maxHeight box: a word wider than a narrow button shrinks rather than spill out.
  float FitSize(const std::string& text, float size, float maxWidth, float maxHeight,
                float minSize) const;
  // The size an item's text is drawn at, on its own (a row of buttons then shares the least).
  float SizeFor(const UiItem& item) const;

 private:
  ImFont* FontFor(float size) const;
  std::vector<ImFont*> fonts_;  // ascending pixel sizes
  struct LabelGroup {
    std::uintptr_t parent;
    float height, size;
  };
  // Per frame: the label size each row of buttons shares (kept to reuse its storage).
  mutable std::vector<LabelGroup> groupSizes_;
};

}  // namespace Runtime::Window
