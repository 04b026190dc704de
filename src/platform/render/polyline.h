#pragma once
// The data of a line drawn through a list of points (a line renderer's state): positions in
// world space, a width and a colour gradient along the line.

#include <span>
#include <vector>

#include "platform/math/math.h"
#include "platform/render/gradient.h"

namespace Runtime::Render {

class Polyline {
 public:
  int GetPositionCount() const { return static_cast<int>(positions_.size()); }
  // Grows with slots at the origin or drops slots from the end. Throws std::invalid_argument
  // for a negative count.
  void SetPositionCount(int count);

  // Throw std::out_of_range unless 0 <= index < GetPositionCount().
  Vector3 GetPosition(int index) const;
  void SetPosition(int index, Vector3 position);

  // Writes positions[i] into slot i for every slot that has an entry; entries beyond the slot
  // count are ignored and slots beyond the entries keep their values. The count never changes.
  void SetPositions(std::span<const Vector3> positions);
  const std::vector<Vector3>& Positions() const { return positions_; }

  // Line width in world units (0.1 by default). Throws std::invalid_argument when negative or
  // not a number.
  float GetWidth() const { return width_; }
  void SetWidth(float width);

  const Gradient& GetColorGradient() const { return gradient_; }
  void SetColorGradient(Gradient g) { gradient_ = std::move(g); }
  // The line's colour at fraction `t` of its slots (0 = first point, 1 = last).
  Color ColorAt(float t) const { return gradient_.Evaluate(t); }

 private:
  void CheckIndex(int index) const;

  std::vector<Vector3> positions_;
  float width_ = 0.1f;
  Gradient gradient_;
};

}  // namespace Runtime::Render
