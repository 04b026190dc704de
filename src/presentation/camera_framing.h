#pragma once
// Frames the room for the window's shape: keeps the camera's authored tilt and lens and moves
// it so that the bounds of every active NavMeshFloor (raised by Height for what stands on it)
// fill the part of the screen the interface leaves free, landscape or portrait. When the room
// shows clearly bigger seen a quarter turn round (a wide room in a tall window), the camera
// turns about the vertical so that the room's long side runs along the screen's.

#include <cstdint>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/math/math.h"
#include "platform/render/camera_projection.h"

namespace Runtime {
class NavMeshFloor;
}

namespace Brovana::Presentation {

class CameraFraming : public Runtime::Component {
  RUNTIME_TYPE(CameraFraming, "Brovana.Presentation.CameraFraming")
 public:
  // Bands the interface keeps, in design pixels (times UiScale): the top for the level label,
  // the pause button and the hint banner, the bottom for the hold prompt.
  float TopInset = 150;
  float BottomInset = 90;
  // The bottom band in a window taller than wide, where it is taller (TallLayout); 0 keeps
  // BottomInset.
  float TallBottomInset = 0;
  float SideInset = 24;
  float Height = 1.4f;   // metres above the floor that must stay in view (guests, waiters)
  float Margin = 0.25f;  // metres around the floor's edge
  bool TurnToFit = true;
  // How much bigger (projected area) the turned room must show before the camera turns, so a
  // nearly square room keeps the authored view.
  float TurnGain = 1.25f;
  // Degrees below the horizon the turned view looks down, when that shows the room bigger (a
  // room seen along its length foreshortens; a steeper look undoes some of it); 0 keeps the
  // authored tilt.
  float TurnedPitch = 0;

  void Reflect(Runtime::FieldVisitor& v) override;
  void Start() override { Frame(); }
  void LateUpdate() override { Frame(); }
  // The bottom band for a window of that size, in design pixels.
  float BottomInsetFor(int w, int h) const {
    return h > w && TallBottomInset > 0 ? TallBottomInset : BottomInset;
  }
  // Places the camera now (when the floors, the screen or the insets changed).
  void Frame();
  // The part of a w x h screen the interface bands leave free, in pixels (top-left origin);
  // false when too little is left.
  bool FreeRect(int w, int h, float& left, float& top, float& right, float& bottom) const;

  // Where a camera with this lens and rotation must stand so that every point projects inside
  // the screen rectangle [left, right] x [top, bottom] (pixels); for tests and tools.
  static Runtime::Vector3 FramePoints(const std::vector<Runtime::Vector3>& points,
                                      const Runtime::Render::CameraProjection& lens, float left,
                                      float top, float right, float bottom);

 private:
  const std::vector<Runtime::Vector3>& Points();  // into points_, kept for the next frame
  // What points_ was worked out from: while every floor keeps its placement and size, the
  // points are the same and are not worked out again.
  struct FloorKey {
    const void* floor;
    std::uint64_t placement;
    Runtime::Vector2 size;
  };
  bool PointsCurrent(const std::vector<Runtime::NavMeshFloor*>& floors) const;
  std::vector<Runtime::Vector3> points_;
  std::vector<FloorKey> pointsFrom_;
  const void* pointsNav_ = nullptr;
  float pointsMargin_ = 0, pointsHeight_ = 0;
  std::vector<Runtime::Vector3> lastPoints_;
  int lastW_ = 0, lastH_ = 0;
  bool haveAuthored_ = false;
  Runtime::Quaternion authored_;
};

}  // namespace Brovana::Presentation
