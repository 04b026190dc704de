#pragma once
// The bottom band in a window taller than wide. There the room is framed by the window's width
// and leaves height to spare below it, while the band's width is the window's: a long line of
// text that fits a landscape band on one line needs two there. In a tall window this raises
// the band's upper banners (with everything on them) and lets the lowest line grow upward into
// the room they leave, so a long save-failure notice wraps to two readable lines instead of
// shrinking to one tiny one; banners kept off the sides in landscape may widen to the screen's
// edges. CameraFraming::TallBottomInset keeps the room clear of the taller band. Wide windows
// keep the authored places.

#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Presentation {

class TallLayout : public Runtime::Component {
  RUNTIME_TYPE(TallLayout, "Brovana.Presentation.TallLayout")
 public:
  // Moved up by Raise design pixels, with every element under them.
  std::vector<Runtime::Ref<Runtime::GameObject>> Raised;
  float Raise = 26;
  // Their top edge moved up by Grow design pixels.
  std::vector<Runtime::Ref<Runtime::UIElement>> Grown;
  float Grow = 26;
  // Widened by Widen design pixels on each side, with every element under them: an edge
  // anchored in the screen's left half moves left, one in its right half moves right.
  std::vector<Runtime::Ref<Runtime::GameObject>> Widened;
  float Widen = 0;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Start() override { Apply(); }
  void LateUpdate() override { Apply(); }
  // Places the elements for the window's shape (only when it turned from wide to tall or back).
  void Apply();

 private:
  struct Placed {
    Runtime::Ref<Runtime::UIElement> element;
    Runtime::Vector2 min, max;  // authored offsets
    bool raised = false, grown = false, widened = false;
  };
  Placed& PlacedFor(Runtime::UIElement* e);
  std::vector<Placed> placed_;
  bool collected_ = false;
  int tall_ = -1;  // the shape placed for: 1 tall, 0 wide, -1 none yet
};

}  // namespace Brovana::Presentation
