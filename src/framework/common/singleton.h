#pragma once
// A lazily created, process-wide plain object of class T.
#include <atomic>
#include <memory>
#include <mutex>

namespace Zentrik::Common {

template <class T>
class Singleton {
 public:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // Created on first use with T's parameterless constructor. Check-and-create happens under the
  // class-wide lock, so concurrent first uses agree on one instance; an exception from the
  // constructor reaches the caller and a later call tries again. Once made, the instance is read
  // without locking (the service box is looked up on hot paths).
  static T& Instance() {
    if (T* made = Published().load(std::memory_order_acquire)) return *made;
    std::lock_guard guard(Lock());
    if (!Owner()) {
      Owner() = std::make_unique<T>();
      Published().store(Owner().get(), std::memory_order_release);
    }
    return *Owner();
  }

 protected:
  ~Singleton() = default;

 private:
  static std::unique_ptr<T>& Owner() {
    static std::unique_ptr<T> instance;
    return instance;
  }
  static std::atomic<T*>& Published() {
    static std::atomic<T*> published{nullptr};
    return published;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
};

}  // namespace Zentrik::Common
