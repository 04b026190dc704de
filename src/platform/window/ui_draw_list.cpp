/*
 * Builds the flat list of items the interface paints, bottom to top. CollectUi makes one item for
 * each registered element, then one for each text whose own object has no element. Each item is
 * paired with a sort order, and the pairs are stably sorted before the orders are dropped.
 * Rectangles are in screen pixels, and an item without an element to sit in spans the whole
 * screen.
 */
#include "platform/window/ui_draw_list.h"

#include <algorithm>

#include "platform/core/ui_elements.h"
#include "platform/core/ui_registry.h"

namespace Runtime::Window {

namespace {

struct Ordered {
  int sortOrder;
  UiItem item;
};

UiItem ItemAt(const UIElement* e, int width, int height) {
  UiItem item;
  if (e)
    e->ScreenRect(width, height, item.x, item.y, item.w, item.h);
  else
    item.w = static_cast<float>(width), item.h = static_cast<float>(height);
  return item;
}

// The floor grows with the display's density: at scale 0.5 and density 1, a design size of 16
// gives 8 and is raised to 11.
float ScreenFont(float design, float scale) {
  return std::max(design * scale, 11.0f * UiDensity());
}

void SetText(UiItem& item, const Text& t, float scale) {
  item.text = t.text;
  item.fontSize = ScreenFont(t.FontSize, scale);
  item.textColor = t.TextColor;
}

// Starts at the parent, so the object's own element is not considered, and passes over inactive or
// disabled ancestors. Null means the whole screen.
const UIElement* NearestElement(const GameObject* go) {
  for (Transform* t = go->transform()->parent(); t; t = t->parent())
    if (auto* e = t->gameObject()->GetComponent<UIElement>(); e && e->isActiveAndEnabled())
      return e;
  return nullptr;
}

}  // namespace

// A height of 60 gives 27; a height of 20 gives 9, raised to 12.
float ButtonLabelSize(float buttonHeight) { return std::clamp(buttonHeight * 0.45f, 12.0f, 96.0f); }

std::vector<UiItem> CollectUi(Engine& engine, int width, int height) {
  const float scale = UiScale(width, height);
  std::vector<Ordered> ordered;
  UiRegistry& registry = UiRegistry::Of(engine);
  for (UIElement* e : registry.elements(engine)) {
    UiItem item = ItemAt(e, width, height);
    item.fill = e->BackgroundColor;
    if (auto* b = e->GetComponent<Button>(); b && b->enabled()) {
      item.button = true;
      item.interactable = b->Interactable;
      item.text = b->Label;
      item.fontSize = ButtonLabelSize(item.h);
      // The parent's address serves only as an identity. A button without a parent gets 0 and so
      // belongs to no group.
      item.labelGroup = reinterpret_cast<std::uintptr_t>(e->transform()->parent());
    }
    // Must follow the button step: an enabled Text replaces the label and its size, while the
    // label group stays.
    if (auto* t = e->GetComponent<Text>(); t && t->enabled()) SetText(item, *t, scale);
    if (auto* sh = e->GetComponent<UIShape>(); sh && sh->enabled()) {
      item.shape = sh->Kind;
      item.shapeColor = sh->Tint;
    }
    ordered.push_back({e->SortOrder, std::move(item)});
  }
  for (Text* t : registry.texts(engine)) {
    if (t->GetComponent<UIElement>()) continue;
    const UIElement* host = NearestElement(t->gameObject());
    UiItem item = ItemAt(host, width, height);
    SetText(item, *t, scale);
    // Sharing the host's order, the text lands after its host in the stable sort, because elements
    // were gathered first.
    ordered.push_back({host ? host->SortOrder : 0, std::move(item)});
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Ordered& a, const Ordered& b) { return a.sortOrder < b.sortOrder; });
  std::vector<UiItem> out;
  out.reserve(ordered.size());
  for (auto& o : ordered) out.push_back(std::move(o.item));
  return out;
}

}  // namespace Runtime::Window
