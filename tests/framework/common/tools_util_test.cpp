/*
 * Pins the shared helpers to fixed results: time texts, growth formulas, curves, random picks,
 * tree searches, material tints and tweens. Pure functions are called directly, often from tables
 * of inputs and wanted values. Random helpers run under a fixture that queues the draws
 * beforehand, in the order the helper takes them, so a pick can be worked out by hand. Tests with
 * scene objects create an engine first, build the objects through it, and run frames where a
 * result takes time to arrive.
 */
#include "framework/common/tools_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "framework/data/item_weapon.h"
#include "framework/helpers/bezier_curve.h"
#include "framework/helpers/gizmo_sphere.h"
#include "framework/stock_types.h"
#include "platform/components/render_components.h"
#include "platform/core/engine.h"

using namespace Zentrik::Common;
using Runtime::BigInteger;
using Runtime::GameObject;
using Runtime::Random;
using Runtime::Transform;
using Runtime::Vector2;
using Runtime::Vector3;

namespace {

// Forces the next draws of the random source; cleared again at the end of each test.
class ForcedRandom : public ::testing::Test {
 protected:
  void Force(std::initializer_list<float> values) {
    for (float v : values) Random::PushForcedValue(v);
  }
  // The queue is static and outlives the fixture, so a value left unused would become the first
  // draw of the next test.
  void TearDown() override { Random::ClearForced(); }
};

// ---------------------------------------------------------------- texts and formulas

TEST(ToolsFormatTime, ClockTexts) {
  // Fractions are cut toward zero, not rounded: 59.9 gives 59 and -30.5 gives -30. From 60 on the
  // text turns into a clock, with two digits after each colon. Hours do not roll over into days:
  // 90061 = 25 * 3600 + 60 + 1.
  const std::pair<double, const char*> cases[] = {
      {0, "0 seconds"},  {59.9, "59 seconds"}, {60, "1:00"},
      {125.5, "2:05"},   {3599, "59:59"},      {3600, "1:00:00"},
      {3725, "1:02:05"}, {90061, "25:01:01"},  {-30.5, "-30 seconds"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(Tools::FormatTime(seconds), text) << seconds;
  EXPECT_THROW(Tools::FormatTime(NAN), std::invalid_argument);
  EXPECT_THROW(Tools::FormatTime(1e300), std::out_of_range);
}

TEST(ToolsGrowth, WorkedExamples) {
  struct Case {
    const char* name;
    BigInteger got;
    BigInteger want;
  };
  // The calls run while the table is built, so a throwing case ends the test before the first
  // comparison. Results are cut toward zero: 12345 * (1 + 0.05 * 2) = 13579.5 gives 13579, and the
  // negative gives -13579. The third argument of Multiply is the scale at which the factor is
  // kept: 1.23456789 at 1000 becomes 1234 / 1000, hence 1234000.
  const Case cases[] = {
      {"PercentFun big 12345, 0.05, 2", Tools::PercentFun(BigInteger(12345), 0.05f, 2), 13579},
      {"PercentFun big -12345, 0.05, 2", Tools::PercentFun(BigInteger(-12345), 0.05f, 2), -13579},
      {"PowerFun 100, 1.15, 10", Tools::PowerFun(100, 1.15, 10), 404},
      {"PowerFun 1000, 1.1, 2", Tools::PowerFun(1000, 1.1, 2), 1210},
      {"Multiply 7, 0.5, 10 (double)", Tools::Multiply(7, 0.5, 10), 3},
      {"Multiply 7, 0.5f, 10 (float)", Tools::Multiply(7, 0.5f, 10), 3},
      {"Multiply keeps shape's digits", Tools::Multiply(1000000, 1.23456789, 1000), 1234000},
      {"Multiply beyond 64 bits", Tools::Multiply(BigInteger::Pow(10, 30), 2.5, 10),
       BigInteger::Pow(10, 30) * 5 / 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // Growth is linear in the third argument: 100 * (1 + 0.1 * 3) = 130, where compounding would
  // give 133.
  EXPECT_EQ(Tools::PercentFun(100, 0.1f, 3), 130);
  EXPECT_FLOAT_EQ(Tools::PercentFun(10.0f, 0.5f, 2), 20.0f);
  // Doubling gives 4000000000, above the 32-bit int limit of 2147483647, and must throw instead of
  // wrapping.
  EXPECT_THROW(Tools::PercentFun(2000000000, 1.0f, 1), std::out_of_range);
  EXPECT_THROW(Tools::Multiply(7, NAN, 10), std::invalid_argument);
  EXPECT_THROW(Tools::Multiply(7, 0.5, 0), std::domain_error);

  // The steps grow by equal ratios, not equal amounts: 10 * (1000 / 10)^(2 / 4) = 100 halfway,
  // where a straight line would give 505.
  EXPECT_NEAR(Tools::SqrtFun(10, 1000, 4, 2), 100.0f, 1e-3f);
  EXPECT_NEAR(Tools::SqrtFun(10, 1000, 4, 0), 10.0f, 1e-5f);
  EXPECT_NEAR(Tools::SqrtFun(10, 1000, 4, 4), 1000.0f, 1e-2f);

  EXPECT_FLOAT_EQ(Tools::Progress(2, 4, 3), 0.5f);
  EXPECT_FLOAT_EQ(Tools::Progress(2, 4, 6), 2.0f);  // not clamped
  EXPECT_FALSE(std::isfinite(Tools::Progress(1, 1, 3)));
}

// ---------------------------------------------------------------- vectors and curves

TEST(ToolsVectors, ComponentsAndCenters) {
  EXPECT_TRUE(Tools::ChangeX({1, 2, 3}, 9) == Vector3(9, 2, 3));
  EXPECT_TRUE(Tools::ChangeY({1, 2, 3}, 9) == Vector3(1, 9, 3));
  EXPECT_TRUE(Tools::ChangeZ({1, 2, 3}, 9) == Vector3(1, 2, 9));
  EXPECT_TRUE(Tools::ToVector(4) == Vector3(4, 4, 4));

  const std::vector<Vector3> none;
  const std::vector<Vector3> two = {{0, 2, 0}, {2, 4, 2}};
  EXPECT_TRUE(Tools::GetCenterPoint(none, false) == Vector3::Zero());
  EXPECT_TRUE(Tools::GetCenterPoint(two, false) == Vector3(1, 3, 1));
  EXPECT_TRUE(Tools::GetCenterPoint(two, true) == Vector3(1, 0, 1));

  Runtime::Engine engine;
  GameObject* parent = engine.CreateGameObject("P");
  // The moved parent separates world from local coordinates: the children stand at (10, 2, 0) and
  // (12, 4, 2), while their local mean would be (1, 3, 1).
  parent->transform()->SetPosition({10, 0, 0});
  GameObject* a = engine.CreateGameObject("A", parent->transform());
  GameObject* b = engine.CreateGameObject("B", parent->transform());
  a->transform()->SetLocalPosition({0, 2, 0});
  b->transform()->SetLocalPosition({2, 4, 2});
  const std::vector<Transform*> points = {a->transform(), b->transform()};
  EXPECT_TRUE(Tools::GetCenterPoint(points, false) == Vector3(11, 3, 1));  // world positions
}

TEST(ToolsCurves, ParabolaRisesAtTheMiddleAndFallsOutsideTheSpan) {
  // The height added to the straight line is 4 * 2 * t * (1 - t): 2 at the middle, 0 at the ends
  // and -6 at t = 1.5 or -0.5. The place along the line is clamped but the height is not, so
  // outside the span the point drops straight below an end.
  const struct {
    float t;
    Vector3 want;
  } cases[] = {
      {0, {0, 0, 0}}, {0.5f, {5, 2, 0}}, {1, {10, 0, 0}}, {1.5f, {10, -6, 0}}, {-0.5f, {0, -6, 0}}};
  for (const auto& c : cases)
    EXPECT_TRUE(Tools::Parabola(Vector3{0, 0, 0}, Vector3{10, 0, 0}, 2, c.t) == c.want) << c.t;
  const Vector2 p = Tools::Parabola(Vector2{0, 0}, Vector2{10, 4}, 2, 0.5f);
  EXPECT_FLOAT_EQ(p.x, 5);
  EXPECT_FLOAT_EQ(p.y, 4);
}

TEST(BezierCurveTest, ElevenPointsFromAToD) {
  const Vector3 A{0, 0, 0}, B{0, 1, 0}, C{1, 1, 0}, D{1, 0, 0};
  // Starts longer than the result and full of a foreign value, so appended or leftover points
  // would fail the test.
  std::vector<Vector3> sections(30, Vector3{9, 9, 9});
  Zentrik::Helpers::BezierCurve::GetBezierCurve(A, B, C, D, sections);
  ASSERT_EQ(sections.size(), 11u);
  EXPECT_TRUE(sections.front() == A);
  EXPECT_TRUE(sections.back() == D);
  EXPECT_TRUE(sections[5] == Vector3(0.5f, 0.75f, 0));  // t = 0.5 (to float rounding)
  EXPECT_NEAR(sections[9].x, 0.972f, 1e-3f);            // t = 0.9, not the end point
  EXPECT_FALSE(sections[9] == D);
}

// ---------------------------------------------------------------- random choice

using ToolsRandom = ForcedRandom;

TEST_F(ToolsRandom, WeightedIndex) {
  const std::vector<char> abc = {'a', 'b', 'c'};
  // The draw times the weights' sum is compared with running totals. For 1, 2, 3 the sum is 6: 0.1
  // gives 0.6, below 1; 0.3 gives 1.8, between 1 and 3; 0.9 gives 5.4, above 3. Interval ends are
  // excluded, and a value that fits nowhere falls back to the last index, which is also what
  // all-zero weights give.
  const struct {
    std::vector<float> weights;
    float draw;  // fraction of the weights' sum
    int want;
  } cases[] = {
      {{1, 2, 3}, 0.1f, 0},  {{1, 2, 3}, 0.3f, 1}, {{1, 2, 3}, 0.9f, 2},
      {{1, 1, 2}, 0.25f, 2},  // exactly on the first boundary: no interval matches
      {{1, 2, 3}, 0.0f, 2},   // a draw of 0 matches nothing
      {{0, 0, 0}, 0.7f, 2},  {{0, 5, 0}, 0.5f, 1},
  };
  for (const auto& c : cases) {
    Force({c.draw});
    EXPECT_EQ(Tools::RandomIndexByWeights(abc, c.weights), c.want) << c.draw;
  }
  Force({0.1f});
  EXPECT_EQ(Tools::RandomItemByWeights(abc, std::vector<float>{1, 2, 3}), 'a');

  try {
    Tools::RandomIndexByWeights(abc, std::vector<float>{1, 2});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Illegal size for weights array");
  }
  // Both lists are empty, so their sizes agree; the failure comes from having no item to give,
  // hence the other exception type.
  EXPECT_THROW(Tools::RandomItemByWeights(std::vector<char>{}, std::vector<float>{}),
               std::out_of_range);
}

TEST_F(ToolsRandom, CumulativeEdges) {
  const std::vector<char> abc = {'a', 'b', 'c'};
  // Three items need two edges, since the last item takes the rest. Unlike with weights, an upper
  // edge belongs to its interval: 0.2 picks a and 0.5 picks b. A draw of 0 still fits nowhere and
  // falls to c.
  const std::vector<float> edges = {0.2f, 0.5f};
  const std::pair<float, char> cases[] = {{0.2f, 'a'}, {0.1f, 'a'}, {0.35f, 'b'},
                                          {0.5f, 'b'}, {0.9f, 'c'}, {0.0f, 'c'}};
  for (const auto& [draw, want] : cases) {
    Force({draw});
    EXPECT_EQ(Tools::RandomItemEdges(abc, edges), want) << draw;
  }
  try {
    Tools::RandomItemEdges(abc, std::vector<float>{0.5f});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Illegal size for chances array");
  }
}

TEST_F(ToolsRandom, ChanceAndBool) {
  // The rule is draw < chance, strictly, so 0.5 against 0.5 fails and even a chance of 1 loses on
  // a draw of exactly 1. Chances outside 0 to 1 are accepted.
  const struct {
    float chance, draw;
    bool want;
  } cases[] = {{1, 1, false},      {1, 0.999f, true},   {0, 0, false},    {-3, 0, false},
               {0.5f, 0.4f, true}, {0.5f, 0.5f, false}, {7, 0.999f, true}};
  for (const auto& c : cases) {
    Force({c.draw});
    EXPECT_EQ(Tools::Chance(c.chance), c.want) << c.chance << " " << c.draw;
  }
  Force({0.49f, 0.5f});
  EXPECT_TRUE(Tools::RandomBool());
  EXPECT_FALSE(Tools::RandomBool());
}

TEST_F(ToolsRandom, ItemShuffleAndArea) {
  Force({0.5f});
  EXPECT_EQ(Tools::RandomItem(std::vector<int>{10, 11, 12, 13}), 12);
  EXPECT_THROW(Tools::RandomItem(std::vector<int>{}), std::out_of_range);

  // Every position draws over the whole list: here position 1 swaps with the visited 0.
  std::vector<int> list = {0, 1, 2};
  // Times the size 3, the draws give swap partners 2, 0 and 1: the list goes {2, 1, 0}, then {1,
  // 2, 0}, then {1, 0, 2}.
  Force({0.9f, 0.0f, 0.5f});
  Tools::Shuffle(list);
  EXPECT_EQ(list, (std::vector<int>{1, 0, 2}));

  // Angle first (a quarter turn), then the distance (half the radius).
  Force({0.25f, 0.5f});
  // A quarter turn points along z and half of 4 is 2, so z = 1 + 2. The centre's height is kept,
  // which makes the area a flat disc.
  const Vector3 p = Tools::GetRandomPointInArea({1, 5, 1}, 4);
  EXPECT_NEAR(p.x, 1, 1e-5f);
  EXPECT_FLOAT_EQ(p.y, 5);
  EXPECT_NEAR(p.z, 3, 1e-5f);

  Runtime::Engine engine;
  auto* gizmo = engine.CreateGameObject("G")->AddComponent<Zentrik::Helpers::GizmoSphere>();
  EXPECT_FLOAT_EQ(gizmo->Radius, 1);
  EXPECT_TRUE(gizmo->Color == Runtime::Color(1, 0, 0, 1));
  gizmo->transform()->SetPosition({0, 2, 0});
  gizmo->Radius = 3;
  Force({0.0f, 1.0f});
  EXPECT_TRUE(Tools::GetRandomPointInArea(*gizmo) == Vector3(3, 2, 0));
}

// ---------------------------------------------------------------- scene tree

class ToolsTree : public ::testing::Test {
 protected:
  GameObject* Make(const char* name, GameObject* parent, const char* tag = "Untagged") {
    GameObject* go = engine.CreateGameObject(name, parent ? parent->transform() : nullptr);
    go->SetTag(tag);
    return go;
  }
  Runtime::Engine engine;
};

TEST_F(ToolsTree, FindDeepChildIsBreadthFirstFromTheParentItself) {
  // Repeated names reveal the visiting order. Depth-first search would meet deep first, but near
  // is one level higher and wins. On equal levels child order decides, so the twin under a comes
  // before twin2; this relies on children keeping their creation order.
  GameObject* root = Make("root", nullptr);
  GameObject* a = Make("a", root);
  GameObject* b = Make("b", root);
  GameObject* deep = Make("target", Make("a1", a));  // depth 2, first branch
  GameObject* near = Make("target", b);              // depth 1, second branch
  Make("twin", a);
  GameObject* twin2 = Make("twin", b);
  (void)twin2;
  EXPECT_EQ(Tools::FindDeepChild(root->transform(), "root"), root->transform());
  EXPECT_EQ(Tools::FindDeepChild(root->transform(), "target"), near->transform());
  EXPECT_EQ(Tools::FindDeepChild(a->transform(), "target"), deep->transform());
  EXPECT_EQ(Tools::FindDeepChild(root->transform(), "twin"), a->transform()->GetChild(1));
  EXPECT_EQ(Tools::FindDeepChild(root->transform(), "Target"), nullptr);  // case-sensitive
}

TEST_F(ToolsTree, FindChildrenWithTagIsDepthFirstWithoutTheObjectItself) {
  // The root carries the tag too, which shows that it is left out of its own result.
  GameObject* root = Make("root", nullptr, "T");
  GameObject* c1 = Make("child1", root, "T");
  GameObject* c1a = Make("grandchild1a", c1, "T");
  Make("other", c1);
  GameObject* c2 = Make("child2", root, "T");
  EXPECT_EQ(Tools::FindChildrenWithTag(root, "T"), (std::vector<GameObject*>{c1, c1a, c2}));
  EXPECT_TRUE(Tools::FindChildrenWithTag(root, "None").empty());
}

TEST_F(ToolsTree, ChildrenListAndDestroy) {
  GameObject* root = Make("root", nullptr);
  GameObject* x = Make("x", root);
  GameObject* y = Make("y", root);
  EXPECT_EQ(Tools::GetChildren(root->transform()),
            (std::vector<Transform*>{x->transform(), y->transform()}));
  Tools::DestroyChildren(root->transform());
  engine.Step();
  EXPECT_EQ(root->transform()->childCount(), 0);
  EXPECT_THROW(Tools::GetChildren(nullptr), std::invalid_argument);
}

TEST_F(ToolsTree, SetSameCopiesPlacementAndScaleOnlyWhenAsked) {
  // The world position comes from the holder alone, so copying local values would leave the target
  // at the origin and fail.
  GameObject* original = Make("o", Make("holder", nullptr));
  original->transform()->parent()->SetPosition({1, 2, 3});
  original->transform()->SetLocalEulerAngles({0, 90, 0});
  original->transform()->SetLocalScale({2, 2, 2});
  GameObject* t = Make("t", nullptr);
  Tools::SetSame(t->transform(), original->transform(), false);
  EXPECT_TRUE(t->transform()->position() == Vector3(1, 2, 3));
  EXPECT_TRUE(t->transform()->rotation() == original->transform()->rotation());
  EXPECT_TRUE(t->transform()->localScale() == Vector3::One());
  Tools::SetSame(t->transform(), original->transform(), true);
  EXPECT_TRUE(t->transform()->localScale() == Vector3(2, 2, 2));

  GameObject* smooth = Make("s", nullptr);
  // A float as third argument selects the overload that moves over a duration, while a bool copies
  // at once. 60 frames are 1 s, twice the time asked for.
  Tools::SetSame(smooth->transform(), original->transform(), 0.5f);
  original->transform()->parent()->SetPosition({50, 0, 0});  // targets were taken at the call
  engine.RunFrames(60);
  EXPECT_TRUE(smooth->transform()->position() == Vector3(1, 2, 3));
  EXPECT_NEAR(smooth->transform()->eulerAngles().y, 90, 1e-3f);
}

// ---------------------------------------------------------------- presentation

TEST(ToolsPresentation, ChangeColorCopiesTheMaterial) {
  auto material = Runtime::Render::Material::Create("M", "Unlit");
  material->SetFloat("_fillPercent", 0.25f);
  auto red = Tools::ChangeColor(*material, Runtime::Color::Red());
  EXPECT_NE(red, material);
  EXPECT_TRUE(red->GetColor() == Runtime::Color::Red());
  EXPECT_EQ(red->Shader(), "Unlit");
  EXPECT_FLOAT_EQ(red->GetFloat("_fillPercent"), 0.25f);
  EXPECT_TRUE(material->GetColor() == Runtime::Color::White());
}

// Two renderers and two effects share one material; tinting one leaves the others as they were.
TEST(ToolsPresentation, ChangeColorTintsOneRendererOrEffectOnly) {
  Runtime::Engine engine;
  auto shared = Runtime::Render::Material::Create("Shared", "Unlit");
  auto* a = engine.CreateGameObject("A")->AddComponent<Runtime::MeshRenderer>();
  auto* b = engine.CreateGameObject("B")->AddComponent<Runtime::MeshRenderer>();
  auto* fa = engine.CreateGameObject("FA")->AddComponent<Runtime::ParticleSystem>();
  auto* fb = engine.CreateGameObject("FB")->AddComponent<Runtime::ParticleSystem>();
  a->SetMaterial(shared);
  b->SetMaterial(shared);
  fa->renderer().material = shared;
  fb->renderer().material = shared;

  Tools::ChangeColor(*a, Runtime::Color::Red());
  Tools::ChangeColor(*fa, Runtime::Color(0, 1, 0));
  EXPECT_TRUE(a->material()->GetColor() == Runtime::Color::Red());
  EXPECT_EQ(a->material()->Shader(), "Unlit");
  EXPECT_TRUE(fa->renderer().material->GetColor() == Runtime::Color(0, 1, 0));
  // Compares pointers, not contents: b and fb must hold the very same material, still white. A
  // tint applied in place would show on all four.
  EXPECT_EQ(b->material(), shared);
  EXPECT_EQ(fb->renderer().material, shared);
  EXPECT_TRUE(shared->GetColor() == Runtime::Color::White());

  fb->renderer().material = nullptr;  // an effect without material gets a tinted default one
  Tools::ChangeColor(*fb, Runtime::Color(0, 0, 1));
  ASSERT_NE(fb->renderer().material, nullptr);
  EXPECT_TRUE(fb->renderer().material->GetColor() == Runtime::Color(0, 0, 1));
}

TEST(ToolsPresentation, TweenTimeScaleDrivesTheTimeScale) {
  Runtime::Engine engine;
  auto tween = Tools::TweenTimeScale(0.5f, 0.5f);
  ASSERT_NE(tween, nullptr);
  // 10 frames are 1/6 s, so the scale is still on its way down. The later 120 frames are 2 s of
  // real time and at least 1 s of scaled time, enough for the tween to end on either clock.
  engine.RunFrames(10);
  EXPECT_LT(engine.time().timeScale, 1.0f);
  EXPECT_GT(engine.time().timeScale, 0.5f);
  engine.RunFrames(120);
  EXPECT_FLOAT_EQ(engine.time().timeScale, 0.5f);
}

// ---------------------------------------------------------------- stock data types

TEST(StockTypes, RegisteredAndWeaponAvailability) {
  Zentrik::RegisterStockTypes();
  for (const char* name :
       {"Zentrik.Helpers.GizmoSphere", "Zentrik.Helpers.Pool", "ZentrikCore.Components.SimpleFX",
        "Zentrik.Data.DataWeaponPositions", "Zentrik.Data.Items.ItemWeapon"})
    EXPECT_NE(Runtime::TypeRegistry::Find(name), nullptr) << name;

  Zentrik::Data::Items::ItemWeapon weapon;
  EXPECT_FLOAT_EQ(weapon.BulletSpeed, 40);
  // The limit is inclusive: a weapon available from level 3 can be had at level 3.
  weapon.AvailableFromLevel = 3;
  EXPECT_TRUE(weapon.IsAvailable(3));
  weapon.AvailableFromLevel = 4;
  EXPECT_FALSE(weapon.IsAvailable(3));
}

}  // namespace
