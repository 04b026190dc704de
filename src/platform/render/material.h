#pragma once
// Materials as the renderer and the scene components see them: a shader name, a main colour and
// named float and colour properties addressed by interned identifiers.
//
// Materials are shared: several renderers may hold one std::shared_ptr<Material>, so a change is
// seen by all of them. Code that must tint one renderer only gives it a Clone().

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/math/math.h"

namespace Runtime::Render {

// Process-wide identifier of a property name ("_fillPercent", "_Color"). The same name always
// gives the same id within a run; ids are positive and handed out in order of first use, so
// they are not stable across runs and must not be saved. Throws std::invalid_argument for an
// empty name. Thread-safe.
int PropertyToID(std::string_view name);
// The name behind an id from PropertyToID (for binding shader uniforms). Throws
// std::out_of_range for an id that was never handed out.
std::string PropertyName(int id);

// The property that holds a material's main colour.
inline constexpr std::string_view kMainColorProperty = "_Color";

class Material {
 public:
  explicit Material(std::string name = "Material", std::string shader = "Standard");
  static std::shared_ptr<Material> Create(std::string name = "Material",
                                          std::string shader = "Standard");

  // An independent copy: same name, shader, colour and properties; later changes to either
  // material do not reach the other.
  std::shared_ptr<Material> Clone() const;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Shader() const { return shader_; }
  void SetShader(std::string shader) { shader_ = std::move(shader); }

  // Main colour (property "_Color"); white by default.
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }

  // Colour properties by id; the id of "_Color" addresses the main colour. An unset colour
  // reads as white.
  void SetColor(int id, Color c);
  Color GetColor(int id) const;
  bool HasColor(int id) const;

  // Float properties by id. An unset float reads as 0.
  void SetFloat(int id, float value) { floats_[id] = value; }
  float GetFloat(int id) const;
  bool HasFloat(int id) const { return floats_.count(id) != 0; }
  void SetFloat(std::string_view name, float value) { SetFloat(PropertyToID(name), value); }
  float GetFloat(std::string_view name) const { return GetFloat(PropertyToID(name)); }

  // Everything set so far, for uploading to a shader (the main colour is not in Colors()).
  const std::map<int, float>& Floats() const { return floats_; }
  const std::map<int, Color>& Colors() const { return colors_; }

 private:
  std::string name_;
  std::string shader_;
  Color color_ = Color::White();
  std::map<int, float> floats_;
  std::map<int, Color> colors_;
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace Runtime::Render
