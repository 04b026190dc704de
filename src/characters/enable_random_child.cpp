/*
 * Switches all direct children off before turning one on, so that the pick of an earlier enable
 * does not stay visible beside the new one.
 */
#include "characters/enable_random_child.h"

#include "framework/common/tools_util.h"
#include "platform/core/random.h"

namespace Brovana {

void EnableRandomChild::OnEnable() {
  const auto children = Zentrik::Common::Tools::GetChildren(transform());
  for (Runtime::Transform* child : children) child->gameObject()->SetActive(false);
  // Without children there is no valid index to pick.
  if (children.empty()) return;
  const int index = Runtime::Random::Range(0, static_cast<int>(children.size()));
  children[static_cast<std::size_t>(index)]->gameObject()->SetActive(true);
}

}  // namespace Brovana
