/*
 * Presents the fields of the weapon item and of its hold positions to a visitor, each under a text
 * name.
 */
#include "framework/data/item_weapon.h"

namespace Zentrik::Data {

void DataWeaponPositions::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Idle", Idle);
  Runtime::Field(v, "Moving", Moving);
  Runtime::Field(v, "Shooting", Shooting);
  Runtime::Field(v, "ShootingProne", ShootingProne);
  Runtime::Field(v, "ShootingStanding", ShootingStanding);
  Runtime::Field(v, "Death", Death);
}

namespace Items {

// A new member reaches visitors only once it has a line here. The text is separate from the C++
// identifier, so renaming a member alone leaves its visited name unchanged.
void ItemWeapon::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Name", Name);
  Runtime::Field(v, "Icon", Icon);
  Runtime::Field(v, "AvailableFromLevel", AvailableFromLevel);
  Runtime::Field(v, "Priority", Priority);
  Runtime::Field(v, "ModelTemplate", ModelTemplate);
  Runtime::Field(v, "WeaponPositions", WeaponPositions);
  Runtime::Field(v, "AnimationController", AnimationController);
  Runtime::Field(v, "ImpactSprite", ImpactSprite);
  Runtime::Field(v, "BulletSpeed", BulletSpeed);
  Runtime::Field(v, "Attack", Attack);
  Runtime::Field(v, "Speed", Speed);
  Runtime::Field(v, "Range", Range);
}

}  // namespace Items
}  // namespace Zentrik::Data
