#pragma once
// Draws a SceneDrawList with OpenGL 3.3 core. Needs a current context with GLEW initialised for
// its whole life (construction creates the shaders and meshes, destruction frees them).
//
// A frame is a handful of draws whatever the scene holds: the meshes are placed in the world on
// the CPU as plain triangle lists and drawn a pass at a time (still scenery, moving meshes,
// blended meshes farthest first, decals, lines, particles, the edge pass on a software renderer,
// then the next frame's shadow map when a caster moved: the still casters' depth copied from
// their own target, the moving casters on it), each surface pattern with its own shader variant.
// On a software renderer the scene is kept between frames and only the cells of the window
// where something changed are drawn again.
// Curved meshes that cover a few pixels are drawn coarse, and shadows with meshes of their own.
// Still scenery is uploaded once and kept until it changes. Every buffer only grows, so a steady
// frame allocates nothing of ours.

#include <memory>

#include "platform/window/scene_draw_list.h"

namespace Runtime::Window {

struct RenderSettings {
  bool shadows = true;
  // Samples per pixel of the scene's offscreen target; 0 or 1 draws straight to the window.
  // Clamped to what the driver offers; when the target cannot be made, drawing falls back to
  // the window without multisampling.
  int msaaSamples = 2;
  // Where the context is a software renderer, multisampling costs more than the rest of the
  // frame; there the wish for anti-aliasing (msaaSamples > 1) is met by a pass that smooths the
  // finished scene's edges instead.
  bool edgeFilterOnSoftware = true;
  int shadowMapSize = 1024;
  // Where the context is a software renderer, the scene is kept from frame to frame and only the
  // cells of the window where something changed are drawn again. false draws them all every
  // frame (the same picture: for comparisons and measurements).
  bool redrawChangedOnly = true;
};

// Triangles a frame handed to the driver, by pass (the census of what it bins).
struct TriangleCensus {
  // Lit meshes: still scenery, moving meshes (people among them), blended, decals.
  long long still = 0, moving = 0, blended = 0, decals = 0;
  // Of still and moving: capsules and hair caps, as their meshes hold them (before the triangles
  // facing away are left out), so that it follows their detail alone.
  long long people = 0;
  long long lines = 0, particles = 0;
  // The shadow map, when it was drawn: the still casters' (when they were drawn again) and the
  // moving casters'.
  long long shadowStill = 0, shadowMoving = 0;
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

  // Of the last Draw: OpenGL draw calls, the samples the scene was drawn with (1 without
  // multisampling) and whether its edges were smoothed by the filter pass.
  int drawCalls() const { return drawCalls_; }
  int samplesUsed() const { return samplesUsed_; }
  bool edgeFiltered() const { return edgeFiltered_; }
  // How often the still scenery was uploaded, and the shadow map drawn, since construction.
  long long stillUploads() const { return stillUploads_; }
  long long shadowMapsDrawn() const { return shadowMapsDrawn_; }
  // The share of the window's cells the last Draw drew again (1 where every frame draws all).
  double cellsDrawnShare() const { return cellsDrawn_; }
  const TriangleCensus& census() const { return census_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RenderSettings settings_;
  int drawCalls_ = 0;
  int samplesUsed_ = 1;
  bool edgeFiltered_ = false;
  long long stillUploads_ = 0;
  long long shadowMapsDrawn_ = 0;
  double cellsDrawn_ = 1;
  TriangleCensus census_;
};

}  // namespace Runtime::Window
