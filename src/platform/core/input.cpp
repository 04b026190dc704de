/*
 * Turns a batch of input events into calls on component handler interfaces, and gives the
 * user-interface elements their screen rectangles, hit test and button press. A pointer event is
 * hit-tested, the nearest object up the hierarchy with a fitting handler is looked up, and the
 * objects chosen at press time are remembered per pointer until release. Handlers are then called
 * through those weak references, so an object that dies during a gesture is skipped. A click on a
 * Button ends in Press, which passes a method name to the target's InvokeHandler.
 */
#include "platform/core/input.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/ui_elements.h"
#include "platform/core/ui_registry.h"

namespace Runtime {

namespace {

// Climbs from go to the root and returns the first enabled component that implements H. owner is
// written only on success, so callers start it at null; a null go finds nothing.
template <class H>
H* FindHandler(GameObject* go, GameObject** owner) {
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    for (const auto& c : t->gameObject()->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* h = dynamic_cast<H*>(c.get())) {
        *owner = t->gameObject();
        return h;
      }
    }
  }
  return nullptr;
}

// Calls `fn` on every enabled handler of kind H on the object.
template <class H, class F>
void Send(const std::weak_ptr<Object>& target, F&& fn) {
  auto obj = target.lock();
  auto* go = dynamic_cast<GameObject*>(obj.get());
  if (!go || go->IsDestroyed()) return;
  // auto drops any reference, so the loop walks its own copy of the list and a handler may add or
  // remove components meanwhile. obj keeps the object itself alive until all calls are done.
  auto comps = go->components();
  for (auto& c : comps) {
    if (!c->isActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<H*>(c.get())) {
      // An exception from one handler is logged, and the remaining components still get the event.
      try {
        fn(*h);
      } catch (const std::exception& e) {
        Log::Exception(e);
      }
    }
  }
}

std::weak_ptr<Object> WeakOf(GameObject* go) {
  return go ? go->weak_from_this() : std::weak_ptr<Object>{};
}

}  // namespace

// Hits with sort orders 0, 2, 2, 1, met in that order, give the third: it ties with the second and
// comes later.
GameObject* EventSystem::HitTest(Engine& engine, Vector2 p) const {
  GameObject* best = nullptr;
  int bestOrder = 0;
  for (UIElement* e : engine.FindObjectsOfType<UIElement>()) {
    if (!e->RaycastTarget || !e->Contains(p, engine.screenWidth(), engine.screenHeight())) continue;
    // Later in hierarchy order is drawn on top; a higher sort order wins over both.
    if (!best || e->SortOrder >= bestOrder) {
      best = e->gameObject();
      bestOrder = e->SortOrder;
    }
  }
  return best;
}

void EventSystem::Dispatch(Engine& engine, std::deque<InputEvent> events) {
  for (const InputEvent& ev : events) {
    if (ev.type == InputEventType::KeyDown || ev.type == InputEventType::KeyUp) {
      if (ev.type == InputEventType::KeyDown)
        keysHeld_.insert(ev.key);
      else
        keysHeld_.erase(ev.key);
      // Key events carry pointer id 0 and no position, so going on to the pointer code would
      // overwrite the last position of pointer 0.
      continue;
    }
    PointerState& st = pointers_[ev.pointerId];
    PointerEventData data;
    data.pointerId = ev.pointerId;
    data.position = ev.position;
    data.pressPosition = st.pressPosition;
    data.delta = ev.position - st.last;
    switch (ev.type) {
      case InputEventType::PointerDown: {
        GameObject* hit = HitTest(engine, ev.position);
        GameObject* press = nullptr;
        GameObject* drag = nullptr;
        // Each kind is tried over the whole ancestor chain before the next, so a down handler on a
        // parent is taken before a click handler on the hit object itself.
        FindHandler<IPointerDownHandler>(hit, &press);
        if (!press) FindHandler<IPointerClickHandler>(hit, &press);
        if (!press) FindHandler<IPointerUpHandler>(hit, &press);
        if (!FindHandler<IBeginDragHandler>(hit, &drag)) FindHandler<IDragHandler>(hit, &drag);
        st.press = WeakOf(press);
        st.drag = WeakOf(drag);
        st.pressed = true;
        st.dragging = false;
        st.pressPosition = ev.position;
        data.pressPosition = ev.position;
        data.delta = {};
        Send<IPointerDownHandler>(st.press, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
        break;
      }
      case InputEventType::PointerMove: {
        if (!st.pressed) break;
        // The distance is taken from the press, not the previous event, so slow movement adds up.
        // With the threshold at 5, a press at (10, 10) starts dragging at (13, 14), which is
        // exactly 5 away. Without a drag object dragging never starts, and the release can still
        // count as a click.
        if (!st.dragging && !st.drag.expired() &&
            Vector2::Distance(ev.position, st.pressPosition) >= dragThreshold) {
          st.dragging = true;
          Send<IBeginDragHandler>(st.drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data); });
        }
        // The move that starts the drag is also its first OnDrag.
        if (st.dragging) Send<IDragHandler>(st.drag, [&](IDragHandler& h) { h.OnDrag(data); });
        break;
      }
      case InputEventType::PointerUp: {
        if (!st.pressed) break;
        // Up goes to the pressed object wherever the pointer is now, and before any click or drag
        // end.
        Send<IPointerUpHandler>(st.press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
        if (!st.dragging) {
          GameObject* hit = HitTest(engine, ev.position);
          GameObject* click = nullptr;
          FindHandler<IPointerClickHandler>(hit, &click);
          auto pressed = st.press.lock();
          // A click needs press and release to resolve to the same object, though they may hit
          // different children of it. click is tested first because two nulls would compare equal.
          if (click && pressed.get() == click)
            Send<IPointerClickHandler>(st.press,
                                       [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
        } else {
          Send<IEndDragHandler>(st.drag, [&](IEndDragHandler& h) { h.OnEndDrag(data); });
        }
        st.pressed = false;
        st.dragging = false;
        st.press.reset();
        st.drag.reset();
        break;
      }
      case InputEventType::KeyDown:
      case InputEventType::KeyUp:
        break;
    }
    // Also reached by moves without a press, so the next delta is measured from the event just
    // before it.
    st.last = ev.position;
  }
}

// ---------------------------------------------------------------- UI elements

void UIElement::Reflect(FieldVisitor& v) {
  Field(v, "AnchorMin", AnchorMin);
  Field(v, "AnchorMax", AnchorMax);
  Field(v, "OffsetMin", OffsetMin);
  Field(v, "OffsetMax", OffsetMax);
  Field(v, "RaycastTarget", RaycastTarget);
  Field(v, "SortOrder", SortOrder);
  Field(v, "BackgroundColor", BackgroundColor);
}

// Anchors are fractions of the screen and offsets are pixels added to them. On a screen 800 wide,
// anchors of 0.5 with offsets -50 and 50 give x = 350 and w = 100.
void UIElement::ScreenRect(int sw, int sh, float& x, float& y, float& w, float& h) const {
  float x0 = AnchorMin.x * static_cast<float>(sw) + OffsetMin.x;
  float y0 = AnchorMin.y * static_cast<float>(sh) + OffsetMin.y;
  float x1 = AnchorMax.x * static_cast<float>(sw) + OffsetMax.x;
  float y1 = AnchorMax.y * static_cast<float>(sh) + OffsetMax.y;
  x = x0, y = y0, w = x1 - x0, h = y1 - y0;
}

// All four edges count as inside. A rectangle whose maximum lies below its minimum has a negative
// size and contains no point.
bool UIElement::Contains(Vector2 p, int sw, int sh) const {
  float x, y, w, h;
  ScreenRect(sw, sh, x, y, w, h);
  return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
}

Vector2 UIElement::Center(int sw, int sh) const {
  float x, y, w, h;
  ScreenRect(sw, sh, x, y, w, h);
  return {x + w * 0.5f, y + h * 0.5f};
}

// The interface registry (ui_registry.h) lists what is enabled, for drawing.
void UIElement::OnEnable() { UiRegistry::Of(gameObject()->engine()).Add(this); }
void UIElement::OnDisable() {
  if (auto* r = UiRegistry::Find(gameObject()->engine())) r->Remove(this);
}
void Text::OnEnable() { UiRegistry::Of(gameObject()->engine()).Add(this); }
void Text::OnDisable() {
  if (auto* r = UiRegistry::Find(gameObject()->engine())) r->Remove(this);
}

void Text::Reflect(FieldVisitor& v) {
  Field(v, "Text", text);
  Field(v, "FontSize", FontSize);
  Field(v, "TextColor", TextColor);
}

void Button::Reflect(FieldVisitor& v) {
  Field(v, "Target", Target);
  Field(v, "Method", Method);
  Field(v, "Label", Label);
  Field(v, "Interactable", Interactable);
}

void Button::OnPointerClick(const PointerEventData&) { Press(); }

// True only when the target accepted the method name. A disabled or non-interactable button
// returns false silently; a missing target or unknown handler is logged as well.
bool Button::Press() {
  if (!Interactable || !isActiveAndEnabled()) return false;
  Component* target = Target.get();
  if (!target) {
    Log::Error("Button " + gameObject()->GetName() + " has no target for " + Method);
    return false;
  }
  if (!target->InvokeHandler(Method)) {
    Log::Error("Button " + gameObject()->GetName() + ": " + target->GetType().fullName +
               " has no handler " + Method);
    return false;
  }
  return true;
}

void RegisterUiElementTypes() {
  TypeRegistry::Add<UIElement>();
  TypeRegistry::Add<Text>();
  TypeRegistry::Add<Button>();
}

}  // namespace Runtime
