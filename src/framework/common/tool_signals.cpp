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

namespace {
constexpr std::size_t kInitialSlots = 16;
}

void ToolSignals::SignalMap::Reset() {
  slots_.clear();
  slots_.resize(kInitialSlots);
  mask_ = kInitialSlots - 1;
  count_ = 0;
}

void ToolSignals::SignalMap::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.clear();
  slots_.resize(old.size() * 2);
  mask_ = slots_.size() - 1;
  for (Slot& s : old) {
    if (!s.list) continue;
    std::size_t i = FastDict{}(s.key) & mask_;
    while (slots_[i].list) i = (i + 1) & mask_;
    slots_[i] = std::move(s);
  }
}

ToolSignals::ReceiverList& ToolSignals::SignalMap::GetOrAdd(int key) {
  if (ReceiverList* found = Find(key)) return *found;
  if ((count_ + 1) * 2 > slots_.size()) Grow();  // load stays at most one half
  std::size_t i = FastDict{}(key)&mask_;
  while (slots_[i].list) i = (i + 1) & mask_;
  slots_[i].key = key;
  slots_[i].list = std::make_unique<ReceiverList>();
  ++count_;
  return *slots_[i].list;
}

std::vector<std::unique_ptr<ToolSignals::ReceiverList>> ToolSignals::SignalMap::TakeAll() {
  std::vector<std::unique_ptr<ReceiverList>> out;
  for (Slot& s : slots_)
    if (s.list) out.push_back(std::move(s.list));
  Reset();
  return out;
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

void ToolSignals::Dispose() {
  auto lists = signals_.TakeAll();
  if (sending_ == 0) return;
  for (auto& l : lists) {
    l->clear();  // a running send stops at once
    retired_.push_back(std::move(l));
  }
}

std::string ToolSignals::ReceiverTypeName(const IRecieve* r) {
  if (!r) return {};
  if (const auto* obj = dynamic_cast<const Runtime::Object*>(r)) return obj->GetType().fullName;
  return DottedTypeName(typeid(*r));
}

}  // namespace Zentrik::Common
