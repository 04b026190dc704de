#pragma once
// A configuration asset that keeps spare clones per template object handed to it. Unlike
// PoolHelper it hands clones out first in, first out, and leaves their parents alone.

#include <deque>
#include <vector>

#include "platform/core/config_asset.h"
#include "platform/core/game_object.h"

namespace Zentrik::Helpers {

class Pool : public Runtime::ConfigAsset {
  RUNTIME_TYPE(Pool, "Zentrik.Helpers.Pool")
 public:
  // Files `count` switched-off clones under the template (under `parent` when given),
  // replacing the template's earlier list, whose objects are forgotten, not destroyed.
  // std::invalid_argument for a missing template or a negative count.
  void Instantiate(Runtime::GameObject* templateObject, int count,
                   Runtime::Transform* parent = nullptr);
  // The oldest spare clone, switched on; a fresh clone (as active as the template, not tracked)
  // when none is left. std::out_of_range for a template that was never filed.
  Runtime::GameObject* Create(Runtime::GameObject* templateObject);
  template <class T>
  T* Create(Runtime::GameObject* templateObject) {
    return Create(templateObject)->GetComponent<T>();
  }
  // Switches `go` off and appends it to the template's list; its parent stays.
  // std::out_of_range for a template that was never filed.
  void Return(Runtime::GameObject* templateObject, Runtime::GameObject* go);
  // Forgets every list; the objects are neither destroyed nor switched on.
  void Clear() { items_.clear(); }

 private:
  struct Entry {
    Runtime::Ref<Runtime::GameObject> templateObject;
    std::deque<Runtime::Ref<Runtime::GameObject>> spares;
  };
  Entry* Find(const Runtime::GameObject* templateObject);
  Entry& Filed(const Runtime::GameObject* templateObject, const char* operation);

  std::vector<Entry> items_;
};

}  // namespace Zentrik::Helpers
