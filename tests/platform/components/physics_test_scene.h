#pragma once
// Shared by the physics component tests: a component that records the collision moments it
// receives, and a small scene with a floor.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/components/components.h"
#include "platform/core/log.h"

namespace PhysicsComponentsTest {

using namespace Runtime;

class CollisionLog : public Component {
  RUNTIME_TYPE(CollisionLog, "Test.CollisionLog")
 public:
  struct Hit {
    bool enter;
    Ref<GameObject> other;
    Transform* transform;
    Collider* collider;
    Rigidbody* rigidbody;
    Vector3 normal;
  };
  std::vector<Hit> hits;

  void OnCollisionEnter(const Collision& c) override { Record(true, c); }
  void OnCollisionExit(const Collision& c) override { Record(false, c); }
  bool WantsUpdates() const override { return false; }

  // "+" for each begin and "-" for each end with `other` (any object when none), in order.
  std::string Sequence(const GameObject* other = nullptr) const {
    std::string out;
    for (const Hit& h : hits)
      if (!other || h.other.get() == other) out += h.enter ? "+" : "-";
    return out;
  }

 private:
  void Record(bool enter, const Collision& c) {
    hits.push_back({enter, c.gameObject, c.transform, c.collider, c.rigidbody, c.normal});
  }
};

class PhysicsScene : public ::testing::Test {
 protected:
  void SetUp() override { RegisterComponentTypes(); }

  // A 40 x 40 m floor whose top is at y = 0.
  GameObject* AddFloor(bool reportContacts = true) {
    GameObject* go = engine.CreateGameObject("Floor");
    go->transform()->SetPosition({0, -0.5f, 0});
    auto* box = go->AddComponent<BoxCollider>();
    box->Size = {40, 1, 40};
    box->ReportContacts = reportContacts;
    floorLog = go->AddComponent<CollisionLog>();
    return go;
  }

  GameObject* AddBall(Vector3 position, const char* name = "Ball") {
    GameObject* go = engine.CreateGameObject(name);
    go->transform()->SetPosition(position);
    go->AddComponent<SphereCollider>()->Radius = 0.25f;
    go->AddComponent<Rigidbody>();
    go->AddComponent<CollisionLog>();
    return go;
  }

  void RunSeconds(float seconds) { engine.RunFrames(static_cast<int>(std::lround(seconds * 60))); }
  PhysicsSystem& physics() { return PhysicsSystem::Of(engine); }

  ScopedLogCapture log;
  Engine engine;
  CollisionLog* floorLog = nullptr;
};

}  // namespace PhysicsComponentsTest
