/*
 * Polls the save status at start and on each update, and writes the line to its own object's text
 * and panel.
 */
#include "game/controllers/save_notice.h"

#include "game/data/save_status.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Controllers {

void SaveNotice::Reflect(Runtime::FieldVisitor& v) { Runtime::Field(v, "PanelColor", PanelColor); }

void SaveNotice::Start() { Show(); }

void SaveNotice::Update() { Show(); }

void SaveNotice::Show() {
  std::string notice = Data::SaveStatus::Notice();
  // The initial "-" matches no notice, so the first call writes even an empty one.
  if (notice == shown_) return;
  shown_ = notice;
  if (auto* text = gameObject()->GetComponent<Runtime::Text>()) text->text = notice;
  if (auto* panel = gameObject()->GetComponent<Runtime::UIElement>())
    panel->BackgroundColor = notice.empty() ? Runtime::Color{0, 0, 0, 0} : PanelColor;
}

}  // namespace Brovana::Controllers
