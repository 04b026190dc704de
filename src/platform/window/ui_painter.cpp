#include "platform/window/ui_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <sstream>

namespace Runtime::Window {

namespace {

// A scalable face from the system when there is one; ImGui's built-in bitmap font otherwise.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
};
// Rasterised sizes; a text is drawn from the smallest that is at least its size.
constexpr float kFontSizes[] = {18.0f, 36.0f, 72.0f};

ImU32 ToImColor(Color c) {
  auto f = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return ImGui::ColorConvertFloat4ToU32(ImVec4(f(c.r), f(c.g), f(c.b), f(c.a)));
}

Color Shade(Color c, float factor) { return {c.r * factor, c.g * factor, c.b * factor, c.a}; }

}  // namespace

UiPainter::UiPainter() {
  ImGuiIO& io = ImGui::GetIO();
  const char* path = nullptr;
  for (const char* candidate : kFontCandidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      path = candidate;
      break;
    }
  }
  if (path)
    for (float size : kFontSizes)
      if (ImFont* f = io.Fonts->AddFontFromFileTTF(path, size)) fonts_.push_back(f);
  if (fonts_.empty()) fonts_.push_back(io.Fonts->AddFontDefault());
}

ImFont* UiPainter::FontFor(float size) const {
  for (ImFont* f : fonts_)
    if (f->FontSize >= size) return f;
  return fonts_.back();
}

std::vector<std::string> UiPainter::WrapText(const std::string& text, float size,
                                             float maxWidth) const {
  ImFont* font = FontFor(size);
  auto width = [&](const std::string& s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word, line;
    while (words >> word) {
      std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && width(candidate) > maxWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = std::move(candidate);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

void UiPainter::Paint(const std::vector<UiItem>& items, Vector2 pointer, bool pointerDown) const {
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  for (const UiItem& item : items) {
    ImVec2 a(item.x, item.y), b(item.x + item.w, item.y + item.h);
    if (item.button) {
      Color fill = item.fill.a > 0 ? item.fill : Color{0.26f, 0.59f, 0.98f, 1};
      bool over = pointer.x >= a.x && pointer.x <= b.x && pointer.y >= a.y && pointer.y <= b.y;
      if (!item.interactable)
        fill = Color{fill.r * 0.5f + 0.25f, fill.g * 0.5f + 0.25f, fill.b * 0.5f + 0.25f,
                     fill.a * 0.6f};
      else if (over)
        fill = Shade(fill, pointerDown ? 0.82f : 1.12f);
      float rounding = std::min(item.h * 0.3f, 14.0f);
      draw->AddRectFilled(ImVec2(a.x, a.y + 3), ImVec2(b.x, b.y + 3),
                          ToImColor({0, 0, 0, 0.25f * fill.a}), rounding);
      draw->AddRectFilled(a, b, ToImColor(fill), rounding);
    } else if (item.fill.a > 0) {
      draw->AddRectFilled(a, b, ToImColor(item.fill));
    }
    if (item.text.empty() || item.fontSize <= 0 || item.textColor.a <= 0) continue;

    ImFont* font = FontFor(item.fontSize);
    const float size = item.fontSize;
    std::vector<std::string> lines = WrapText(item.text, size, std::max(item.w, 1.0f));
    const float lineHeight = size * 1.15f;
    float y = item.y + (item.h - lineHeight * static_cast<float>(lines.size())) * 0.5f +
              (lineHeight - size) * 0.5f;
    const float shadow = std::max(1.0f, size / 20.0f);
    const ImU32 shadowColor = ToImColor({0, 0, 0, 0.35f * item.textColor.a});
    const ImU32 color = ToImColor(item.textColor);
    for (const std::string& line : lines) {
      const char* begin = line.data();
      const char* end = begin + line.size();
      float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
      ImVec2 at(item.x + (item.w - w) * 0.5f, y);
      draw->AddText(font, size, ImVec2(at.x + shadow, at.y + shadow), shadowColor, begin, end);
      draw->AddText(font, size, at, color, begin, end);
      y += lineHeight;
    }
  }
}

}  // namespace Runtime::Window
