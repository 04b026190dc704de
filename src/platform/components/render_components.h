#pragma once
// Render components: the data the renderer draws (materials, meshes, lines, particles,
// characters, room walls) and the camera that turns screen points into rays. Nothing here draws;
// it only holds state. Each drawable registers itself with the engine's RenderRegistry while it
// is enabled on an active object, so a frame reads short lists instead of walking the scene.

#include <limits>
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
  // A Quad drawn as this flat shape instead of a square (rings, marks).
  Render::Decal Decal = Render::Decal::None;
  // A symbol on the mesh's top face (Quad: its front; Cube, Cylinder: the +y face).
  Render::Decal Symbol = Render::Decal::None;
  Runtime::Color SymbolColor = Runtime::Color::White();
  bool CastShadows = true;
  void Reflect(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;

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
  Render::LinePattern Pattern = Render::LinePattern::Solid;
  void Reflect(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;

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
  void OnEnable() override;
  void OnDisable() override;

 private:
  Render::ParticleEffectData effect_;
};

// A person drawn with capsules: the limbs of the RagdollPuppet on its object when it has one
// (the shapes the physics simulates), else the pose of the Animator on its object at its
// transform (seated guests). Head and forearms in Skin, pelvis and legs in Trousers, upper arms
// in Shirt, the chest in Accent; a Symbol floats above the head as a badge.
class CharacterRenderer : public Component {
  RUNTIME_TYPE(CharacterRenderer, "Runtime.CharacterRenderer")
 public:
  Runtime::Color Shirt{0.95f, 0.95f, 0.95f, 1};
  Runtime::Color Accent{0.95f, 0.95f, 0.95f, 1};
  Runtime::Color Trousers{0.17f, 0.18f, 0.24f, 1};
  Runtime::Color Skin{0.95f, 0.78f, 0.64f, 1};
  Runtime::Color Hair{0.25f, 0.17f, 0.12f, 1};
  Render::Decal Symbol = Render::Decal::None;
  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
};

// Low walls around a room's floor rectangle: the Size of the NavMeshFloor on its object when it
// has one (so rooms of any size get walls), else Size; centred on the object, turned by its yaw.
class RoomWalls : public Component {
  RUNTIME_TYPE(RoomWalls, "Runtime.RoomWalls")
 public:
  Vector2 Size{0, 0};
  float Height = 0.45f;
  float Thickness = 0.25f;
  std::shared_ptr<MaterialAsset> Material;
  void Reflect(FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
  // Width and depth of the floor the walls stand around.
  Vector2 FloorSize() const;
};

// Drops spilled from its object (a cup, a bottle) once it tips past TiltDegrees; armed again
// when it stands upright. Simulated in world space where it tipped.
class SpillEmitter : public Component {
  RUNTIME_TYPE(SpillEmitter, "Runtime.SpillEmitter")
 public:
  float TiltDegrees = 60.0f;
  std::int32_t Count = 14;
  float Speed = 1.6f;
  float Size = 0.07f;
  Runtime::Color Color{0.55f, 0.8f, 1.0f, 0.9f};
  void Reflect(FieldVisitor& v) override;
  void Awake() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;

  const Render::ParticleEffectData& effect() const { return effect_; }
  Vector3 origin() const { return origin_; }
  bool spilled() const { return spilled_; }

 private:
  void ConfineToRoom();

  Render::ParticleEffectData effect_;
  Vector3 origin_;
  bool spilled_ = false;
  // cos(TiltDegrees), worked out again only when the field changes.
  float limitFor_ = std::numeric_limits<float>::quiet_NaN();
  float limit_ = 0.0f;
};

class Camera : public Component {
  RUNTIME_TYPE(Camera, "Runtime.Camera")
 public:
  float FieldOfView = 60.0f;  // vertical, degrees
  float Near = 0.3f;
  float Far = 1000.0f;
  void Reflect(FieldVisitor& v) override;

  // The first enabled camera on an active object tagged "MainCamera", else the first enabled
  // camera (in the order they were enabled); none when there is no camera.
  static Camera* main();
  void OnEnable() override;
  void OnDisable() override;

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

// The drawables that are enabled on active objects, kept by their OnEnable/OnDisable (the
// order is not the hierarchy's: removal swaps the last entry in). One per engine.
class RenderRegistry : public ISystem {
 public:
  static RenderRegistry& Of(Engine& engine);
  static RenderRegistry* Find(const Engine& engine);

  const std::vector<MeshRenderer*>& meshes() const { return meshes_; }
  const std::vector<LineRenderer*>& lines() const { return lines_; }
  const std::vector<ParticleSystem*>& particles() const { return particles_; }
  const std::vector<CharacterRenderer*>& characters() const { return characters_; }
  const std::vector<RoomWalls*>& walls() const { return walls_; }
  const std::vector<SpillEmitter*>& spills() const { return spills_; }
  const std::vector<Camera*>& cameras() const { return cameras_; }
  // Grows whenever a drawable is added or removed, so caches can tell the set changed.
  std::uint64_t version() const { return version_; }

  template <class T>
  void Add(T* c) {
    auto& list = ListOf(c);
    for (T* e : list)
      if (e == c) return;
    list.push_back(c);
    ++version_;
  }
  template <class T>
  void Remove(T* c) {
    auto& list = ListOf(c);
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == c) {
        list[i] = list.back();
        list.pop_back();
        ++version_;
        return;
      }
  }

 private:
  std::vector<MeshRenderer*>& ListOf(MeshRenderer*) { return meshes_; }
  std::vector<LineRenderer*>& ListOf(LineRenderer*) { return lines_; }
  std::vector<ParticleSystem*>& ListOf(ParticleSystem*) { return particles_; }
  std::vector<CharacterRenderer*>& ListOf(CharacterRenderer*) { return characters_; }
  std::vector<RoomWalls*>& ListOf(RoomWalls*) { return walls_; }
  std::vector<SpillEmitter*>& ListOf(SpillEmitter*) { return spills_; }
  std::vector<Camera*>& ListOf(Camera*) { return cameras_; }

  std::vector<MeshRenderer*> meshes_;
  std::vector<LineRenderer*> lines_;
  std::vector<ParticleSystem*> particles_;
  std::vector<CharacterRenderer*> characters_;
  std::vector<RoomWalls*> walls_;
  std::vector<SpillEmitter*> spills_;
  std::vector<Camera*> cameras_;
  std::uint64_t version_ = 0;
};

}  // namespace Runtime
