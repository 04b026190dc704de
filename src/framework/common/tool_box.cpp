/*
 * Does the untemplated work of the service box: removing an entry, emptying the box and reporting
 * trouble to the log. Insert calls RefuseDuplicate once the key is found taken, so the first
 * object stays registered and the newcomer is dropped.
 */
#include "framework/common/tool_box.h"

#include "framework/common/type_names.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"

namespace Zentrik::Common {

void ToolBox::RefuseDuplicate(const std::string& typeArgument, std::type_index key) {
  Runtime::Log::Info("Toolbox ADD PROBLEM " + typeArgument);
  // Built for its message alone; it is logged and not thrown, so Add returns normally.
  const std::invalid_argument failure("An item with the same key has already been added. Key: " +
                                      DottedTypeName(key));
  Runtime::Log::Warning(Runtime::Log::Describe(failure));
}

bool ToolBox::RemoveKey(std::type_index key) {
  try {
    // Take the entry out first: releasing an owned object may reach the box again.
    auto node = box_.extract(key);
    return !node.empty();
  } catch (const std::exception& e) {
    Runtime::Log::Warning(Runtime::Log::Describe(e));
    return false;
  }
}

void ToolBox::Clear() {
  // Moved out before the entries are released, so a destructor that reaches the box finds it
  // empty, not half cleared.
  BoxMap old = std::move(Instance().box_);
  Instance().box_.clear();
  old.clear();
  Runtime::Log::Info("Toolbox Clear");
}

void ToolBox::LogNotFound(const std::string& fullName) {
  Runtime::Log::Error("ToolBox : not found " + fullName);
}

void ToolBox::ClearPreferences() {
  Runtime::Preferences::DeleteAll();
  Runtime::Preferences::Save();
  Runtime::Log::Info("Perform operation");
}

}  // namespace Zentrik::Common
