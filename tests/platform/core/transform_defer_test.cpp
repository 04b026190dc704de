#include <gtest/gtest.h>

#include <vector>

#include "platform/core/engine.h"

namespace {

using namespace Runtime;

// Hands out fixed local placements and counts how often it is asked.
class FixedSource : public PlacementSource {
 public:
  Vector3 position{1, 2, 3};
  Quaternion rotation = Quaternion::Euler({0, 90, 0});
  std::vector<const Transform*> asked;
  void PlaceDeferred(const Transform& child, Vector3& p, Quaternion& r) override {
    asked.push_back(&child);
    p = position;
    r = rotation;
  }
};

class DeferScene : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = engine.CreateGameObject("Parent")->transform();
    parent->SetPosition({5, 0, 0});
    for (const char* name : {"A", "B"})
      children.push_back(engine.CreateGameObject(name, parent)->transform());
    grandchild = engine.CreateGameObject("Item", children[0])->transform();
    grandchild->SetLocalPosition({0, 1, 0});
  }
  Engine engine;
  Transform* parent = nullptr;
  std::vector<Transform*> children;
  Transform* grandchild = nullptr;
  FixedSource source;
};

TEST_F(DeferScene, DeferredChildTakesItsPlacementWhenItOrADescendantIsFirstRead) {
  const std::uint64_t before = children[0]->placementStamp();
  ASSERT_TRUE(parent->DeferChildren(children.data(), children.size(), source));
  EXPECT_TRUE(source.asked.empty());
  EXPECT_NE(children[0]->placementStamp(), before);  // counts as moved at once
  EXPECT_NE(grandchild->placementStamp(), before);

  // Read through a descendant: the child below settles first.
  EXPECT_LT(Vector3::Distance(grandchild->position(), {6, 3, 3}), 1e-5f);
  ASSERT_EQ(source.asked.size(), 1u);
  EXPECT_EQ(source.asked[0], children[0]);
  EXPECT_FALSE(children[0]->HasDeferredPlacement());
  EXPECT_TRUE(children[1]->HasDeferredPlacement());
  EXPECT_TRUE(children[0]->localPosition() == source.position);
  EXPECT_EQ(source.asked.size(), 1u);  // asked once

  // Deferred again and changed before anyone read it: the change wins over the placement it
  // settles first (the untouched rotation comes from the source).
  source.position = {7, 7, 7};
  ASSERT_TRUE(parent->DeferChildren(children.data(), children.size(), source));
  children[1]->SetLocalPosition({0, 0, 1});
  EXPECT_TRUE(children[1]->localPosition() == Vector3(0, 0, 1));
  EXPECT_TRUE(children[1]->localRotation() == source.rotation);
  // A reparent keeps the settled world placement.
  children[0]->SetParent(nullptr, true);
  EXPECT_TRUE(children[0]->position() == Vector3(12, 7, 7));
  EXPECT_EQ(source.asked.size(), 3u);
}

TEST_F(DeferScene, PlacingChildrenDropsTheirDeferredPlacement) {
  ASSERT_TRUE(parent->DeferChildren(children.data(), children.size(), source));
  const Vector3 positions[] = {{6, 0, 0}, {5, 1, 0}};
  const Quaternion rotations[] = {Quaternion::Identity(), Quaternion::Identity()};
  parent->PlaceChildren(children.data(), positions, rotations, 2);
  EXPECT_FALSE(children[0]->HasDeferredPlacement());
  EXPECT_TRUE(children[1]->localPosition() == Vector3(0, 1, 0));
  EXPECT_TRUE(source.asked.empty());

  // Not all of them children: nothing deferred.
  std::vector<Transform*> mixed{children[0], grandchild};
  EXPECT_FALSE(parent->DeferChildren(mixed.data(), mixed.size(), source));
  EXPECT_FALSE(children[0]->HasDeferredPlacement());
}

}  // namespace
