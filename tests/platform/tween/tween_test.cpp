/*
 * Runs tweens through engine frames and checks that completion is reported once at the target, and
 * not at all when the target is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/tween/tween.h"

using namespace Runtime;

namespace {

TEST(TweenTest, MoveReachesTargetAndCallsBackOnce) {
  Engine engine;
  GameObject* go = engine.CreateGameObject("M");
  int calls = 0;
  Tweening::Move(go->transform(), {3, 0, 0}, 0.5f)->OnComplete([&] { ++calls; });
  // Twenty frames must fall short of 0.5 s and forty must reach it, so the frame step has to lie
  // between 12.5 and 25 ms.
  engine.RunFrames(20);
  EXPECT_LT(go->transform()->position().x, 3.0f);
  engine.RunFrames(20);
  EXPECT_TRUE(go->transform()->position() == Vector3(3, 0, 0));
  EXPECT_EQ(calls, 1);
}

TEST(TweenTest, TweenOfDestroyedTargetIsDroppedWithoutCallback) {
  Engine engine;
  GameObject* go = engine.CreateGameObject("M");
  int calls = 0;
  Tweening::LookAt(go->transform(), {0, 0, 5}, 0.5f)->OnComplete([&] { ++calls; });
  engine.Destroy(go);
  engine.RunFrames(60);
  EXPECT_EQ(calls, 0);
}

}  // namespace
