/*
 * Checks that a simulation driven by Random ends in the same state for the same seed and in
 * another state for a different seed. Each run seeds the generator, steps eight walkers for 600
 * frames and folds their final positions and rotations into one hash.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/random.h"

using namespace Runtime;

namespace {

// Random walkers driven by the seeded source; the final placement is hashed.
class Walker : public Component {
  RUNTIME_TYPE(Walker, "CoreTest.Walker")
 public:
  void Update() override {
    // Braces fix the order of evaluation from left to right, so x is drawn before z with every
    // compiler.
    Vector3 step{Random::Range(-1.0f, 1.0f), 0, Random::Range(-1.0f, 1.0f)};
    transform()->SetPosition(transform()->position() + step * Time().deltaTime);
    if (Random::Range(0, 10) == 0) transform()->Rotate({0, Random::Range(0.0f, 90.0f), 0});
  }
};

std::uint64_t RunAndHash(std::uint32_t seed) {
  // The generator is shared, so it must be seeded before each run or the second would go on from
  // the first one's state.
  Random::InitState(seed);
  Engine engine;
  std::vector<GameObject*> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(engine.CreateGameObject("W"));
    all.back()->AddComponent<Walker>();
  }
  engine.RunFrames(600);
  std::uint64_t h = 1469598103934665603ull;
  for (GameObject* go : all) {
    Vector3 p = go->transform()->position();
    Quaternion q = go->transform()->rotation();
    float v[7] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
    unsigned char bytes[sizeof v];
    // Hashing raw bytes catches differences in a single bit.
    std::memcpy(bytes, v, sizeof v);
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

TEST(DeterminismTest, SeededHeadlessRunRepeatsBitForBit) {
  EXPECT_EQ(RunAndHash(7), RunAndHash(7));
  EXPECT_NE(RunAndHash(7), RunAndHash(8));
}

}  // namespace
