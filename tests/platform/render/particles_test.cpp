/*
 * Steps a particle effect by hand and checks emission, expiry, confinement, repeatability, colour
 * and rejected input. The tests take their settings from Effect, change what they need, and in the
 * simulation cases call Play before moving time on with Advance or Simulate. They then read the
 * live particles back, so results rest on settings, seed and step sequence rather than on a clock.
 */
#include "platform/render/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using Runtime::Color;
using Runtime::Vector3;
using namespace Runtime::Render;

namespace {
ParticleEffectData Effect() {
  ParticleEffectData fx;
  fx.settings.emissionRate = 20;
  fx.settings.startLifetime = 0.5f;
  fx.settings.startSpeed = 2;
  fx.settings.coneAngle = 30;
  fx.settings.duration = 1;
  fx.settings.seed = 7;
  return fx;
}
// Runs whole steps of 0.02 s: 0.2 s gives 10 steps and 1.1 s gives 55. Rounding matters because a
// float product can land just below a whole number, and truncation would then lose a step.
void Advance(ParticleEffectData& fx, float seconds) {
  for (int i = 0; i < static_cast<int>(std::lround(seconds * 50)); ++i) fx.Simulate(0.02f);
}
}  // namespace

TEST(ParticleEffect, EmitsAtItsRateAndParticlesExpire) {
  ParticleEffectData fx = Effect();
  Advance(fx, 0.2f);
  EXPECT_TRUE(fx.Particles().empty()) << "nothing before Play";
  fx.Play();
  EXPECT_TRUE(fx.IsPlaying());
  Advance(fx, 1.0f);
  // 20/s with a 0.5 s lifetime keeps about 10 alive.
  EXPECT_NEAR(static_cast<double>(fx.Particles().size()), 10.0, 1.0);
  const float cosMax = std::cos(30.0f * Runtime::kDeg2Rad);
  for (const Particle& p : fx.Particles()) {
    EXPECT_LT(p.age, p.lifetime);
    EXPECT_NEAR(p.velocity.Magnitude(), 2.0f, 1e-4f);
    // The cone opens 30 degrees around +y, so the y part of a unit velocity is at least cos 30,
    // about 0.866.
    EXPECT_GE(p.velocity.Normalized().y, cosMax - 1e-4f);
  }
  fx.Stop();
  EXPECT_FALSE(fx.IsPlaying());
  EXPECT_TRUE(fx.IsAlive());
  // 0.6 s outlasts the 0.5 s lifetime, so particles that were still in flight at Stop have expired
  // by the end.
  Advance(fx, 0.6f);
  EXPECT_TRUE(fx.Particles().empty());
  EXPECT_FALSE(fx.IsAlive());
}

TEST(ParticleEffect, OneShotBurstStopsAfterItsCycle) {
  ParticleEffectData fx = Effect();
  fx.settings.looping = false;
  fx.settings.emissionRate = 0;
  fx.settings.burstCount = 12;
  fx.settings.maxParticles = 8;
  fx.Play();
  EXPECT_EQ(fx.Particles().size(), 8u) << "the cap holds";
  // 1.1 s passes both the 1 s cycle and the 0.5 s lifetime of the burst.
  Advance(fx, 1.1f);
  EXPECT_FALSE(fx.IsPlaying());
  EXPECT_TRUE(fx.Particles().empty());
  // A very long step on a looping effect stays bounded and keeps emitting.
  ParticleEffectData loop = Effect();
  loop.settings.duration = 1e-3f;
  loop.Play();
  // A billion cycles of 1 ms fit in this one step, so work done cycle by cycle would take far too
  // long.
  loop.Simulate(1e6f);
  EXPECT_TRUE(loop.IsPlaying());
  EXPECT_LE(static_cast<int>(loop.Particles().size()), loop.settings.maxParticles);
}

TEST(ParticleEffect, ConfinedParticlesStopAtTheBoxAndSlideAlongIt) {
  ParticleEffectData fx = Effect();
  fx.settings.gravity = 9;
  fx.settings.startLifetime = 2;
  fx.settings.coneAngle = 60;
  fx.Play();
  const Runtime::Vector3 lo{-0.1f, -0.5f, -0.1f}, hi{0.1f, 10, 0.1f};
  // 60 steps are 1.2 s, under the 2 s lifetime, so the front particle is still an early one. Even
  // launched straight up at 2 against a pull of 9, it is back down at -0.5 after about 0.62 s.
  for (int i = 0; i < 60; ++i) {
    fx.Simulate(0.02f);
    fx.Confine(lo, hi);
  }
  ASSERT_FALSE(fx.Particles().empty());
  for (const Particle& p : fx.Particles()) {
    EXPECT_GE(p.position.x, lo.x);
    EXPECT_LE(p.position.x, hi.x);
    EXPECT_GE(p.position.z, lo.z);
    EXPECT_LE(p.position.z, hi.z);
    EXPECT_GE(p.position.y, lo.y);
  }
  // The first drops have fallen onto the floor and lie there.
  EXPECT_EQ(fx.Particles().front().position.y, lo.y);
  EXPECT_GE(fx.Particles().front().velocity.y, 0.0f);
}

TEST(ParticleEffect, SameSeedSameParticles) {
  ParticleEffectData a = Effect(), b = Effect();
  a.Play();
  b.Play();
  Advance(a, 0.4f);
  Advance(b, 0.4f);
  ASSERT_EQ(a.Particles().size(), b.Particles().size());
  ASSERT_FALSE(a.Particles().empty());
  for (std::size_t i = 0; i < a.Particles().size(); ++i)
    EXPECT_EQ(a.Particles()[i].velocity, b.Particles()[i].velocity);
  // Replaying restarts the random sequence.
  Vector3 first = a.Particles().front().velocity;
  a.Stop(true);
  a.Play();
  Advance(a, 0.4f);
  EXPECT_EQ(a.Particles().front().velocity, first);
  ParticleEffectData c = Effect();
  c.settings.seed = 8;
  c.Play();
  Advance(c, 0.4f);
  EXPECT_NE(c.Particles().front().velocity, first);
}

TEST(ParticleEffect, ColourAndRendererTint) {
  ParticleEffectData fx = Effect();
  fx.settings.startColor = {1, 0.5f, 0.2f, 1};
  // At age 0.25 of 1 the alpha keys give 0.75, and white leaves the start colour's green at 0.5.
  fx.settings.colorOverLifetime = Gradient({{Color::White(), 0}}, {{1, 0}, {0, 1}});
  Particle p;
  p.lifetime = 1;
  p.age = 0.25f;
  Color c = fx.ColorOf(p);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_FLOAT_EQ(c.a, 0.75f);
  // The renderer's material can be replaced by a tinted copy without touching the shared one.
  MaterialPtr shared = fx.renderer.material;
  fx.renderer.material = shared->Clone();
  fx.renderer.material->SetColor(Color::Red());
  EXPECT_EQ(shared->GetColor(), Color::White());
}

TEST(ParticleEffect, RejectsBadInput) {
  ParticleEffectData fx = Effect();
  EXPECT_THROW(fx.Simulate(-0.1f), std::invalid_argument);
  EXPECT_THROW(fx.Simulate(std::numeric_limits<float>::infinity()), std::invalid_argument);
  fx.settings.startLifetime = 0;
  EXPECT_THROW(fx.Play(), std::invalid_argument);
  EXPECT_FALSE(fx.IsPlaying());
  fx.settings.startLifetime = 1;
  fx.settings.coneAngle = 200;
  // Settings are checked on this call too, although the effect never started playing.
  EXPECT_THROW(fx.Simulate(0.02f), std::invalid_argument);
}
