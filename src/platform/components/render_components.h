#pragma once
// Render components: the data the renderer draws (materials, meshes, lines, particles) and the
// camera that turns screen points into rays. Nothing here draws; it only holds state.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/components/render_fields.h"
#include "platform/core/config_asset.h"
#include "platform/core/engine.h"
#include "platform/render/camera_projection.h"
#include "platform/render/material.h"
#include "platform/render/particles.h"
#include "platform/render/polyline.h"

namespace Runtime {

struct MaterialFloat {
  std::string Name;
  float Value = 0;
  void Reflect(FieldVisitor& v) {
    Field(v, "Name", Name);
    Field(v, "Value", Value);
  }
};

// An authored material. Material() builds the render material from the fields once and then
// hands out that same shared material (renderers that use this asset share it).
class MaterialAsset : public ConfigAsset {
  RUNTIME_TYPE(MaterialAsset, "Runtime.MaterialAsset")
 public:
  Runtime::Color Color = Runtime::Color::White();
  std::string Shader = "Standard";
  std::vector<MaterialFloat> Floats;
  void Reflect(FieldVisitor& v) override;

  // std::invalid_argument when a float property has an empty name.
  const Render::MaterialPtr& Material();

 private:
  Render::MaterialPtr material_;
};

// Base of the components that draw with a material.
class Renderer : public Component {
 public:
  // The material drawn with: the one set by SetMaterial, else the authored asset's shared
  // material, else a default material of this renderer's own.
  const Render::MaterialPtr& material();
  const Render::MaterialPtr& sharedMaterial() { return material(); }
  void SetMaterial(Render::MaterialPtr m) { material_ = std::move(m); }
  bool WantsUpdates() const override { return false; }

 protected:
  virtual std::shared_ptr<MaterialAsset> AuthoredMaterial() const { return nullptr; }

 private:
  Render::MaterialPtr material_;
};

class MeshRenderer : public Renderer {
  RUNTIME_TYPE(MeshRenderer, "Runtime.MeshRenderer")
 public:
  Render::MeshKind Mesh = Render::MeshKind::Cube;
  std::shared_ptr<MaterialAsset> Material;
  void Reflect(FieldVisitor& v) override;

  using Renderer::SetMaterial;
  // Assigns an authored material: this renderer then draws with the asset's shared material.
  void SetMaterial(std::shared_ptr<MaterialAsset> asset);

 protected:
  std::shared_ptr<MaterialAsset> AuthoredMaterial() const override { return Material; }
};

class LineRenderer : public Renderer {
  RUNTIME_TYPE(LineRenderer, "Runtime.LineRenderer")
 public:
  std::int32_t PositionCount = 2;
  std::vector<Vector3> Positions;  // world space; missing slots read as the origin
  float Width = 0.1f;
  Render::Gradient ColorGradient;
  std::shared_ptr<MaterialAsset> Material;
  void Reflect(FieldVisitor& v) override;

  int positionCount() const { return PositionCount; }
  // std::invalid_argument for a negative count.
  void SetPositionCount(int count);
  // std::out_of_range unless 0 <= index < positionCount().
  Vector3 GetPosition(int index) const;
  void SetPosition(int index, Vector3 position);
  // One entry per slot, in order; extra entries are ignored, slots without one keep theirs.
  void SetPositions(std::span<const Vector3> positions);
  float width() const { return Width; }
  void SetWidth(float width);
  const Render::Gradient& colorGradient() const { return ColorGradient; }
  void SetColorGradient(Render::Gradient g) { ColorGradient = std::move(g); }

  // The line as the renderer draws it.
  Render::Polyline polyline() const;

 protected:
  std::shared_ptr<MaterialAsset> AuthoredMaterial() const override { return Material; }

 private:
  void Fit();
};

// A particle effect simulated every frame by the scaled frame time.
class ParticleSystem : public Component {
  RUNTIME_TYPE(ParticleSystem, "Runtime.ParticleSystem")
 public:
  bool PlayOnAwake = true;
  std::shared_ptr<MaterialAsset> Material;  // optional; else the effect's default material
  void Reflect(FieldVisitor& v) override;

  Render::ParticleEffectData& effect() { return effect_; }
  const Render::ParticleEffectData& effect() const { return effect_; }
  Render::ParticleSettings& settings() { return effect_.settings; }
  // What draws the particles: its material is the one to tint.
  Render::ParticleRendererData& renderer() { return effect_.renderer; }

  void Play() { effect_.Play(); }
  void Stop(bool clear = false) { effect_.Stop(clear); }
  bool isPlaying() const { return effect_.IsPlaying(); }
  bool IsAlive() const { return effect_.IsAlive(); }
  int particleCount() const { return static_cast<int>(effect_.Particles().size()); }

  void Awake() override;
  void Update() override;

 private:
  Render::ParticleEffectData effect_;
};

class Camera : public Component {
  RUNTIME_TYPE(Camera, "Runtime.Camera")
 public:
  float FieldOfView = 60.0f;  // vertical, degrees
  float Near = 0.3f;
  float Far = 1000.0f;
  void Reflect(FieldVisitor& v) override;

  // The first enabled camera on an active object tagged "MainCamera", else the first enabled
  // camera; none when there is no camera.
  static Camera* main();

  // The projection for the engine's current screen size and this object's placement;
  // std::invalid_argument when the lens fields are out of range.
  Render::CameraProjection Projection() const;
  // Screen pixels (origin top-left, y down); see Render::CameraProjection.
  Ray ScreenPointToRay(Vector3 screen) const { return Projection().ScreenPointToRay(screen); }
  Vector3 WorldToScreenPoint(Vector3 world) const { return Projection().WorldToScreenPoint(world); }
  Vector3 ScreenToWorldPoint(Vector3 screen) const {
    return Projection().ScreenToWorldPoint(screen);
  }
  bool WantsUpdates() const override { return false; }
};

}  // namespace Runtime
