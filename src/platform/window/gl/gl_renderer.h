#pragma once
// Draws a SceneDrawList with OpenGL 3.3 core. Needs a current context with GLEW initialised for
// its whole life (construction creates the shaders and meshes, destruction frees them).
//
// A frame is a handful of instanced draws whatever the scene holds: the shadow map (one draw per
// mesh kind of shadow casters), the opaque meshes (one per kind), blended meshes (one per run of
// a kind, farthest first), every decal, the lines and the particles. Instance data, line and
// particle vertices go into buffers that only grow, so a steady frame allocates nothing.

#include <memory>

#include "platform/window/scene_draw_list.h"

namespace Runtime::Window {

struct RenderSettings {
  bool shadows = true;
  // Samples per pixel of the scene's offscreen target; 0 or 1 draws straight to the window.
  // Clamped to what the driver offers; when the target cannot be made, drawing falls back to
  // the window without multisampling.
  int msaaSamples = 4;
  int shadowMapSize = 2048;
};

class GlRenderer {
 public:
  // Behind the scene where nothing is drawn.
  static constexpr Color kClearColor{0.33f, 0.27f, 0.24f, 1};

  // std::runtime_error with the driver's message when a shader does not build.
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  void SetSettings(const RenderSettings& s) { settings_ = s; }
  const RenderSettings& settings() const { return settings_; }

  // Clears the viewport (framebuffer pixels) and draws the list into the window's back buffer.
  void Draw(const SceneDrawList& list, int viewportWidth, int viewportHeight);

  // Of the last Draw: OpenGL draw calls, and the samples the scene was drawn with (1 without
  // multisampling).
  int drawCalls() const { return drawCalls_; }
  int samplesUsed() const { return samplesUsed_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RenderSettings settings_;
  int drawCalls_ = 0;
  int samplesUsed_ = 1;
};

}  // namespace Runtime::Window
