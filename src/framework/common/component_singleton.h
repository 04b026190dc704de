#pragma once
// A component that exists once per process and survives scene loads: found among the loaded
// scenes' active components, or created on an object of its own on first use.
//
// Once any instance is disabled, or the application quits, the class answers none for the rest of
// the process (applicationIsQuitting is never reset).
#include <mutex>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace Zentrik::Common {

template <class T>
class ComponentSingleton : public Runtime::Component {
 public:
  // Read by isQuittingOrChangingScene; nothing sets it.
  static inline bool changingScene = false;
  static inline bool applicationIsQuitting = false;

  static T* Instance() {
    if (applicationIsQuitting) {
      Runtime::Log::Warning("[Singleton] Instance '" + Runtime::FullTypeName<T>() +
                            "' already destroyed on application quit. Won't create again - "
                            "returning null.");
      return nullptr;
    }
    std::lock_guard guard(lock_);
    if (!instance_) {
      Runtime::Engine& engine = Runtime::Engine::Current();
      auto found = engine.FindObjectsOfType<T>();
      instance_ = found.empty() ? nullptr : found.front();
      if (found.size() > 1) {
        Runtime::Log::Error(
            "[Singleton] Something went really wrong  - there should never be more than 1 "
            "singleton! Reopening the scene might fix it.");
        return instance_.get();
      }
      if (!instance_) {
        Runtime::GameObject* go = engine.CreateGameObject("GameObject");
        instance_ = go->AddComponent<T>();
        go->SetName(Runtime::ShortTypeName<T>());
        engine.DontDestroyOnLoad(go);
      }
    }
    return instance_.get();
  }

  static bool isQuittingOrChangingScene() { return applicationIsQuitting || changingScene; }

  void OnDisable() override { applicationIsQuitting = true; }

 protected:
  ComponentSingleton() = default;

  // Adopts this component as the instance if there is none yet; subclasses call it on creation.
  void Initialize() {
    if (instance_) return;
    instance_ = static_cast<T*>(this);
    gameObject()->engine().DontDestroyOnLoad(gameObject());
  }

 private:
  void OnApplicationQuit() override { applicationIsQuitting = true; }

  static inline Runtime::Ref<T> instance_;
  static inline std::recursive_mutex lock_;
};

}  // namespace Zentrik::Common
