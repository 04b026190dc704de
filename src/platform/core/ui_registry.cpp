/*
 * Keeps the enabled interface elements and texts in drawing-walk order, sorted lazily. Changes to
 * either list only raise a shared dirty flag; the next read through either accessor runs one sort
 * that covers both lists and lowers it. The registry itself lives as a system of the engine, made
 * on first request.
 */
#include "platform/core/ui_registry.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace Runtime {

UiRegistry& UiRegistry::Of(Engine& engine) {
  if (auto* r = engine.GetSystem<UiRegistry>()) return *r;
  auto made = std::make_shared<UiRegistry>();
  // Taken before the move below, which leaves `made` empty.
  UiRegistry& ref = *made;
  engine.AddSystem(std::move(made));
  return ref;
}

UiRegistry* UiRegistry::Find(const Engine& engine) { return engine.GetSystem<UiRegistry>(); }

const std::vector<UIElement*>& UiRegistry::elements(const Engine& engine) {
  if (dirty_) Order(engine);
  return elements_;
}

const std::vector<Text*>& UiRegistry::texts(const Engine& engine) {
  if (dirty_) Order(engine);
  return texts_;
}

void UiRegistry::Order(const Engine& engine) {
  dirty_ = false;
  // Each object's place: its root's index, then the sibling index at every level down.
  std::unordered_map<const GameObject*, int> rootIndex;
  int i = 0;
  for (GameObject* root : engine.RootObjects()) rootIndex[root] = i++;
  // Gives a key such as {2, 1, 0}: first child of the second child of the third root. A root
  // absent from the list gets an index past all the others and sorts last.
  auto pathOf = [&](const Component* c) {
    std::vector<int> path;
    const Transform* t = c->transform();
    for (; t->parent(); t = t->parent()) path.push_back(t->GetSiblingIndex());
    auto it = rootIndex.find(t->gameObject());
    path.push_back(it == rootIndex.end() ? static_cast<int>(rootIndex.size()) : it->second);
    std::reverse(path.begin(), path.end());
    return path;
  };
  auto sortByPlace = [&](auto& list) {
    using T = std::remove_pointer_t<typename std::decay_t<decltype(list)>::value_type>;
    std::vector<std::pair<std::vector<int>, T*>> keyed;
    for (T* c : list) keyed.push_back({pathOf(c), c});
    // Keys compare number by number and a prefix comes first, so a parent precedes its
    // descendants. Components on one object have equal keys and keep their relative order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < keyed.size(); ++k) list[k] = keyed[k].second;
  };
  sortByPlace(elements_);
  sortByPlace(texts_);
}

}  // namespace Runtime
