#pragma once
// The typed signal bus. A sender hands a value to Send<T>; every receiver registered for T gets it
// at once, in registration order. Receivers are not owned: they take themselves off when disabled.
//
// A class receives signals of type T by deriving from IReceive<T> (once per type). Each IReceive<T>
// base records (type key, its own IRecieve sub-object) in the object's ReceivedSignalTypes on
// construction, which is how Add(obj) finds exactly the implemented types.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/common/zentrik_logger.h"

namespace Zentrik::Common {

class IRecieve;

// The signal types an object handles; a virtual base shared by all IReceive<T> of one object.
class ReceivedSignalTypes {
 public:
  struct Entry {
    int key;
    IRecieve* receiver;  // the IReceive<T> sub-object for that key
  };
  const std::vector<Entry>& ReceivedSignals() const { return received_; }

 protected:
  ReceivedSignalTypes() = default;
  // A copy is a different object: its IReceive<T> bases list themselves again.
  ReceivedSignalTypes(const ReceivedSignalTypes&) {}
  ReceivedSignalTypes& operator=(const ReceivedSignalTypes&) { return *this; }
  virtual ~ReceivedSignalTypes() = default;

 private:
  template <class>
  friend class IReceive;
  std::vector<Entry> received_;
};

// Marker for anything that can sit in a receiver list.
class IRecieve {
 public:
  virtual ~IRecieve() = default;
};

namespace Detail {
int NextSignalKey();
}

template <class T>
class IReceive;

class ToolSignals {
 public:
  // Key comparer of the signal map: ints compare as ints and hash to themselves.
  struct FastDict {
    std::size_t operator()(int key) const noexcept {
      return static_cast<std::size_t>(static_cast<unsigned>(key));
    }
    bool operator()(int a, int b) const noexcept { return a == b; }
  };

  // One registration: the receiver, and when it was added (from the bus's counter, so
  // ascending along a list: a send tells its own receivers from newcomers by it, and finds its
  // place again after removals).
  struct ReceiverEntry {
    IRecieve* receiver;
    std::uint64_t added;
  };
  using ReceiverList = std::vector<ReceiverEntry>;

  // Map from signal key to its receiver list. Keys are the small dense ints handed out by KeyOf,
  // so FastDict's hash is used directly as the slot: a look-up is a bounds check and an address.
  // Growing the table moves the lists, so a running send finds its list again after each call.
  class SignalMap {
   public:
    ReceiverList* Find(int key) noexcept {
      Slot* slot = FindSlot(key);
      return slot ? &slot->list : nullptr;
    }
    const ReceiverList* Find(int key) const noexcept {
      return const_cast<SignalMap*>(this)->Find(key);
    }
    std::size_t size() const { return count_; }
    template <class F>
    void ForEach(F&& f) const {
      for (std::size_t k = 0; k < slots_.size(); ++k)
        if (slots_[k].made) f(static_cast<int>(k), slots_[k].list);
    }
    void Clear() {
      slots_.clear();
      count_ = 0;
    }

   private:
    friend class ToolSignals;
    // A cache line each: the size is a power of two, so finding a slot is a shift.
    struct alignas(64) Slot {
      ReceiverList list;
      bool made = false;  // an emptied list stays made
    };
    Slot* FindSlot(int key) noexcept {
      const std::size_t slot = FastDict{}(key);
      return slot < slots_.size() && slots_[slot].made ? &slots_[slot] : nullptr;
    }
    Slot& GetOrAdd(int key);
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
  };

  ToolSignals();
  ToolSignals(const ToolSignals&) = delete;
  ToolSignals& operator=(const ToolSignals&) = delete;

  // The key of signal type T: distinct per type, stable for the process.
  template <class T>
  static int KeyOf() {
    static const int key = Detail::NextSignalKey();
    return key;
  }

  const SignalMap& signals() const { return signals_; }

  // Appends `recieve` to the list of `typeKey`, duplicates allowed. std::invalid_argument when
  // `recieve` is not the IReceive<T> part of an object for that key (it could not be called).
  void Add(IRecieve* recieve, int typeKey);
  // Removes the first occurrence, if any.
  void Remove(IRecieve* recieve, int typeKey);

  // Registers `obj` under every T for which it derives from IReceive<T>, in declaration order.
  template <class O>
  void Add(O* obj) {
    if (const ReceivedSignalTypes* r = AsReceiver(obj))
      for (const auto& e : r->ReceivedSignals()) AddUnchecked(e.receiver, e.key);
  }
  template <class O>
  void Remove(O* obj) {
    if (const ReceivedSignalTypes* r = AsReceiver(obj))
      for (const auto& e : r->ReceivedSignals()) Remove(e.receiver, e.key);
  }

  // Delivers to the receivers registered when the send begins and still registered when their
  // turn comes: ones added meanwhile wait for the next send (even after a Dispose), ones removed
  // meanwhile are not called. Allocation free; a receiver may grow the map or send again.
  template <class T>
  void Send(const T& signal = T{}) {
    using Signal = std::remove_cvref_t<T>;
    const int key = KeyOf<Signal>();
    const std::size_t at = FastDict{}(key);
    if (at >= signals_.slots_.size()) return;
    // Until a receiver changes the bus, the list stays as it was: walk it in place. Everything
    // there now was added before this send began. (A slot never made has no receivers.)
    const ReceiverList& list = signals_.slots_[at].list;
    const std::uint64_t end = nextAdded_;
    const std::uint64_t changes = changes_;
    for (const ReceiverEntry *e = list.data(), *stop = e + list.size(); e != stop; ++e) {
      const std::uint64_t last = e->added;
      static_cast<IReceive<Signal>*>(e->receiver)->HandleSignal(signal);
      if (changes_ != changes) return SendAfterChange(signal, last, end);
    }
  }

  template <class T>
  void PrintReceivers() {
    logger_.LogDebug("print receivers START");
    const ReceiverList* list = signals_.Find(KeyOf<std::remove_cvref_t<T>>());
    if (!list) return;
    const std::size_t n = list->size();
    for (std::size_t i = 0; i < n && i < list->size(); ++i)
      logger_.LogDebug(ReceiverTypeName((*list)[i].receiver));
    logger_.LogDebug("print receivers END");
  }

  // Drops every list of every type.
  void Dispose();

 private:
  template <class O>
  static const ReceivedSignalTypes* AsReceiver(O* obj) {
    if (!obj) return nullptr;
    if constexpr (std::is_convertible_v<O*, const ReceivedSignalTypes*>) {
      return obj;
    } else if constexpr (std::is_polymorphic_v<O>) {
      return dynamic_cast<const ReceivedSignalTypes*>(obj);
    } else {
      return nullptr;
    }
  }
  void AddUnchecked(IRecieve* recieve, int typeKey);
  // The rest of a send after a receiver changed a list or the map (which may have moved ours):
  // each next receiver is found again by when the last called one was added.
  template <class Signal>
  [[gnu::noinline]] void SendAfterChange(const Signal& signal, std::uint64_t last,
                                         std::uint64_t end) {
    for (;;) {
      const ReceiverList* list = signals_.Find(KeyOf<Signal>());
      if (!list) return;
      auto next = std::upper_bound(
          list->begin(), list->end(), last,
          [](std::uint64_t stamp, const ReceiverEntry& e) { return stamp < e.added; });
      if (next == list->end() || next->added >= end) return;
      last = next->added;
      static_cast<IReceive<Signal>*>(next->receiver)->HandleSignal(signal);
    }
  }
  static std::string ReceiverTypeName(const IRecieve* r);

  SignalMap signals_;
  std::uint64_t nextAdded_ = 1;  // never reset, so that a send outlives a Dispose
  std::uint64_t changes_ = 0;    // any add, remove or dispose: a running send must look again
  ZentrikLogger logger_{"ToolSignals", true};
};

// Receiver of signals of type T.
template <class T>
class IReceive : public IRecieve, public virtual ReceivedSignalTypes {
 public:
  virtual void HandleSignal(const T& signal) = 0;

 protected:
  IReceive() { Enlist(); }
  IReceive(const IReceive&) : IRecieve(), ReceivedSignalTypes() { Enlist(); }
  IReceive& operator=(const IReceive&) { return *this; }

 private:
  void Enlist() {
    ReceivedSignalTypes::received_.push_back(
        {ToolSignals::KeyOf<T>(), static_cast<IRecieve*>(this)});
  }
};

}  // namespace Zentrik::Common
