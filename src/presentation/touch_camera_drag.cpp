/*
 * Turns finger motion over the play area into camera motion along the floor. Pointer events update
 * the area's finger table, and DragStep compares that table with its own copy from the previous
 * step. The two centroids are projected onto the floor, and their difference moves the transform.
 */
#include "presentation/touch_camera_drag.h"

#include <vector>

#include "platform/components/render_components.h"
#include "platform/core/engine.h"

namespace Touch {

using Runtime::Vector2;
using Runtime::Vector3;

void TouchDragArea::OnPointerDown(const Runtime::PointerEventData& e) {
  // A reused pointer id gets a new press number, so DragStep does not take the jump between two
  // presses for a drag.
  fingers_[e.pointerId] = Finger{e.position, ++presses_, true, -1};
}

void TouchDragArea::OnDrag(const Runtime::PointerEventData& e) {
  auto it = fingers_.find(e.pointerId);
  if (it != fingers_.end() && it->second.down) it->second.position = e.position;
}

void TouchDragArea::OnPointerUp(const Runtime::PointerEventData& e) {
  auto it = fingers_.find(e.pointerId);
  if (it == fingers_.end()) return;
  it->second.down = false;
  it->second.upFrame = gameObject()->engine().time().frameCount;
}

const std::map<int, TouchDragArea::Finger>& TouchDragArea::Fingers() {
  const long long frame = gameObject()->engine().time().frameCount;
  // A finger released in frame 10 is still returned in frame 10 and is dropped at the first read
  // in frame 11.
  std::erase_if(fingers_,
                [frame](const auto& f) { return !f.second.down && f.second.upFrame < frame; });
  return fingers_;
}

void TouchCameraDrag::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Sensitivity", Sensitivity);
}

void TouchCameraDrag::LateUpdate() { DragStep(); }

namespace {

bool FloorPoint(const Runtime::Camera& cam, Vector2 screen, Vector3& out) {
  const Runtime::Ray ray = cam.ScreenPointToRay({screen.x, screen.y, 0.0f});
  float enter = 0;
  if (!Runtime::Plane(Vector3::Up(), Vector3{}).Raycast(ray, enter)) return false;
  out = ray.GetPoint(enter);
  return true;
}

}  // namespace

void TouchCameraDrag::DragStep() {
  std::map<std::pair<std::uint64_t, int>, Seen> now;
  Vector2 oldSum, newSum;
  int common = 0;
  for (TouchDragArea* area : gameObject()->engine().FindObjectsOfType<TouchDragArea>()) {
    for (const auto& [id, finger] : area->Fingers()) {
      const auto key = std::make_pair(area->InstanceId(), id);
      auto it = seen_.find(key);
      // Only fingers present in both steps count, so one that joins or leaves does not jerk the
      // centroid. If a finger goes from x 100 to 110 while another lands at 300, the sums are 100
      // and 110 with a count of 1.
      if (it != seen_.end() && it->second.press == finger.press) {
        oldSum = oldSum + it->second.position;
        newSum = newSum + finger.position;
        ++common;
      }
      if (finger.down) now[key] = Seen{finger.position, finger.press};
    }
  }
  // Stored before the early returns below, so motion that could not be applied is dropped instead
  // of arriving later as one leap.
  seen_ = std::move(now);
  if (common == 0) return;

  const Runtime::Camera* cam = Runtime::Camera::main();
  if (!cam) return;
  const float n = static_cast<float>(common);
  Vector3 from, to;
  if (!FloorPoint(*cam, oldSum / n, from) || !FloorPoint(*cam, newSum / n, to)) return;
  // The camera moves against the fingers, so the floor under them follows them.
  const Vector3 worldDelta = (from - to) * Sensitivity;
  Runtime::Transform* t = transform();
  Vector3 localDelta = worldDelta;
  if (Runtime::Transform* parent = t->parent()) {
    const Vector3 p = t->position();
    // Subtracting two transformed points cancels the parent's translation and leaves its rotation
    // and scale.
    localDelta = parent->InverseTransformPoint(p + worldDelta) - parent->InverseTransformPoint(p);
  }
  t->SetLocalPosition(t->localPosition() + localDelta);
}

}  // namespace Touch
