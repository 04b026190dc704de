/*
 * Registers five stock component and asset types in a single call, which must run before data
 * naming one of them is loaded.
 */
#include "framework/stock_types.h"

#include "framework/data/item_weapon.h"
#include "framework/helpers/gizmo_sphere.h"
#include "framework/helpers/pool.h"
#include "framework/helpers/simple_fx.h"

namespace Zentrik {

void RegisterStockTypes() {
  Runtime::TypeRegistry::Add<Helpers::GizmoSphere>();
  Runtime::TypeRegistry::Add<Helpers::Pool>();
  Runtime::TypeRegistry::Add<ZentrikCore::Components::SimpleFX>();
  Runtime::TypeRegistry::Add<Data::DataWeaponPositions>();
  Runtime::TypeRegistry::Add<Data::Items::ItemWeapon>();
}

}  // namespace Zentrik
