/*
 * Turns authored fields into state a renderer can read, and keeps one list per drawable type of
 * the components that are enabled. Each drawable joins its engine's RenderRegistry in OnEnable and
 * leaves it in OnDisable; cameras use the same lists, which is how Camera::main and the spill's
 * room search find their objects without a scene walk. Materials are built on first request and
 * cached. Particle effects and spills advance their own simulation in Update, while lines and
 * projections are assembled from the current fields on each call.
 */
#include "platform/components/render_components.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/components/navigation_components.h"

namespace Runtime {

// ---------------------------------------------------------------- registry

RenderRegistry& RenderRegistry::Of(Engine& engine) {
  // The registry is made on first use, so whichever component is enabled first creates it and
  // later calls find the same one.
  if (auto* r = engine.GetSystem<RenderRegistry>()) return *r;
  auto made = std::make_shared<RenderRegistry>();
  // The reference is taken before the pointer is moved away; the registry object itself does not
  // move, so it stays valid for the return.
  RenderRegistry& ref = *made;
  engine.AddSystem(std::move(made));
  return ref;
}

// Gives null until something has been enlisted, since a lookup alone does not create the registry;
// callers must check.
RenderRegistry* RenderRegistry::Find(const Engine& engine) {
  return engine.GetSystem<RenderRegistry>();
}

namespace {
// The component's static type selects the list, through the registry's ListOf overloads. Adding
// the same component twice leaves one entry.
template <class T>
void Enlist(T* c) {
  RenderRegistry::Of(c->gameObject()->engine()).Add(c);
}
// The registry holds raw pointers, so every component that enlists has to delist before it goes
// away. Uses Find so that disabling does not create a registry.
template <class T>
void Delist(T* c) {
  if (auto* r = RenderRegistry::Find(c->gameObject()->engine())) r->Remove(c);
}
}  // namespace

// ---------------------------------------------------------------- materials

void MaterialAsset::Reflect(FieldVisitor& v) {
  Field(v, "Color", Color);
  Field(v, "Shader", Shader);
  Field(v, "Floats", Floats);
}

// Built in a local and stored only once every float is accepted, so a throw leaves nothing
// half-made cached and the next call tries again. After a success, later changes to Color, Shader
// or Floats do not reach the material.
const Render::MaterialPtr& MaterialAsset::Material() {
  if (!material_) {
    auto m = Render::Material::Create(GetName().empty() ? "Material" : GetName(), Shader);
    m->SetColor(Color);
    for (const MaterialFloat& f : Floats) {
      if (f.Name.empty())
        throw std::invalid_argument("MaterialAsset " + GetName() +
                                    ": a float property has an empty name");
      m->SetFloat(f.Name, f.Value);
    }
    material_ = std::move(m);
  }
  return material_;
}

// Resolved once and then kept: assigning the authored field directly after the first call changes
// nothing here, whereas SetMaterial replaces the cached pointer.
const Render::MaterialPtr& Renderer::material() {
  if (!material_) {
    if (auto asset = AuthoredMaterial())
      material_ = asset->Material();
    else
      material_ = Render::Material::Create("Default-Material");
  }
  return material_;
}

void MeshRenderer::Reflect(FieldVisitor& v) {
  Field(v, "Mesh", Mesh);
  Field(v, "Material", Material);
  Field(v, "Decal", Decal);
  Field(v, "Symbol", Symbol);
  Field(v, "SymbolColor", SymbolColor);
  Field(v, "CastShadows", CastShadows);
}

void MeshRenderer::OnEnable() { Enlist(this); }
void MeshRenderer::OnDisable() { Delist(this); }

// A null asset clears both the field and the cached material, so the next material() call falls
// back to a default one.
void MeshRenderer::SetMaterial(std::shared_ptr<MaterialAsset> asset) {
  Material = std::move(asset);
  Renderer::SetMaterial(Material ? Material->Material() : nullptr);
}

// ---------------------------------------------------------------- lines

void LineRenderer::Reflect(FieldVisitor& v) {
  Field(v, "PositionCount", PositionCount);
  Field(v, "Positions", Positions);
  Field(v, "Width", Width);
  Field(v, "ColorGradient", ColorGradient);
  Field(v, "Material", Material);
  Field(v, "Pattern", Pattern);
}

void LineRenderer::OnEnable() { Enlist(this); }
void LineRenderer::OnDisable() { Delist(this); }

// Brings Positions to PositionCount entries, because the two are separate fields that can be set
// apart. Shrinking drops the tail; growing appends default points.
void LineRenderer::Fit() {
  if (PositionCount < 0)
    throw std::invalid_argument("LineRenderer " + GetName() + ": PositionCount is negative (" +
                                std::to_string(PositionCount) + ")");
  Positions.resize(static_cast<std::size_t>(PositionCount));
}

void LineRenderer::SetPositionCount(int count) {
  if (count < 0)
    throw std::invalid_argument("LineRenderer::SetPositionCount: negative count " +
                                std::to_string(count));
  PositionCount = count;
  Fit();
}

// Being const, this cannot call Fit, so it tolerates a short list: with PositionCount 3 and one
// stored point, index 2 gives a default Vector3 and index 3 throws.
Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= PositionCount)
    throw std::out_of_range("LineRenderer::GetPosition: index " + std::to_string(index) +
                            " outside [0, " + std::to_string(PositionCount) + ")");
  auto i = static_cast<std::size_t>(index);
  return i < Positions.size() ? Positions[i] : Vector3{};
}

void LineRenderer::SetPosition(int index, Vector3 position) {
  if (index < 0 || index >= PositionCount)
    throw std::out_of_range("LineRenderer::SetPosition: index " + std::to_string(index) +
                            " outside [0, " + std::to_string(PositionCount) + ")");
  Fit();
  Positions[static_cast<std::size_t>(index)] = position;
}

void LineRenderer::SetPositions(std::span<const Vector3> positions) {
  Fit();
  for (std::size_t i = 0; i < positions.size() && i < Positions.size(); ++i)
    Positions[i] = positions[i];
}

void LineRenderer::SetWidth(float width) {
  // Written as a negated test so that NaN is refused along with negative widths.
  if (!(width >= 0))
    throw std::invalid_argument("LineRenderer::SetWidth: width must be >= 0, got " +
                                std::to_string(width));
  Width = width;
}

Render::Polyline LineRenderer::polyline() const {
  Render::Polyline line;
  line.SetPositionCount(PositionCount);
  // Reads through GetPosition so that slots without a stored point are still filled.
  for (int i = 0; i < PositionCount; ++i) line.SetPosition(i, GetPosition(i));
  line.SetWidth(Width);
  line.SetColorGradient(ColorGradient);
  return line;
}

// ---------------------------------------------------------------- particles

void ParticleSystem::Reflect(FieldVisitor& v) {
  Render::ParticleSettings& s = effect_.settings;
  Field(v, "PlayOnAwake", PlayOnAwake);
  Field(v, "Duration", s.duration);
  Field(v, "Looping", s.looping);
  Field(v, "EmissionRate", s.emissionRate);
  Field(v, "BurstCount", s.burstCount);
  Field(v, "StartLifetime", s.startLifetime);
  Field(v, "StartSpeed", s.startSpeed);
  Field(v, "StartSize", s.startSize);
  Field(v, "StartColor", s.startColor);
  Field(v, "ColorOverLifetime", s.colorOverLifetime);
  Field(v, "ConeAngle", s.coneAngle);
  Field(v, "ShapeRadius", s.shapeRadius);
  Field(v, "Gravity", s.gravity);
  Field(v, "MaxParticles", s.maxParticles);
  // The seed passes through a signed 64-bit value so that the range can be checked before
  // narrowing; cast directly, -1 would silently become 4294967295.
  std::int64_t seed = s.seed;
  Field(v, "Seed", seed);
  if (seed < 0 || seed > static_cast<std::int64_t>(UINT32_MAX))
    throw std::invalid_argument("ParticleSystem: Seed must be in [0, 4294967295], got " +
                                std::to_string(seed));
  s.seed = static_cast<std::uint32_t>(seed);
  Field(v, "Material", Material);
}

void ParticleSystem::Awake() {
  effect_.settings.Validate();
  if (Material) effect_.renderer.material = Material->Material();
  if (PlayOnAwake) effect_.Play();
}

void ParticleSystem::Update() {
  if (effect_.IsAlive()) effect_.Simulate(gameObject()->engine().time().deltaTime);
}

void ParticleSystem::OnEnable() { Enlist(this); }
void ParticleSystem::OnDisable() { Delist(this); }

// ---------------------------------------------------------------- characters, walls, spills

void CharacterRenderer::Reflect(FieldVisitor& v) {
  Field(v, "Shirt", Shirt);
  Field(v, "Accent", Accent);
  Field(v, "Trousers", Trousers);
  Field(v, "Skin", Skin);
  Field(v, "Hair", Hair);
  Field(v, "Symbol", Symbol);
}

void CharacterRenderer::OnEnable() { Enlist(this); }
void CharacterRenderer::OnDisable() { Delist(this); }

void RoomWalls::Reflect(FieldVisitor& v) {
  Field(v, "Size", Size);
  Field(v, "Height", Height);
  Field(v, "Thickness", Thickness);
  Field(v, "Material", Material);
}

void RoomWalls::OnEnable() { Enlist(this); }
void RoomWalls::OnDisable() { Delist(this); }

// A NavMeshFloor on the same object takes precedence over the Size field.
Vector2 RoomWalls::FloorSize() const {
  if (auto* floor = GetComponent<NavMeshFloor>()) return floor->Size;
  return Size;
}

void SpillEmitter::Reflect(FieldVisitor& v) {
  Field(v, "TiltDegrees", TiltDegrees);
  Field(v, "Count", Count);
  Field(v, "Speed", Speed);
  Field(v, "Size", Size);
  Field(v, "Color", Color);
}

// Copies the fields into the effect once, so later changes to Count, Speed, Size or Color have no
// effect on it; TiltDegrees is read every frame instead.
void SpillEmitter::Awake() {
  Render::ParticleSettings& s = effect_.settings;
  s.looping = false;
  s.duration = 0.5f;
  // With no steady emission and no looping, all drops come from the burst. The particle cap equals
  // the burst, so the default Count of 14 fits whole; negative counts become 0.
  s.emissionRate = 0;
  s.burstCount = std::max(0, Count);
  s.maxParticles = std::max(0, Count);
  s.startLifetime = 0.9f;
  s.startSpeed = std::max(0.0f, Speed);
  s.startSize = std::max(0.0f, Size);
  s.startColor = Color;
  s.coneAngle = 55;
  s.gravity = 6.0f;
  s.colorOverLifetime = Render::Gradient({}, {{1, 0}, {1, 0.7f}, {0, 1}});
  s.seed = 11;
  effect_.settings.Validate();
}

// Live drops are simulated before the tilt is tested, so a spill that starts in this frame first
// moves in the next one.
void SpillEmitter::Update() {
  const float dt = gameObject()->engine().time().deltaTime;
  if (effect_.IsAlive()) {
    effect_.Simulate(dt);
    ConfineToRoom();
  }
  // Cosine of the angle between the object's up axis and world up: 1 upright, 0 on its side, -1
  // upside down.
  const float up = Vector3::Dot(transform()->rotation() * Vector3::Up(), Vector3::Up());
  // limitFor_ starts as NaN, which equals nothing, so the first frame always computes the limit.
  // For 60 degrees it is 0.5, and tipping further makes the cosine smaller, hence the less-than
  // test below.
  if (!(TiltDegrees == limitFor_)) {
    limitFor_ = TiltDegrees;
    limit_ = std::cos(TiltDegrees * kPi / 180.0f);
  }
  const float limit = limit_;
  if (!spilled_ && up < limit) {
    spilled_ = true;
    // The origin is fixed at the moment of tipping, so the drops do not follow the object if it is
    // carried on.
    origin_ = transform()->position();
    effect_.Play();
  } else if (spilled_ && up > 0.95f && !effect_.IsAlive()) {
    // Rearming needs the object within about 18 degrees of upright (cosine 0.95) and the last
    // drops gone, so wobbling around the tilt limit does not restart the effect.
    spilled_ = false;
  }
}

// Drops land on the floor of the room they were spilled in and stop at its walls, instead of
// flying out over the low walls and falling past the floor.
void SpillEmitter::ConfineToRoom() {
  RenderRegistry* registry = RenderRegistry::Find(gameObject()->engine());
  if (!registry) return;
  for (const RoomWalls* w : registry->walls()) {
    const Vector2 size = w->FloorSize();
    const Vector3 c = w->transform()->position();
    // Floor rectangle around the walls' position, open upwards. A 4 by 6 floor centred on x 10, z
    // 0 spans x 8 to 12 and z -3 to 3.
    const Vector3 lo{c.x - size.x * 0.5f, c.y, c.z - size.y * 0.5f};
    const Vector3 hi{c.x + size.x * 0.5f, std::numeric_limits<float>::max(), c.z + size.y * 0.5f};
    // The room is chosen by where the spill began, edges included, and the first match wins; if
    // none contains it, the drops are left unconfined.
    if (origin_.x < lo.x || origin_.x > hi.x || origin_.z < lo.z || origin_.z > hi.z) continue;
    // A thin lift keeps the drops' discs out of the floor's depth.
    effect_.Confine(lo - origin_ + Vector3{0, 0.01f, 0}, hi - origin_);
    return;
  }
}

void SpillEmitter::OnEnable() { Enlist(this); }
void SpillEmitter::OnDisable() { Delist(this); }

// ---------------------------------------------------------------- camera

void Camera::Reflect(FieldVisitor& v) {
  Field(v, "FieldOfView", FieldOfView);
  Field(v, "Near", Near);
  Field(v, "Far", Far);
}

Camera* Camera::main() {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) return nullptr;
  RenderRegistry* registry = RenderRegistry::Find(*engine);
  if (!registry) return nullptr;
  const auto& cameras = registry->cameras();
  // A tagged camera anywhere in the list beats an untagged one, so the whole list is searched
  // before falling back to its front entry.
  for (Camera* c : cameras)
    if (c->gameObject()->tag() == "MainCamera") return c;
  return cameras.empty() ? nullptr : cameras.front();
}

void Camera::OnEnable() { Enlist(this); }
void Camera::OnDisable() { Delist(this); }

// Made afresh on each call from the current lens, screen size and transform, so a result that is
// kept does not follow later camera movement or resizing.
Render::CameraProjection Camera::Projection() const {
  Render::CameraProjection p;
  p.SetPerspective(FieldOfView, Near, Far);
  const Engine& engine = gameObject()->engine();
  p.SetViewport(engine.screenWidth(), engine.screenHeight());
  p.SetPose(transform()->position(), transform()->rotation());
  return p;
}

}  // namespace Runtime
