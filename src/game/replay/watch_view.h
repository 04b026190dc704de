#pragma once
// What a watched replay shows besides the simulation: the two bodies of the contact highlighted
// (a waiter's whole figure tinted, an object's meshes tinted, and a translucent marker on each
// body), a banner saying what plays, and the main camera easing towards the contact point.
// Everything is put back at the end.

#include <array>
#include <vector>

#include "platform/components/render_components.h"
#include "platform/core/game_object.h"
#include "platform/math/math.h"

namespace Brovana::Replay {

inline constexpr Runtime::Color kHighlightColor{1.0f, 0.84f, 0.18f, 1.0f};

class WatchView {
 public:
  // Highlights the bodies (none may be missing) and begins easing the camera at `gameTime`.
  void Begin(Runtime::Engine& engine, const std::vector<Runtime::GameObject*>& bodies,
             Runtime::Vector3 contact, double gameTime);
  // Per frame while it shows: markers follow their bodies, the camera eases in.
  void Update(double gameTime);
  void End();

  bool active() const { return active_; }
  bool bannerShown() const { return banner_ && banner_->activeInHierarchy(); }
  std::size_t markerCount() const { return markers_.size(); }
  // The marker of body i follows it (for tests): its position, or none.
  const std::vector<Runtime::Ref<Runtime::GameObject>>& markers() const { return markers_; }

 private:
  struct Figure {
    Runtime::Ref<Runtime::CharacterRenderer> renderer;
    std::array<Runtime::Color, 5> colours;
  };
  struct Mesh {
    Runtime::Ref<Runtime::MeshRenderer> renderer;
    Runtime::Render::MaterialPtr material;
  };
  void Tint(Runtime::GameObject& body);

  bool active_ = false;
  std::vector<Figure> figures_;
  std::vector<Mesh> meshes_;
  std::vector<Runtime::Ref<Runtime::GameObject>> bodies_;
  std::vector<Runtime::Ref<Runtime::GameObject>> markers_;
  Runtime::Ref<Runtime::GameObject> banner_;
  Runtime::Ref<Runtime::Transform> camera_;
  Runtime::Vector3 cameraFrom_, cameraTo_;
  double start_ = 0;
};

}  // namespace Brovana::Replay
