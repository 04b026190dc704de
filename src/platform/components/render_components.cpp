#include "platform/components/render_components.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Runtime {

// ---------------------------------------------------------------- materials

void MaterialAsset::Reflect(FieldVisitor& v) {
  Field(v, "Color", Color);
  Field(v, "Shader", Shader);
  Field(v, "Floats", Floats);
}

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
}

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
}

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
  if (!(width >= 0))
    throw std::invalid_argument("LineRenderer::SetWidth: width must be >= 0, got " +
                                std::to_string(width));
  Width = width;
}

Render::Polyline LineRenderer::polyline() const {
  Render::Polyline line;
  line.SetPositionCount(PositionCount);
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

// ---------------------------------------------------------------- camera

void Camera::Reflect(FieldVisitor& v) {
  Field(v, "FieldOfView", FieldOfView);
  Field(v, "Near", Near);
  Field(v, "Far", Far);
}

Camera* Camera::main() {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) return nullptr;
  auto cameras = engine->FindObjectsOfType<Camera>();
  for (Camera* c : cameras)
    if (c->gameObject()->tag() == "MainCamera") return c;
  return cameras.empty() ? nullptr : cameras.front();
}

Render::CameraProjection Camera::Projection() const {
  Render::CameraProjection p;
  p.SetPerspective(FieldOfView, Near, Far);
  const Engine& engine = gameObject()->engine();
  p.SetViewport(engine.screenWidth(), engine.screenHeight());
  p.SetPose(transform()->position(), transform()->rotation());
  return p;
}

}  // namespace Runtime
