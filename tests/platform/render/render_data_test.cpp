/*
 * Covers the plain data behind drawing: interned property names, materials, colour gradients,
 * polylines and mesh names. The tests build values directly, with no renderer, and read them back
 * through the getters. Property ids link the first two groups, since a material looks up its
 * floats and colours by the ids that PropertyToID returns. A polyline in turn takes its colour
 * from a gradient.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/render/gradient.h"
#include "platform/render/material.h"
#include "platform/render/mesh_kind.h"
#include "platform/render/polyline.h"

using Runtime::Color;
using Runtime::Vector3;
using namespace Runtime::Render;

namespace {
// Compares channel by channel within a tolerance, because interpolated values carry rounding
// error. Both whole colours are printed when one channel differs.
void ExpectColor(Color a, Color b, float tol = 1e-5f) {
  EXPECT_NEAR(a.r, b.r, tol) << a << " vs " << b;
  EXPECT_NEAR(a.g, b.g, tol) << a << " vs " << b;
  EXPECT_NEAR(a.b, b.b, tol) << a << " vs " << b;
  EXPECT_NEAR(a.a, b.a, tol) << a << " vs " << b;
}
}  // namespace

TEST(PropertyToID, InternsNames) {
  int fill = PropertyToID("_fillPercent");
  int color = PropertyToID("_Color");
  EXPECT_NE(fill, color);
  EXPECT_GT(fill, 0);
  // This string is put together at run time and has its own storage, so an equal id shows that
  // names are matched by their text and not by address.
  EXPECT_EQ(PropertyToID(std::string("_fill") + "Percent"), fill);
  EXPECT_EQ(PropertyName(fill), "_fillPercent");
  EXPECT_THROW(PropertyToID(""), std::invalid_argument);
  EXPECT_THROW(PropertyName(0), std::out_of_range);
  EXPECT_THROW(PropertyName(1 << 30), std::out_of_range);
}

TEST(Material, CloneIsIndependent) {
  const int fill = PropertyToID("_fillPercent");
  MaterialPtr original = Material::Create("Table", "Unlit");
  original->SetColor({0.2f, 0.4f, 0.6f, 1});
  original->SetFloat(fill, 0.25f);

  MaterialPtr copy = original->Clone();
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(copy->Name(), "Table");
  EXPECT_EQ(copy->Shader(), "Unlit");
  ExpectColor(copy->GetColor(), {0.2f, 0.4f, 0.6f, 1});
  EXPECT_FLOAT_EQ(copy->GetFloat(fill), 0.25f);

  copy->SetColor(Color::Red());
  copy->SetFloat(fill, 0.9f);
  // Adds a property that the original never had. HasFloat is needed to see this, because GetFloat
  // reads 0 for an unset property as well as for a stored 0.
  copy->SetFloat("_glow", 2.0f);
  ExpectColor(original->GetColor(), {0.2f, 0.4f, 0.6f, 1});
  EXPECT_FLOAT_EQ(original->GetFloat(fill), 0.25f);
  EXPECT_FALSE(original->HasFloat(PropertyToID("_glow")));
  EXPECT_TRUE(copy->HasFloat(PropertyToID("_glow")));

  // Unset properties read as their neutral values; "_Color" by id is the main colour.
  EXPECT_EQ(original->GetFloat(PropertyToID("_neverSet")), 0.0f);
  ExpectColor(original->GetColor(PropertyToID("_Color")), {0.2f, 0.4f, 0.6f, 1});
  original->SetColor(PropertyToID("_Color"), Color::Black());
  ExpectColor(original->GetColor(), Color::Black());
  ExpectColor(original->GetColor(PropertyToID("_EmissionColor")), Color::White());
}

TEST(Gradient, EvaluatesKeysLinearlyAndClamps) {
  ExpectColor(Gradient().Evaluate(0.3f), Color::White());

  // Sorted by time the colours run blue at 0.2, green at 0.5, red at 0.8. Alpha has its own keys
  // and falls from 1 at time 0 to 0 at time 1.
  Gradient g({{{1, 0, 0, 1}, 0.8f}, {{0, 0, 1, 1}, 0.2f}, {{0, 1, 0, 1}, 0.5f}},  // unsorted
             {{1.0f, 0.0f}, {0.0f, 1.0f}});
  ExpectColor(g.Evaluate(-1), {0, 0, 1, 1});
  ExpectColor(g.Evaluate(0.2f), {0, 0, 1, 0.8f});
  // 0.35 lies halfway between the blue and green keys, giving half of each, while alpha is 1 -
  // 0.35 = 0.65.
  ExpectColor(g.Evaluate(0.35f), {0, 0.5f, 0.5f, 0.65f});
  ExpectColor(g.Evaluate(0.5f), {0, 1, 0, 0.5f});
  ExpectColor(g.Evaluate(0.65f), {0.5f, 0.5f, 0, 0.35f});
  ExpectColor(g.Evaluate(2), {1, 0, 0, 0});
  // NaN compares false with every key time, so it needs a defined result: the colour at the start.
  ExpectColor(g.Evaluate(std::numeric_limits<float>::quiet_NaN()), {0, 0, 1, 1});

  ExpectColor(Gradient::Solid({0.1f, 0.2f, 0.3f, 0.4f}).Evaluate(0.7f), {0.1f, 0.2f, 0.3f, 0.4f});
  // Key colours' own alpha does not leak in; times outside [0, 1] are clamped.
  Gradient h({{{1, 1, 1, 0}, -5.0f}}, {});
  ExpectColor(h.Evaluate(0.5f), Color::White());
  EXPECT_EQ(h.ColorKeys()[0].time, 0.0f);
  // A NaN key time can be neither ordered nor clamped, so the constructor refuses it.
  EXPECT_THROW(Gradient({{Color::White(), std::numeric_limits<float>::quiet_NaN()}}, {}),
               std::invalid_argument);
}

TEST(Polyline, SlotsAndErrors) {
  Polyline line;
  EXPECT_EQ(line.GetPositionCount(), 0);
  EXPECT_THROW(line.SetPosition(0, {}), std::out_of_range);
  line.SetPositionCount(3);
  line.SetPosition(2, {1, 2, 3});
  EXPECT_EQ(line.GetPosition(2), Vector3(1, 2, 3));
  EXPECT_EQ(line.GetPosition(0), Vector3::Zero());
  EXPECT_THROW(line.SetPosition(3, {}), std::out_of_range);
  EXPECT_THROW(line.SetPosition(-1, {}), std::out_of_range);
  EXPECT_THROW((void)line.GetPosition(3), std::out_of_range);
  EXPECT_THROW(line.SetPositionCount(-1), std::invalid_argument);

  // More entries than slots: the extras are ignored. Fewer: the rest keep their values.
  std::vector<Vector3> many = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  line.SetPositions(many);
  // Only SetPositionCount changes the number of slots; SetPositions fills those that exist, here
  // the first three of five points.
  ASSERT_EQ(line.GetPositionCount(), 3);
  EXPECT_EQ(line.GetPosition(2), Vector3(3, 0, 0));
  std::vector<Vector3> few = {{9, 9, 9}};
  line.SetPositions(few);
  EXPECT_EQ(line.GetPosition(0), Vector3(9, 9, 9));
  EXPECT_EQ(line.GetPosition(1), Vector3(2, 0, 0));

  line.SetPositionCount(1);
  EXPECT_EQ(line.Positions().size(), 1u);
  EXPECT_THROW(line.SetWidth(-0.1f), std::invalid_argument);
  line.SetColorGradient(Gradient::Solid(Color::Red()));
  ExpectColor(line.ColorAt(0.5f), Color::Red());
}

TEST(MeshKind, NamesRoundTrip) {
  // The lookup returns an optional, and an empty one never equals a kind, so a name that fails to
  // resolve fails here too.
  for (MeshKind k : {MeshKind::Cube, MeshKind::Sphere, MeshKind::Capsule, MeshKind::Cylinder,
                     MeshKind::Quad, MeshKind::Plane})
    EXPECT_EQ(MeshKindFromName(MeshKindName(k)), k);
  EXPECT_FALSE(MeshKindFromName("cube").has_value());
}
