/*
 * Lends out clones of template objects, keeping one entry per template with its idle clones in a
 * deque. Instantiate has to file a template first, because Create and Return both reach their
 * entry through Filed, which throws for an unknown one. Create takes from the front and Return
 * appends at the back, so the clone that has been idle longest leaves first.
 */
#include "framework/helpers/pool.h"

#include <stdexcept>
#include <string>

#include "platform/core/engine.h"

namespace Zentrik::Helpers {

using Runtime::GameObject;

// Compares identity, not name, so two templates with the same name keep separate entries.
Pool::Entry* Pool::Find(const GameObject* templateObject) {
  for (Entry& e : items_)
    if (e.templateObject.get() == templateObject) return &e;
  return nullptr;
}

Pool::Entry& Pool::Filed(const GameObject* templateObject, const char* operation) {
  if (!Runtime::IsAlive(templateObject))
    throw std::invalid_argument(std::string("Pool.") + operation + ": no template");
  Entry* entry = Find(templateObject);
  if (!entry)
    throw std::out_of_range(std::string("Pool.") + operation + ": the template " +
                            templateObject->GetName() + " was never filed");
  return *entry;
}

void Pool::Instantiate(GameObject* templateObject, int count, Runtime::Transform* parent) {
  if (!Runtime::IsAlive(templateObject))
    throw std::invalid_argument("Pool.Instantiate: no template");
  if (count < 0) throw std::invalid_argument("Pool.Instantiate: count must not be negative");
  Entry* entry = Find(templateObject);
  // A count of 0 still files the template, so a later Create clones on demand instead of throwing.
  if (!entry) entry = &items_.emplace_back(Entry{templateObject, {}});
  entry->spares.clear();
  Runtime::Engine& engine = templateObject->engine();
  for (int i = 0; i < count; ++i) {
    GameObject* clone = engine.Instantiate(templateObject);
    clone->SetActive(false);
    if (parent) clone->transform()->SetParent(parent);
    entry->spares.emplace_back(clone);
  }
}

GameObject* Pool::Create(GameObject* templateObject) {
  Entry& entry = Filed(templateObject, "Create");
  while (!entry.spares.empty()) {
    GameObject* go = entry.spares.front().get();
    entry.spares.pop_front();
    if (!go) continue;  // destroyed meanwhile
    go->SetActive(true);
    return go;
  }
  // The new clone joins the spares only if the caller hands it to Return.
  return templateObject->engine().Instantiate(templateObject);
}

void Pool::Return(GameObject* templateObject, GameObject* go) {
  Entry& entry = Filed(templateObject, "Return");
  if (!Runtime::IsAlive(go)) throw std::invalid_argument("Pool.Return: no object");
  go->SetActive(false);
  entry.spares.emplace_back(go);
}

}  // namespace Zentrik::Helpers
