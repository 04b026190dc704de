/*
 * Keeps the table behind the signal bus: it hands out type keys, creates slots, and adds and
 * removes receivers. A key is used directly as an index into the slots. Changes to the lists raise
 * changes_, which tells a running Send that its list may have moved and that it must continue
 * through SendAfterChange.
 */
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
  // Relaxed order is enough, since the number only has to be unique and publishes no other data.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace Detail

ToolSignals::SignalMap::Slot& ToolSignals::SignalMap::GetOrAdd(int key) {
  if (Slot* found = FindSlot(key)) return *found;
  if (key <= 0) throw std::invalid_argument("ToolSignals: signal keys come from KeyOf");
  const std::size_t slot = FastDict{}(key);
  // With an empty table, key 5 grows it to six slots, and only slot 5 becomes made.
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  slots_[slot].made = true;
  ++count_;
  return slots_[slot];
}

ToolSignals::ToolSignals() = default;

void ToolSignals::Add(IRecieve* recieve, int typeKey) {
  const auto* types = dynamic_cast<const ReceivedSignalTypes*>(recieve);
  bool handles = types && std::any_of(types->ReceivedSignals().begin(),
                                      types->ReceivedSignals().end(), [&](const auto& e) {
                                        // Both must match, because Send casts the pointer to the
                                        // IReceive type of that key.
                                        return e.key == typeKey && e.receiver == recieve;
                                      });
  if (!handles)
    throw std::invalid_argument("ToolSignals.Add: the receiver does not handle that signal type");
  AddUnchecked(recieve, typeKey);
}

void ToolSignals::AddUnchecked(IRecieve* recieve, int typeKey) {
  SignalMap::Slot& slot = signals_.GetOrAdd(typeKey);
  ++changes_;
  // Appending keeps the stamps ascending, which the binary search in SendAfterChange relies on.
  slot.list.push_back({recieve, nextAdded_++});
}

void ToolSignals::Remove(IRecieve* recieve, int typeKey) {
  SignalMap::Slot* slot = signals_.FindSlot(typeKey);
  if (!slot) return;
  auto it = std::find_if(slot->list.begin(), slot->list.end(),
                         [recieve](const ReceiverEntry& e) { return e.receiver == recieve; });
  if (it == slot->list.end()) return;
  // Counted only when an entry really goes, so a removal without a match leaves a running Send on
  // its fast path.
  ++changes_;
  slot->list.erase(it);
}

void ToolSignals::Dispose() {
  ++changes_;
  signals_.Clear();
}

std::string ToolSignals::ReceiverTypeName(const IRecieve* r) {
  if (!r) return {};
  if (const auto* obj = dynamic_cast<const Runtime::Object*>(r)) return obj->GetType().fullName;
  return DottedTypeName(typeid(*r));
}

}  // namespace Zentrik::Common
