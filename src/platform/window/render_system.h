#pragma once
// The engine system that draws each frame (engine step 9): the scene through Camera::main()
// with OpenGL (see scene_draw_list.h for what is drawn and how), then the interface with
// ImGui (see ui_painter.h). It does not swap: the window loop does, after an optional
// screenshot.
//
// Made by the GameWindow, which owns the OpenGL context and the ImGui context; the engine holds
// the system, so the window detaches it when it closes and Render() then does nothing.

#include <memory>

#include "platform/core/engine.h"
#include "platform/window/gl/gl_renderer.h"
#include "platform/window/scene_draw_list.h"
#include "platform/window/ui_draw_list.h"

namespace Runtime::Window {

class UiPainter;

class RenderSystem : public ISystem {
 public:
  // Needs a current OpenGL 3.3 context with GLEW initialised and a current ImGui context whose
  // SDL2 and OpenGL3 backends are initialised. std::runtime_error when the shaders do not build.
  explicit RenderSystem(Engine& engine);
  ~RenderSystem() override;

  void Render() override;
  // Frees the OpenGL objects (the context must still be current); later frames draw nothing.
  void Detach();
  bool attached() const { return gl_ != nullptr; }
  long long framesDrawn() const { return framesDrawn_; }

  // Shadows and anti-aliasing (benchmarks compare frames with and without them).
  void SetSettings(const RenderSettings& s);
  // OpenGL draw calls of the last frame: the scene's and the interface's.
  int drawCalls() const { return drawCalls_; }
  int samplesUsed() const { return gl_ ? gl_->samplesUsed() : 1; }
  bool edgeFiltered() const { return gl_ && gl_->edgeFiltered(); }
  // Since the renderer was made: shadow maps drawn, still scenery uploads.
  long long shadowMapsDrawn() const { return gl_ ? gl_->shadowMapsDrawn() : 0; }
  long long stillUploads() const { return gl_ ? gl_->stillUploads() : 0; }
  // The share of the window the last frame drew again (1 where every frame draws it all).
  double cellsDrawnShare() const { return gl_ ? gl_->cellsDrawnShare() : 1.0; }
  // Triangles of the last frame, by pass.
  TriangleCensus census() const { return gl_ ? gl_->census() : TriangleCensus{}; }
  // The scene list of the last frame.
  const SceneDrawList& lastScene() const { return scene_; }

 private:
  Engine& engine_;
  std::unique_ptr<GlRenderer> gl_;
  std::unique_ptr<UiPainter> ui_;
  SceneCollector collector_;
  SceneDrawList scene_;
  long long framesDrawn_ = 0;
  int drawCalls_ = 0;
};

}  // namespace Runtime::Window
