#pragma once
// The on-screen line that tells the player their progress was not saved. Empty and see-through
// while saves go through.

#include "platform/core/game_object.h"

namespace Brovana::Controllers {

class SaveNotice : public Runtime::Component {
  RUNTIME_TYPE(SaveNotice, "Brovana.Controllers.SaveNotice")
 public:
  Runtime::Color PanelColor{0.55f, 0.08f, 0.08f, 0.85f};

  void Reflect(Runtime::FieldVisitor& v) override;
  void Start() override;
  void Update() override;

 private:
  void Show();
  std::string shown_ = "-";
};

}  // namespace Brovana::Controllers
