/*
 * Runs a particle emitter on the CPU. Play checks the settings, reseeds the generator and emits
 * the opening burst; each Simulate then moves and ages the live particles, erases expired ones
 * and, while playing, turns elapsed time into new particles through Emit. The two share time_, the
 * place in the cycle, and emitDebt_, the fraction of a particle carried between steps. Random
 * numbers are drawn only in Emit, so changing the number or order of its draws changes every later
 * particle.
 */
#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Runtime::Render {

namespace {
void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string("ParticleSettings: ") + what);
}
bool Finite(float v) { return std::isfinite(v); }
}  // namespace

void ParticleSettings::Validate() const {
  // The comparison alone rejects NaN but would let infinity through. Zero is refused because
  // Simulate's loop would make no progress through cycles of no length.
  Require(Finite(duration) && duration > 0, "duration must be > 0");
  Require(Finite(emissionRate) && emissionRate >= 0, "emissionRate must be >= 0");
  Require(burstCount >= 0, "burstCount must be >= 0");
  Require(Finite(startLifetime) && startLifetime > 0, "startLifetime must be > 0");
  Require(Finite(startSpeed) && startSpeed >= 0, "startSpeed must be >= 0");
  Require(Finite(startSize) && startSize >= 0, "startSize must be >= 0");
  Require(Finite(coneAngle) && coneAngle >= 0 && coneAngle <= 180, "coneAngle must be in [0, 180]");
  Require(Finite(shapeRadius) && shapeRadius >= 0, "shapeRadius must be >= 0");
  Require(Finite(gravity), "gravity must be finite");
  Require(maxParticles >= 0, "maxParticles must be >= 0");
}

float ParticleEffectData::Random01() {
  // xorshift32: small, fast, and identical on every platform.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float exactly, so the result stays in [0, 1) and never rounds up to 1.
  // For example, rng_ at 0x80000000 gives 8388608 / 16777216 = 0.5.
  return static_cast<float>(rng_ >> 8) * (1.0f / 16777216.0f);
}

void ParticleEffectData::Play() {
  if (playing_) return;
  // Checked before any state changes, so bad settings throw and leave the effect stopped.
  settings.Validate();
  playing_ = true;
  time_ = 0;
  emitDebt_ = 0;
  rng_ = settings.seed != 0 ? settings.seed : 0x9e3779b9u;  // xorshift must not start at 0
  // Particles left from an earlier run are not cleared; they count against maxParticles and can
  // cut this burst short.
  Emit(settings.burstCount);
}

void ParticleEffectData::Stop(bool clear) {
  playing_ = false;
  if (clear) Clear();
}

void ParticleEffectData::Emit(int count) {
  // Lowest allowed cosine of the angle from +y: 0 degrees gives 1 (straight up), 90 gives 0 (half
  // sphere), 180 gives -1 (full sphere).
  const float cosMax = std::cos(settings.coneAngle * kDeg2Rad);
  for (int i = 0; i < count; ++i) {
    // At the cap the rest of the request is dropped, not queued, and draws no random numbers.
    if (static_cast<int>(particles_.size()) >= settings.maxParticles) return;
    // Uniform direction on the spherical cap around +y.
    float cosT = 1.0f - Random01() * (1.0f - cosMax);
    float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    float phi = Random01() * 2.0f * kPi;
    Vector3 dir{sinT * std::cos(phi), cosT, sinT * std::sin(phi)};
    // Uniform point on the spawn disc.
    float r = settings.shapeRadius * std::sqrt(Random01());
    float a = Random01() * 2.0f * kPi;
    Particle p;
    p.position = {r * std::cos(a), 0.0f, r * std::sin(a)};
    p.velocity = dir * settings.startSpeed;
    p.lifetime = settings.startLifetime;
    p.size = settings.startSize;
    particles_.push_back(p);
  }
}

void ParticleEffectData::Confine(Vector3 lo, Vector3 hi) {
  // Clamps one axis and removes only outward velocity: with a = 0, x = -0.2 and v = -3 become 0
  // and 0, while v = 2 would be kept.
  auto keep = [](float& x, float& v, float a, float b) {
    if (x < a) x = a, v = std::max(v, 0.0f);
    if (x > b) x = b, v = std::min(v, 0.0f);
  };
  for (Particle& p : particles_) {
    keep(p.position.x, p.velocity.x, lo.x, hi.x);
    keep(p.position.y, p.velocity.y, lo.y, hi.y);
    keep(p.position.z, p.velocity.z, lo.z, hi.z);
  }
}

void ParticleEffectData::Simulate(float dt) {
  // The negated comparison also rejects NaN, for which dt < 0 would be false.
  if (!(dt >= 0.0f) || std::isinf(dt))
    throw std::invalid_argument("ParticleEffectData: dt must be a finite value >= 0");
  settings.Validate();
  const Vector3 accel{0.0f, -settings.gravity, 0.0f};
  for (Particle& p : particles_) {
    p.age += dt;
    // Velocity is updated before position, so the new speed moves the particle: from rest with
    // gravity 10 and dt 0.1, velocity becomes -1 and y drops by 0.1.
    p.velocity += accel * dt;
    p.position += p.velocity * dt;
  }
  // Erasing before emission frees room under the cap for new particles, which start at age 0 and
  // first move on the next call.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (!playing_) return;

  // Emit for the time up to the end of the cycle, then wrap (looping) or stop.
  float remaining = dt;
  // Particles born more than a cycle before the end of a long step would be emitted at the
  // origin anyway: simulate only the last whole cycle, keeping the cycle phase.
  if (settings.looping && remaining > 2.0f * settings.duration)
    remaining = std::fmod(remaining, settings.duration) + settings.duration;
  // Each pass runs up to the next cycle end. With duration 1, time_ 0.75 and dt 0.5, the first
  // pass takes 0.25 and wraps, and the second takes the other 0.25 and breaks.
  while (playing_) {
    float step = std::min(remaining, settings.duration - time_);
    // At rate 10 a step of 0.25 adds 2.5: two particles are emitted and 0.5 is carried over. The
    // upper bound loses nothing useful, as Emit cannot place more than maxParticles.
    emitDebt_ = std::min(emitDebt_ + settings.emissionRate * step,
                         static_cast<float>(settings.maxParticles) + 1.0f);
    int n = static_cast<int>(emitDebt_);
    emitDebt_ -= static_cast<float>(n);
    Emit(n);
    time_ += step;
    remaining -= step;
    if (time_ < settings.duration) break;
    if (!settings.looping) {
      playing_ = false;
      break;
    }
    // A step ending exactly on the boundary emits the next cycle's burst now, so the following
    // call does not emit it again.
    time_ = 0;
    Emit(settings.burstCount);
    if (remaining <= 0.0f) break;
  }
}

Color ParticleEffectData::ColorOf(const Particle& p) const {
  // A lifetime of zero reads the end of the gradient instead of dividing by zero.
  Color g = settings.colorOverLifetime.Evaluate(p.lifetime > 0 ? p.age / p.lifetime : 1.0f);
  Color s = settings.startColor;
  return {s.r * g.r, s.g * g.g, s.b * g.b, s.a * g.a};
}

}  // namespace Runtime::Render
