#pragma once
// Draws a SceneDrawList with OpenGL 3.3 core. Needs a current context with GLEW initialised for
// its whole life (construction creates the shaders and meshes, destruction frees them).

#include <array>
#include <memory>

#include "platform/window/scene_draw_list.h"

namespace Runtime::Window {

class GlRenderer {
 public:
  // Behind the scene where nothing is drawn.
  static constexpr Color kClearColor{0.62f, 0.76f, 0.86f, 1};

  // std::runtime_error with the driver's message when a shader does not build.
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Clears the viewport (framebuffer pixels) and draws the list.
  void Draw(const SceneDrawList& list, int viewportWidth, int viewportHeight);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Runtime::Window
