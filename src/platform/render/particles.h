#pragma once
// A small particle effect: emitter settings, a deterministic simulation in the emitter's local
// space, and a renderer part holding the material the particles are drawn with.
//
// Particles leave the emitter's origin (or a disc of `shapeRadius` in its xz plane) inside a
// cone of `coneAngle` degrees around local +y. The same settings and seed always give the same
// particles for the same sequence of Play/Stop/Simulate calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/math.h"
#include "platform/render/gradient.h"
#include "platform/render/material.h"

namespace Runtime::Render {

struct ParticleSettings {
  float duration = 1.0f;       // length of one emission cycle, seconds (> 0)
  bool looping = true;         // false: emission stops after one cycle
  float emissionRate = 10.0f;  // particles per second (>= 0)
  int burstCount = 0;          // particles emitted at once at the start of every cycle (>= 0)
  float startLifetime = 1.0f;  // seconds (> 0)
  float startSpeed = 1.0f;     // world units per second (>= 0)
  float startSize = 0.1f;      // world units (>= 0)
  Color startColor = Color::White();
  Gradient colorOverLifetime;  // multiplies startColor by the particle's age / lifetime
  float coneAngle = 25.0f;     // degrees in [0, 180]
  float shapeRadius = 0.0f;    // spawn disc radius (>= 0)
  float gravity = 0.0f;        // acceleration along -y, world units per second squared
  int maxParticles = 256;      // live particles are capped at this (>= 0)
  std::uint32_t seed = 1;      // the random sequence restarts from it on every Play()

  // Throws std::invalid_argument naming the first setting out of its range.
  void Validate() const;
};

struct Particle {
  Vector3 position;  // emitter space
  Vector3 velocity;
  float age = 0;
  float lifetime = 1;
  float size = 0.1f;
};

// What draws the particles: the material the game tints ("its renderer").
struct ParticleRendererData {
  MaterialPtr material = Material::Create("Default-Particle", "Particle");
};

class ParticleEffectData {
 public:
  ParticleSettings settings;
  ParticleRendererData renderer;

  // Starts emitting from the beginning of a cycle, reseeding the random sequence. Playing an
  // effect that already plays changes nothing.
  void Play();
  // Stops emitting; live particles finish their lives unless `clear` removes them at once.
  void Stop(bool clear = false);
  void Clear() { particles_.clear(); }
  bool IsPlaying() const { return playing_; }
  // Playing, or still showing particles.
  bool IsAlive() const { return playing_ || !particles_.empty(); }
  // Seconds into the current cycle.
  float Time() const { return time_; }

  // Ages and moves live particles, removes those past their lifetime, then emits while
  // playing. Throws std::invalid_argument for a negative or non-finite dt or bad settings.
  void Simulate(float dt);

  const std::vector<Particle>& Particles() const { return particles_; }
  // Keeps live particles inside the box [lo, hi] (emitter space): one that reaches a side stops
  // moving across it and slides along it, as a drop does on a floor or a wall.
  void Confine(Vector3 lo, Vector3 hi);
  // A particle's colour before the renderer's tint.
  Color ColorOf(const Particle& p) const;

 private:
  float Random01();
  void Emit(int count);

  std::vector<Particle> particles_;
  bool playing_ = false;
  float time_ = 0;
  float emitDebt_ = 0;  // fractional particles owed by the emission rate
  std::uint32_t rng_ = 1;
};

}  // namespace Runtime::Render
