#include "platform/window/ui_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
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
// Line spacing in font sizes.
constexpr float kLineHeight = 1.15f;

ImU32 ToImColor(Color c) {
  auto f = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return ImGui::ColorConvertFloat4ToU32(ImVec4(f(c.r), f(c.g), f(c.b), f(c.a)));
}

Color Shade(Color c, float factor) { return {c.r * factor, c.g * factor, c.b * factor, c.a}; }

// A pointing hand in the box's square: index finger up-left of the palm, the fingertip at the
// box's top-left corner (where the drag point is), with an outline so it reads on any floor.
void DrawHand(ImDrawList* d, ImVec2 a, float size, Color tint) {
  const float u = size / 10.0f;
  const ImU32 outline = ToImColor({0.1f, 0.1f, 0.12f, 0.9f * tint.a});
  const ImU32 fill = ToImColor(tint);
  auto rect = [&](float x0, float y0, float x1, float y1, float r) {
    d->AddRectFilled(ImVec2(a.x + x0 * u - u * 0.45f, a.y + y0 * u - u * 0.45f),
                     ImVec2(a.x + x1 * u + u * 0.45f, a.y + y1 * u + u * 0.45f), outline,
                     r * u + u * 0.45f);
  };
  auto part = [&](float x0, float y0, float x1, float y1, float r) {
    d->AddRectFilled(ImVec2(a.x + x0 * u, a.y + y0 * u), ImVec2(a.x + x1 * u, a.y + y1 * u), fill,
                     r * u);
  };
  const float parts[][5] = {
      {0.2f, 0.0f, 2.2f, 6.0f, 1.0f},  // index finger
      {2.4f, 3.0f, 4.2f, 6.5f, 0.9f},  // middle
      {4.4f, 3.6f, 6.1f, 6.9f, 0.8f},  // ring
      {6.3f, 4.4f, 7.8f, 7.3f, 0.7f},  // little
      {0.2f, 5.0f, 7.8f, 9.8f, 2.0f},  // palm
  };
  for (const auto& p : parts) rect(p[0], p[1], p[2], p[3], p[4]);
  for (const auto& p : parts) part(p[0], p[1], p[2], p[3], p[4]);
  // The thumb, across the palm's side.
  d->AddCircleFilled(ImVec2(a.x - 0.6f * u, a.y + 6.2f * u), 1.35f * u, outline);
  d->AddCircleFilled(ImVec2(a.x - 0.6f * u, a.y + 6.2f * u), 0.95f * u, fill);
}

// `dy` moves the picture down with a pressed button.
void DrawShape(ImDrawList* d, const UiItem& item, float dy) {
  const float size = std::min(item.w, item.h);
  const ImVec2 c(item.x + item.w * 0.5f, item.y + dy + item.h * 0.5f);
  const ImU32 col = ToImColor(item.shapeColor);
  const float t = std::max(2.0f, size * 0.14f);
  if (item.shape == "hand") {
    // A ring under the fingertip marks the touch.
    d->AddCircle(ImVec2(item.x, item.y), size * 0.22f,
                 ToImColor({1, 1, 1, 0.7f * item.shapeColor.a}), 24, std::max(2.0f, size * 0.05f));
    DrawHand(d, ImVec2(item.x, item.y), size, item.shapeColor);
  } else if (item.shape == "pause") {
    const float h = size * 0.42f, w = size * 0.12f, gap = size * 0.1f;
    d->AddRectFilled(ImVec2(c.x - gap - w, c.y - h * 0.5f), ImVec2(c.x - gap, c.y + h * 0.5f), col,
                     w * 0.3f);
    d->AddRectFilled(ImVec2(c.x + gap, c.y - h * 0.5f), ImVec2(c.x + gap + w, c.y + h * 0.5f), col,
                     w * 0.3f);
  } else if (item.shape == "check") {
    const ImVec2 pts[] = {ImVec2(c.x - size * 0.3f, c.y),
                          ImVec2(c.x - size * 0.08f, c.y + size * 0.22f),
                          ImVec2(c.x + size * 0.32f, c.y - size * 0.25f)};
    d->AddPolyline(pts, 3, col, ImDrawFlags_None, t);
  } else if (item.shape == "switch-on" || item.shape == "switch-off") {
    // A toggle at the right end of its button: a lit track with the knob right when on, a dark
    // one with the knob left when off.
    const bool on = item.shape == "switch-on";
    const float th = item.h * 0.46f, tw = th * 1.8f, r = th * 0.5f;
    const ImVec2 t0(item.x + item.w - item.h * 0.32f - tw, c.y - r), t1(t0.x + tw, c.y + r);
    d->AddRectFilled(
        t0, t1, ToImColor(on ? Color{0.22f, 0.78f, 0.45f, 1} : Color{0.14f, 0.15f, 0.2f, 1}), r);
    d->AddRect(t0, t1, ToImColor({1, 1, 1, on ? 0.5f : 0.35f}), r, 0, std::max(1.0f, th * 0.06f));
    const float knob = r * 0.78f;
    d->AddCircleFilled(ImVec2(on ? t1.x - r : t0.x + r, c.y), knob,
                       ToImColor(on ? Color::White() : Color{0.7f, 0.72f, 0.78f, 1}), 24);
  } else if (item.shape == "spinner") {
    // Dots round a circle with a bright one going round, fading behind it: busy, not frozen.
    constexpr int kDots = 8;
    const float r = size * 0.38f, dot = std::max(1.5f, size * 0.075f);
    const float turn = static_cast<float>(std::fmod(ImGui::GetTime() * 1.2, 1.0));
    for (int i = 0; i < kDots; ++i) {
      const float at = static_cast<float>(i) / kDots;
      const float behind = std::fmod(turn - at + 1.0f, 1.0f);  // 0: the bright one
      const float a = 6.2831853f * at - 1.5707963f;
      Color c2 = item.shapeColor;
      c2.a *= 0.2f + 0.8f * (1 - behind);
      d->AddCircleFilled(ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a)),
                         dot * (0.75f + 0.35f * (1 - behind)), ToImColor(c2), 12);
    }
  } else if (item.shape == "cross") {
    const float r = size * 0.26f;
    d->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), col, t);
    d->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), col, t);
  }
}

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

float UiPainter::FitSize(const std::string& text, float size, float maxWidth, float maxHeight,
                         float minSize) const {
  float s = size;
  // Wrapping changes with the size, so shrink in a few steps rather than in one.
  for (int i = 0; i < 12 && s > minSize; ++i) {
    ImFont* font = FontFor(s);
    float widest = 0;
    const std::vector<std::string> lines = WrapText(text, s, maxWidth);
    for (const std::string& line : lines)
      widest = std::max(
          widest, font->CalcTextSizeA(s, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x);
    const float tall = kLineHeight * s * static_cast<float>(lines.size());
    const float k = std::min(maxWidth / std::max(widest, 1.0f), maxHeight / std::max(tall, 1.0f));
    if (k >= 1) break;
    s = std::max(minSize, s * std::clamp(k, 0.5f, 0.97f));
  }
  return s;
}

namespace {
// A narrow button (five in a row) gives its label more of its width.
float LabelPad(const UiItem& item) {
  return item.button ? std::min({14.0f, item.h * 0.25f, item.w * 0.08f}) : 0.0f;
}
}  // namespace

float UiPainter::SizeFor(const UiItem& item) const {
  const float boxW = std::max(item.w - 2 * LabelPad(item), 1.0f);
  return FitSize(item.text, item.fontSize, boxW, std::max(item.h, 1.0f),
                 std::min(item.fontSize, 11.0f));
}

void UiPainter::Paint(const std::vector<UiItem>& items, Vector2 pointer, bool pointerDown) const {
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  // A row of buttons (siblings of one height) reads as one when its labels share the size the
  // tightest one needs.
  groupSizes_.clear();
  auto sameRow = [](const LabelGroup& g, const UiItem& item) {
    return g.parent == item.labelGroup && std::abs(g.height - item.h) < 1.0f;
  };
  for (const UiItem& item : items) {
    if (!item.labelGroup || item.text.empty()) continue;
    const float size = SizeFor(item);
    auto it = std::find_if(groupSizes_.begin(), groupSizes_.end(),
                           [&](const LabelGroup& g) { return sameRow(g, item); });
    if (it == groupSizes_.end())
      groupSizes_.push_back({item.labelGroup, item.h, size});
    else
      it->size = std::min(it->size, size);
  }
  for (const UiItem& item : items) {
    ImVec2 a(item.x, item.y), b(item.x + item.w, item.y + item.h);
    // A pressed button sinks onto its shadow, label and all.
    float sink = 0;
    if (item.button) {
      Color fill = item.fill.a > 0 ? item.fill : Color{0.26f, 0.59f, 0.98f, 1};
      bool over = pointer.x >= a.x && pointer.x <= b.x && pointer.y >= a.y && pointer.y <= b.y;
      if (!item.interactable)
        fill = Color{fill.r * 0.5f + 0.25f, fill.g * 0.5f + 0.25f, fill.b * 0.5f + 0.25f,
                     fill.a * 0.6f};
      else if (over)
        fill = Shade(fill, pointerDown ? 0.82f : 1.12f);
      const float drop = 3;
      if (item.interactable && over && pointerDown) sink = drop - 1;
      float rounding = std::min(item.h * 0.3f, 14.0f);
      draw->AddRectFilled(ImVec2(a.x, a.y + drop), ImVec2(b.x, b.y + drop),
                          ToImColor({0, 0, 0, 0.25f * fill.a}), rounding);
      a.y += sink, b.y += sink;
      draw->AddRectFilled(a, b, ToImColor(fill), rounding);
    } else if (item.fill.a > 0) {
      // Panels smaller than the screen get soft corners; full-screen veils stay square.
      const bool panel = item.w < static_cast<float>(ImGui::GetIO().DisplaySize.x) - 1;
      draw->AddRectFilled(a, b, ToImColor(item.fill), panel ? std::min(item.h * 0.25f, 18.0f) : 0);
    }
    if (!item.shape.empty()) DrawShape(draw, item, sink);
    if (item.text.empty() || item.fontSize <= 0 || item.textColor.a <= 0) continue;

    // A button keeps its label off its rounded edge.
    const float boxW = std::max(item.w - 2 * LabelPad(item), 1.0f);
    float size = SizeFor(item);
    if (item.labelGroup)
      for (const LabelGroup& g : groupSizes_)
        if (sameRow(g, item)) size = std::min(size, g.size);
    ImFont* font = FontFor(size);
    std::vector<std::string> lines = WrapText(item.text, size, boxW);
    const float lineHeight = size * kLineHeight;
    float y = item.y + sink + (item.h - lineHeight * static_cast<float>(lines.size())) * 0.5f +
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
