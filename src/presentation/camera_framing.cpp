/*
 * Moves the camera so that boxes standing on the navigation floors fill the part of the screen
 * left free by the insets. Frame takes the box corners from Points and the free rectangle from
 * FreeRect, then has FramePoints find an eye position for each candidate rotation: the authored
 * one, a quarter turn and a steeper quarter turn. It compares them by the screen area the corners
 * cover. Corners are cached between calls, and nothing is moved while the screen size and corners
 * stay the same.
 */
#include "presentation/camera_framing.h"

#include <algorithm>
#include <cmath>

#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"
#include "platform/core/ui_elements.h"

namespace Brovana::Presentation {

using Runtime::Vector3;

void CameraFraming::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "TopInset", TopInset);
  Runtime::Field(v, "BottomInset", BottomInset);
  Runtime::Field(v, "TallBottomInset", TallBottomInset);
  Runtime::Field(v, "SideInset", SideInset);
  Runtime::Field(v, "Height", Height);
  Runtime::Field(v, "Margin", Margin);
  Runtime::Field(v, "TurnToFit", TurnToFit);
  Runtime::Field(v, "TurnGain", TurnGain);
  Runtime::Field(v, "TurnedPitch", TurnedPitch);
}

// Compares floors by address, placement stamp and size, in order, so a reordered list counts as
// changed too. The negated equalities make a NaN count as changed.
bool CameraFraming::PointsCurrent(const std::vector<Runtime::NavMeshFloor*>& floors) const {
  if (!(pointsMargin_ == Margin) || !(pointsHeight_ == Height) ||
      pointsFrom_.size() != floors.size())
    return false;
  for (std::size_t i = 0; i < floors.size(); ++i) {
    const FloorKey& k = pointsFrom_[i];
    const Runtime::NavMeshFloor* floor = floors[i];
    if (k.floor != floor || k.placement != floor->transform()->placementStamp() ||
        !(k.size.x == floor->Size.x) || !(k.size.y == floor->Size.y))
      return false;
  }
  return true;
}

// Returns the cached member, so the reference shows new contents after a later call rebuilds it.
// Without a navigation system the result is empty.
const std::vector<Vector3>& CameraFraming::Points() {
  std::vector<Vector3>& points = points_;
  const auto* nav = Runtime::NavigationSystem::Find(Runtime::Engine::Current());
  if (nav && nav == pointsNav_ && PointsCurrent(nav->floors())) return points;
  points.clear();
  pointsFrom_.clear();
  pointsNav_ = nav;
  if (!nav) return points;
  pointsMargin_ = Margin, pointsHeight_ = Height;
  for (auto* floor : nav->floors()) {
    const Runtime::Transform& t = *floor->transform();
    pointsFrom_.push_back({floor, t.placementStamp(), floor->Size});
    // The floor's Size.y runs along its local z. A Size.x of 10 with a Margin of 0.5 gives hx 5.5;
    // each floor adds eight corners, four at its own level and four at Height.
    const float hx = floor->Size.x * 0.5f + Margin, hz = floor->Size.y * 0.5f + Margin;
    for (float y : {0.0f, Height})
      for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) points.push_back(t.TransformPoint({sx * hx, y, sz * hz}));
  }
  return points;
}

// Keeps the lens's rotation and solves for the eye as centre + r * a + u * b - f * d; the lens's
// own position is not used. Needs at least one point and a rectangle with positive width and
// height, since it divides by all three.
Vector3 CameraFraming::FramePoints(const std::vector<Vector3>& points,
                                   const Runtime::Render::CameraProjection& lens, float left,
                                   float top, float right, float bottom) {
  const Vector3 f = lens.Forward(), r = lens.Right(), u = lens.Up();
  Vector3 centre{};
  for (const Vector3& p : points) centre = centre + p;
  centre = centre * (1.0f / static_cast<float>(points.size()));
  const float tanY = std::tan(lens.FieldOfView() * 0.5f * 3.14159265f / 180.0f);
  const float tanX = tanY * lens.Aspect();
  const float w = static_cast<float>(lens.Width()), h = static_cast<float>(lens.Height());
  // The free rectangle in normalised device coordinates (y up).
  const float nl = left / w * 2 - 1, nr = right / w * 2 - 1;
  // Pixels count downwards, so the sign flips: with h 500, top 50 becomes 0.8 and bottom 400
  // becomes -0.6.
  const float nt = 1 - top / h * 2, nb = 1 - bottom / h * 2;
  float radius = 0;
  for (const Vector3& p : points) radius = std::max(radius, (p - centre).Magnitude());
  // Starts well outside the points' bounding sphere; the minimum of 1 keeps d positive when all
  // points coincide.
  float d = std::max(radius * 3, 1.0f), a = 0, b = 0;
  auto extents = [&](float& x0, float& x1, float& y0, float& y1) {
    const Vector3 eye = centre + r * a + u * b - f * d;
    x0 = y0 = 1e9f, x1 = y1 = -1e9f;
    bool behind = false;
    for (const Vector3& p : points) {
      const Vector3 v = p - eye;
      const float z = Vector3::Dot(v, f);
      // One point at or before the near plane makes the measurement unusable for scaling; the
      // clamp on z below only keeps the division finite.
      if (z <= lens.NearClip()) behind = true;
      const float x = Vector3::Dot(v, r) / (std::max(z, 1e-3f) * tanX);
      const float y = Vector3::Dot(v, u) / (std::max(z, 1e-3f) * tanY);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return !behind;
  };
  // Scale the distance by how much too big (or small) the picture is, then re-centre it; the
  // depth spread of the points makes this a fixed-point iteration rather than one step.
  for (int i = 0; i < 60; ++i) {
    float x0, x1, y0, y1;
    if (!extents(x0, x1, y0, y1)) {
      d *= 1.5f;
      continue;
    }
    // The tighter axis decides. A picture 1.2 wide in a rectangle 1.6 wide asks for 0.75, but if
    // the height asks for 0.9, d is multiplied by 0.9.
    const float k = std::max((x1 - x0) / (nr - nl), (y1 - y0) / (nt - nb));
    d *= std::clamp(k, 0.5f, 2.0f);
    // Measured again because the new distance has shifted the picture's edges.
    extents(x0, x1, y0, y1);
    // At the centre's depth, one unit of normalised x spans d * tanX in the world. If the picture
    // is centred at 0.3 and the rectangle at 0.1, the eye moves right by 0.2 * d * tanX, which
    // brings the picture left.
    a += ((x0 + x1) * 0.5f - (nl + nr) * 0.5f) * d * tanX;
    b += ((y0 + y1) * 0.5f - (nb + nt) * 0.5f) * d * tanY;
  }
  // The iteration may stop a hair outside the rectangle, so back away by 1% at a time until every
  // edge is inside, for at most 100 steps.
  for (int i = 0; i < 100; ++i) {
    float x0, x1, y0, y1;
    if (extents(x0, x1, y0, y1) && x0 >= nl && x1 <= nr && y0 >= nb && y1 <= nt) break;
    d *= 1.01f;
  }
  return centre + r * a + u * b - f * d;
}

// The insets are design units, scaled like the interface. False means under 8 pixels remain in a
// direction; Frame then leaves the camera alone, which also keeps FramePoints from dividing by an
// empty span.
bool CameraFraming::FreeRect(int w, int h, float& left, float& top, float& right,
                             float& bottom) const {
  const float s = Runtime::UiScale(w, h);
  left = SideInset * s, right = static_cast<float>(w) - SideInset * s;
  top = TopInset * s, bottom = static_cast<float>(h) - BottomInsetFor(w, h) * s;
  return right - left >= 8 && bottom - top >= 8;
}

void CameraFraming::Frame() {
  auto* camera = GetComponent<Runtime::Camera>();
  if (!camera) return;
  const auto& engine = Runtime::Engine::Current();
  const int w = engine.screenWidth(), h = engine.screenHeight();
  if (w <= 0 || h <= 0) return;
  const std::vector<Vector3>& points = Points();
  if (points.empty()) return;
  if (w == lastW_ && h == lastH_ && points == lastPoints_) return;
  // Recorded before the rectangle is checked, so a window too small to frame is not retried until
  // its size or the points change.
  lastW_ = w, lastH_ = h, lastPoints_ = points;
  float left, top, right, bottom;
  if (!FreeRect(w, h, left, top, right, bottom)) return;
  // Taken once, before the first move. Later framings start from this rotation; starting from the
  // current one would add another quarter turn each time.
  if (!haveAuthored_) authored_ = transform()->rotation(), haveAuthored_ = true;
  Runtime::Render::CameraProjection lens = camera->Projection();
  // Where the camera stands for a rotation, and how big the room then shows (pixels).
  auto place = [&](Runtime::Quaternion rotation, float& area) {
    // FramePoints reads its axes from the lens, so the rotation goes in first; the eye it finds
    // must then be set before points are projected.
    lens.SetPose(lens.Position(), rotation);
    const Vector3 eye = FramePoints(points, lens, left, top, right, bottom);
    lens.SetPose(eye, rotation);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Vector3& p : points) {
      const Vector3 q = lens.WorldToScreenPoint(p);
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y),
      y1 = std::max(y1, q.y);
    }
    area = std::max(0.0f, x1 - x0) * std::max(0.0f, y1 - y0);
    return eye;
  };
  float area = 0, turnedArea = 0;
  Runtime::Quaternion rotation = authored_;
  Vector3 eye = place(rotation, area);
  if (TurnToFit) {
    // A quarter turn clockwise as the player sees it: the room's left end comes to the top.
    const Runtime::Quaternion turned =
        Runtime::Quaternion::AngleAxis(-90, Vector3::Up()) * authored_;
    const Vector3 turnedEye = place(turned, turnedArea);
    // Whether to turn is decided at the authored tilt, so the steeper look cannot tip a
    // landscape window into the turned view.
    if (turnedArea > area * std::max(1.0f, TurnGain)) {
      // With a TurnGain of 1.2, an authored view covering 100000 square pixels is given up only
      // for more than 120000. Gains below 1 act as 1.
      rotation = turned, eye = turnedEye;
      if (TurnedPitch > 0) {
        const Vector3 e = turned.EulerAngles();
        // Replaces only the pitch and keeps the turned yaw and roll.
        const Runtime::Quaternion steep = Runtime::Quaternion::Euler(TurnedPitch, e.y, e.z);
        float steepArea = 0;
        const Vector3 steepEye = place(steep, steepArea);
        // The steeper look must beat the turned view's area, otherwise the authored tilt stays.
        if (steepArea > turnedArea) rotation = steep, eye = steepEye;
      }
    }
  }
  transform()->SetPositionAndRotation(eye, rotation);
}

}  // namespace Brovana::Presentation
