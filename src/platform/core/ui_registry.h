#pragma once
// The interface elements and texts that are enabled on active objects, kept by their
// OnEnable/OnDisable, so drawing the interface walks short lists instead of the scene. The lists
// are in hierarchy order (roots in creation order, then children in order); the order is worked
// out again only when the set changes.

#include <cstdint>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/ui_elements.h"

namespace Runtime {

class UiRegistry : public ISystem {
 public:
  static UiRegistry& Of(Engine& engine);
  static UiRegistry* Find(const Engine& engine);

  void Add(UIElement* e) { Add(elements_, e); }
  void Remove(UIElement* e) { Remove(elements_, e); }
  void Add(Text* t) { Add(texts_, t); }
  void Remove(Text* t) { Remove(texts_, t); }

  const std::vector<UIElement*>& elements(const Engine& engine);
  const std::vector<Text*>& texts(const Engine& engine);

 private:
  template <class T>
  void Add(std::vector<T*>& list, T* c) {
    for (T* e : list)
      if (e == c) return;
    list.push_back(c);
    dirty_ = true;
  }
  template <class T>
  void Remove(std::vector<T*>& list, T* c) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == c) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        dirty_ = true;
        return;
      }
  }
  void Order(const Engine& engine);

  std::vector<UIElement*> elements_;
  std::vector<Text*> texts_;
  bool dirty_ = false;
};

}  // namespace Runtime
