#pragma once
// Hooks that the scene start-up honours on the configuration assets and registered objects.

namespace Zentrik::Common {

// Called on each configuration clone right after it is made, before it is registered.
class INeedInitialization {
 public:
  virtual ~INeedInitialization() = default;
  virtual void Initialize() = 0;
};

// Called on each registered object when the scene ends, before the box is emptied.
class INeedDestroy {
 public:
  virtual ~INeedDestroy() = default;
  virtual void Teardown() = 0;
};

}  // namespace Zentrik::Common
