#pragma once
// Flat shapes the renderer draws on a mesh's face or on the floor (symbols, rings, marks), and
// the patterns a drawn line can have. Both are cut out in the fragment shader, so one batch draws
// every shape at any size with clean edges.

#include <cstdint>

namespace Runtime::Render {

// Shapes of a unit square; the first six are the symbols that tell route colours apart.
enum class Decal : std::int32_t {
  None = 0,
  Circle,
  Square,
  Triangle,
  Diamond,
  Star,
  Cross,
  Check,       // a tick: "done"
  RingDashed,  // an open ring of dashes: "waiting"
  RingSolid,   // a thick closed ring: "on its way"
  Disc,        // a filled disc with a soft rim
};

enum class LinePattern : std::int32_t {
  Solid = 0,
  Dashes,
  Dots,
  DashDot,
  Double,   // two thin parallel lines
  Hatched,  // diagonal stripes
};

}  // namespace Runtime::Render
