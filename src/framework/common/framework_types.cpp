/*
 * Puts the framework's component and asset types into the type registry with one explicit Add
 * each, so a new type needs its own line here before data files that name it are loaded.
 */
#include "framework/common/framework_types.h"

#include "framework/common/scene_starter.h"
#include "framework/common/signal_receiver.h"
#include "framework/helpers/entity_life_time.h"
#include "framework/helpers/timer_helper.h"
#include "platform/core/object.h"

namespace Zentrik {

void RegisterFrameworkTypes() {
  using Runtime::TypeRegistry;
  TypeRegistry::Add<Common::SceneStarter>();
  TypeRegistry::Add<Common::ConfigBundle>();
  TypeRegistry::Add<Controllers::SignalReceiver>();
  TypeRegistry::Add<Behaviour::Entity>();
  TypeRegistry::Add<Behaviour::Behaviour>();
  TypeRegistry::Add<Helpers::TimerHelper>();
  TypeRegistry::Add<Behaviour::EntityLifeTime>();
}

}  // namespace Zentrik
