#pragma once
// A weapon item for games with weapons (library stock; this game defines none).

#include <cstdint>
#include <string>

#include "framework/data/data_weapon_positions.h"
#include "platform/core/config_asset.h"
#include "platform/core/game_object.h"

namespace Zentrik::Data::Items {

class ItemWeapon : public Runtime::ConfigAsset {
  RUNTIME_TYPE(ItemWeapon, "Zentrik.Data.Items.ItemWeapon")
 public:
  std::string Name;
  // The runtime has no sprite or animation-controller objects; these name the authored assets.
  std::string Icon;
  std::int32_t AvailableFromLevel = 0;
  std::int32_t Priority = 0;
  Runtime::Ref<Runtime::GameObject> ModelTemplate;
  Runtime::Ref<DataWeaponPositions> WeaponPositions;
  std::string AnimationController;
  std::string ImpactSprite;
  float BulletSpeed = 40;
  float Attack = 0;
  float Speed = 0;
  float Range = 0;

  void Reflect(Runtime::FieldVisitor& v) override;

  bool IsAvailable(int lastOpenedLevel) const { return lastOpenedLevel >= AvailableFromLevel; }
};

}  // namespace Zentrik::Data::Items
