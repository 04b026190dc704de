/*
 * Draws a frame in two passes: the collector refills one reused scene list from the engine for the
 * OpenGL renderer, then ImGui draws the interface over the result. A null gl_ marks the detached
 * state, which the drawing and settings calls test first. A skipped frame leaves the last scene
 * and both counters as they were.
 */
#include "platform/window/render_system.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "platform/window/ui_painter.h"

namespace Runtime::Window {

RenderSystem::RenderSystem(Engine& engine)
    : engine_(engine), gl_(std::make_unique<GlRenderer>()), ui_(std::make_unique<UiPainter>()) {}

RenderSystem::~RenderSystem() = default;

void RenderSystem::Detach() {
  gl_.reset();
  ui_.reset();
}

void RenderSystem::Render() {
  if (!gl_) return;
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (!window) return;
  int drawableW = 0, drawableH = 0;
  SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
  if (drawableW <= 0 || drawableH <= 0) return;  // minimised
  const int w = engine_.screenWidth(), h = engine_.screenHeight();
  collector_.Collect(engine_, w, h, scene_);
  gl_->Draw(scene_, drawableW, drawableH);

  // Both backends go before ImGui::NewFrame(), which reads the display size and input they set.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  int mx = -1, my = -1;
  Uint32 buttons = SDL_GetMouseState(&mx, &my);
  // SDL keeps the last position after the pointer leaves, so -1, -1 prevents a stale hover.
  if (SDL_GetMouseFocus() != window) mx = my = -1;
  ui_->Paint(CollectUi(engine_, w, h), {static_cast<float>(mx), static_cast<float>(my)},
             (buttons & SDL_BUTTON_LMASK) != 0);
  ImGui::Render();
  ImDrawData* ui = ImGui::GetDrawData();
  ImGui_ImplOpenGL3_RenderDrawData(ui);
  int uiCalls = 0;
  // Lists holding 3 and 2 commands add 5.
  for (int i = 0; ui && i < ui->CmdListsCount; ++i) uiCalls += ui->CmdLists[i]->CmdBuffer.Size;
  drawCalls_ = gl_->drawCalls() + uiCalls;
  ++framesDrawn_;
}

void RenderSystem::SetSettings(const RenderSettings& s) {
  // Settings passed after Detach() are dropped.
  if (gl_) gl_->SetSettings(s);
}

}  // namespace Runtime::Window
