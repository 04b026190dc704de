#include "framework/common/tool_signals.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "framework/common/type_names.h"
#include "platform/core/object.h"

namespace Zentrik::Common {

namespace Detail {
int NextSignalKey() {
  static std::atomic<int> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace Detail

ToolSignals::ReceiverList& ToolSignals::SignalMap::GetOrAdd(int key) {
  if (ReceiverList* found = Find(key)) return *found;
  if (key <= 0) throw std::invalid_argument("ToolSignals: signal keys come from KeyOf");
  const std::size_t slot = FastDict{}(key);
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  slots_[slot].made = true;
  ++count_;
  return slots_[slot].list;
}

ToolSignals::ToolSignals() = default;

void ToolSignals::Add(IRecieve* recieve, int typeKey) {
  const auto* types = dynamic_cast<const ReceivedSignalTypes*>(recieve);
  bool handles = types && std::any_of(types->ReceivedSignals().begin(),
                                      types->ReceivedSignals().end(), [&](const auto& e) {
                                        return e.key == typeKey && e.receiver == recieve;
                                      });
  if (!handles)
    throw std::invalid_argument("ToolSignals.Add: the receiver does not handle that signal type");
  AddUnchecked(recieve, typeKey);
}

void ToolSignals::Remove(IRecieve* recieve, int typeKey) {
  ReceiverList* list = signals_.Find(typeKey);
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), recieve);
  if (it != list->end()) list->erase(it);
}

void ToolSignals::Dispose() { signals_.Clear(); }

std::string ToolSignals::ReceiverTypeName(const IRecieve* r) {
  if (!r) return {};
  if (const auto* obj = dynamic_cast<const Runtime::Object*>(r)) return obj->GetType().fullName;
  return DottedTypeName(typeid(*r));
}

}  // namespace Zentrik::Common
