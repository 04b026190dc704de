#pragma once
// A lazily created, process-wide plain object of class T.
#include <memory>
#include <mutex>

namespace Zentrik::Common {

template <class T>
class Singleton {
 public:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // Created on first use with T's parameterless constructor. The lock makes concurrent first uses
  // agree on one instance; an exception from the constructor reaches the caller and a later call
  // tries again.
  static T& Instance() {
    std::lock_guard guard(Lock());
    if (!InstanceSlot()) InstanceSlot() = std::make_unique<T>();
    return *InstanceSlot();
  }

 protected:
  ~Singleton() = default;

 private:
  static std::unique_ptr<T>& InstanceSlot() {
    static std::unique_ptr<T> instance;
    return instance;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
};

}  // namespace Zentrik::Common
