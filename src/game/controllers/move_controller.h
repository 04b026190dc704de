#pragma once
// The hold-to-move prompt: hidden while the screen element it sits on is pressed, shown again
// when the press ends.

#include "platform/core/game_object.h"
#include "platform/core/input.h"

namespace Brovana::Controllers {

class MoveController : public Runtime::Component,
                       public Runtime::IPointerDownHandler,
                       public Runtime::IPointerUpHandler {
  RUNTIME_TYPE(MoveController, "Brovana.Controllers.MoveController")
 public:
  // Whether the prompt may show while no press is in progress.
  bool CanShowText = false;
  // A press on this element is in progress.
  bool Input = false;
  Runtime::Ref<Runtime::GameObject> PanelHoldToMove;

  void Reflect(Runtime::FieldVisitor& v) override;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnPointerDown(const Runtime::PointerEventData& e) override;
  void OnPointerUp(const Runtime::PointerEventData& e) override;
};

}  // namespace Brovana::Controllers
