/*
 * Stores a line's points and width, refusing bad counts, indices and widths before anything
 * changes. Only SetPositionCount alters the number of slots; access by index goes through
 * CheckIndex, and the bulk write is clipped to the slots that exist.
 */
#include "platform/render/polyline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Runtime::Render {

void Polyline::SetPositionCount(int count) {
  if (count < 0)
    throw std::invalid_argument("Polyline: position count must not be negative, got " +
                                std::to_string(count));
  positions_.resize(static_cast<std::size_t>(count), Vector3::Zero());
}

void Polyline::CheckIndex(int index) const {
  if (index < 0 || index >= GetPositionCount())
    throw std::out_of_range("Polyline: position index " + std::to_string(index) +
                            " is out of range for " + std::to_string(GetPositionCount()) +
                            " positions");
}

Vector3 Polyline::GetPosition(int index) const {
  CheckIndex(index);
  return positions_[static_cast<std::size_t>(index)];
}

void Polyline::SetPosition(int index, Vector3 position) {
  CheckIndex(index);
  positions_[static_cast<std::size_t>(index)] = position;
}

void Polyline::SetPositions(std::span<const Vector3> positions) {
  // The shorter length wins: three entries over five slots change slots 0 to 2, and five entries
  // over three slots use the first three.
  std::size_t n = std::min(positions.size(), positions_.size());
  std::copy_n(positions.begin(), n, positions_.begin());
}

void Polyline::SetWidth(float width) {
  // The negated comparison also catches NaN, which width < 0 would let through.
  if (!(width >= 0.0f) || std::isinf(width))
    throw std::invalid_argument("Polyline: width must be a finite value >= 0");
  width_ = width;
}

}  // namespace Runtime::Render
