/*
 * Tracks in Input whether the pointer is held down, and shows the hold panel while it is not and
 * CanShowText allows it.
 */
#include "game/controllers/move_controller.h"

namespace Brovana::Controllers {

void MoveController::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "CanShowText", CanShowText);
  Runtime::Field(v, "Input", Input);
  Runtime::Field(v, "PanelHoldToMove", PanelHoldToMove);
}

void MoveController::OnEnable() {
  CanShowText = true;
  Input = false;
  PanelHoldToMove->SetActive(true);
}

// Without this, a press still held when the object is switched off would leave Input set.
void MoveController::OnDisable() { Input = false; }

void MoveController::Update() { PanelHoldToMove->SetActive(!Input && CanShowText); }

void MoveController::OnPointerDown(const Runtime::PointerEventData&) { Input = true; }

void MoveController::OnPointerUp(const Runtime::PointerEventData&) { Input = false; }

}  // namespace Brovana::Controllers
