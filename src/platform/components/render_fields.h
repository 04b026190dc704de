#pragma once
// Field declarations for the render-side value types, so that components can author them in
// data files. They live in Runtime::Render so that the reflection finds them by argument lookup.

#include "platform/core/reflect.h"
#include "platform/render/decal.h"
#include "platform/render/gradient.h"
#include "platform/render/mesh_kind.h"

namespace Runtime {

template <>
struct EnumNames<Render::MeshKind> {
  static constexpr std::pair<Render::MeshKind, const char*> values[] = {
      {Render::MeshKind::Cube, "Cube"},       {Render::MeshKind::Sphere, "Sphere"},
      {Render::MeshKind::Capsule, "Capsule"}, {Render::MeshKind::Cylinder, "Cylinder"},
      {Render::MeshKind::Quad, "Quad"},       {Render::MeshKind::Plane, "Plane"}};
};

template <>
struct EnumNames<Render::Decal> {
  static constexpr std::pair<Render::Decal, const char*> values[] = {
      {Render::Decal::None, "None"},
      {Render::Decal::Circle, "Circle"},
      {Render::Decal::Square, "Square"},
      {Render::Decal::Triangle, "Triangle"},
      {Render::Decal::Diamond, "Diamond"},
      {Render::Decal::Star, "Star"},
      {Render::Decal::Cross, "Cross"},
      {Render::Decal::Check, "Check"},
      {Render::Decal::RingDashed, "RingDashed"},
      {Render::Decal::RingSolid, "RingSolid"},
      {Render::Decal::Disc, "Disc"}};
};

template <>
struct EnumNames<Render::LinePattern> {
  static constexpr std::pair<Render::LinePattern, const char*> values[] = {
      {Render::LinePattern::Solid, "Solid"},   {Render::LinePattern::Dashes, "Dashes"},
      {Render::LinePattern::Dots, "Dots"},     {Render::LinePattern::DashDot, "DashDot"},
      {Render::LinePattern::Double, "Double"}, {Render::LinePattern::Hatched, "Hatched"}};
};

namespace Render {

inline void ReflectValue(FieldVisitor& v, GradientColorKey& k) {
  Field(v, "Color", k.color);
  Field(v, "Time", k.time);
}

inline void ReflectValue(FieldVisitor& v, GradientAlphaKey& k) {
  Field(v, "Alpha", k.alpha);
  Field(v, "Time", k.time);
}

// {"ColorKeys": [{"Color", "Time"}], "AlphaKeys": [{"Alpha", "Time"}]}. The keys go through
// SetKeys, so they are sorted and clamped like any other gradient's.
inline void ReflectValue(FieldVisitor& v, Gradient& g) {
  std::vector<GradientColorKey> colors = g.ColorKeys();
  std::vector<GradientAlphaKey> alphas = g.AlphaKeys();
  Field(v, "ColorKeys", colors);
  Field(v, "AlphaKeys", alphas);
  g.SetKeys(std::move(colors), std::move(alphas));
}

}  // namespace Render
}  // namespace Runtime
