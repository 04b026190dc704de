#include "game/replay/watch_view.h"

#include <algorithm>

#include "framework/common/tools_util.h"
#include "platform/components/navigation_components.h"
#include "platform/core/engine.h"
#include "platform/core/ui_elements.h"
#include "presentation/camera_framing.h"

namespace Brovana::Replay {

namespace {

constexpr float kTint = 0.6f;         // how far the body's colours move to the highlight
constexpr float kMarkerSize = 0.34f;  // metres
constexpr float kMarkerAlpha = 0.45f;
constexpr float kCameraCloser = 0.55f;  // at most: the camera ends at this share of its distance
constexpr double kEaseSeconds = 1.5;    // game time
constexpr const char* kBannerText = "Replay at quarter speed - tap to skip";

Runtime::Color Towards(Runtime::Color c, float t) {
  return {c.r + (kHighlightColor.r - c.r) * t, c.g + (kHighlightColor.g - c.g) * t,
          c.b + (kHighlightColor.b - c.b) * t, c.a};
}

Runtime::CharacterRenderer* FigureOf(Runtime::GameObject& body) {
  for (Runtime::Transform* t = body.transform(); t; t = t->parent())
    if (auto* r = t->gameObject()->GetComponent<Runtime::CharacterRenderer>()) return r;
  return nullptr;
}

// The room's floor corners and the tops of its walls.
std::vector<Runtime::Vector3> RoomCorners(Runtime::Engine& engine) {
  std::vector<Runtime::Vector3> points;
  const auto* nav = Runtime::NavigationSystem::Find(engine);
  if (!nav) return points;
  for (const Runtime::NavMeshFloor* floor : nav->floors()) {
    const Runtime::Transform& t = *floor->transform();
    const float hx = floor->Size.x * 0.5f, hz = floor->Size.y * 0.5f;
    const auto* walls = floor->gameObject()->GetComponent<Runtime::RoomWalls>();
    const float out = walls ? walls->Thickness : 0.0f, up = walls ? walls->Height : 0.0f;
    for (float sx : {-1.0f, 1.0f})
      for (float sz : {-1.0f, 1.0f}) {
        points.push_back(t.TransformPoint({sx * hx, 0, sz * hz}));
        if (walls) points.push_back(t.TransformPoint({sx * (hx + out), up, sz * (hz + out)}));
      }
  }
  return points;
}

// How far (0..1) the camera may go from `from` towards `to` while every point stays inside the
// part of the screen the interface bands leave free. Each point's condition is linear in the
// camera's position, so the allowed share is one interval from 0 and halving finds its end.
float ShareInView(const Runtime::Camera& camera, Runtime::Vector3 from, Runtime::Vector3 to,
                  const std::vector<Runtime::Vector3>& points) {
  Runtime::Render::CameraProjection lens = camera.Projection();
  const int w = lens.Width(), h = lens.Height();
  if (points.empty() || w <= 0 || h <= 0) return 1.0f;
  float left = 0, top = 0, right = static_cast<float>(w), bottom = static_cast<float>(h);
  if (const auto* framing = camera.gameObject()->GetComponent<Presentation::CameraFraming>())
    if (!framing->FreeRect(w, h, left, top, right, bottom)) return 0.0f;
  const Runtime::Quaternion rotation = camera.transform()->rotation();
  auto fits = [&](float share) {
    lens.SetPose(from + (to - from) * share, rotation);
    for (const Runtime::Vector3& p : points) {
      const Runtime::Vector3 q = lens.WorldToScreenPoint(p);
      if (q.z <= lens.NearClip() || q.x < left || q.x > right || q.y < top || q.y > bottom)
        return false;
    }
    return true;
  };
  if (fits(1.0f)) return 1.0f;
  if (!fits(0.0f)) return 0.0f;
  float in = 0.0f, out = 1.0f;
  for (int i = 0; i < 20; ++i) {
    const float mid = 0.5f * (in + out);
    (fits(mid) ? in : out) = mid;
  }
  return in;
}

}  // namespace

void WatchView::Tint(Runtime::GameObject& body) {
  if (Runtime::CharacterRenderer* figure = FigureOf(body)) {
    for (const Figure& f : figures_)
      if (f.renderer.get() == figure) return;
    figures_.push_back(
        {figure, {figure->Shirt, figure->Accent, figure->Trousers, figure->Skin, figure->Hair}});
    for (Runtime::Color* c :
         {&figure->Shirt, &figure->Accent, &figure->Trousers, &figure->Skin, &figure->Hair})
      *c = Towards(*c, kTint);
    return;
  }
  for (Runtime::MeshRenderer* r : body.GetComponentsInChildren<Runtime::MeshRenderer>()) {
    meshes_.push_back({r, r->material()});
    Zentrik::Common::Tools::ChangeColor(*r, Towards(r->material()->GetColor(), kTint));
  }
}

void WatchView::Begin(Runtime::Engine& engine, const std::vector<Runtime::GameObject*>& bodies,
                      Runtime::Vector3 contact, double gameTime) {
  End();
  active_ = true;
  start_ = gameTime;
  for (Runtime::GameObject* body : bodies) {
    if (!body) continue;
    Tint(*body);
    bodies_.emplace_back(body);
    // A free object that follows the body, so that nothing is added under the simulated limbs.
    Runtime::GameObject* marker = engine.CreateGameObject("WatchMarker");
    marker->transform()->SetLocalScale({kMarkerSize, kMarkerSize, kMarkerSize});
    marker->transform()->SetPosition(body->transform()->position());
    auto* mesh = marker->AddComponent<Runtime::MeshRenderer>();
    mesh->Mesh = Runtime::Render::MeshKind::Sphere;
    mesh->CastShadows = false;
    Runtime::Color colour = kHighlightColor;
    colour.a = kMarkerAlpha;
    Zentrik::Common::Tools::ChangeColor(*mesh, colour);
    markers_.emplace_back(marker);
  }
  // Below the level label, so that nobody takes the replay for the level starting again.
  Runtime::GameObject* banner = engine.CreateGameObject("WatchBanner");
  auto* rect = banner->AddComponent<Runtime::UIElement>();
  rect->AnchorMin = rect->AnchorMax = {0.5f, 0.0f};
  rect->OffsetMin = {-250, 76};
  rect->OffsetMax = {250, 120};
  rect->RaycastTarget = false;
  rect->SortOrder = 35;
  rect->BackgroundColor = {0.1f, 0.11f, 0.18f, 0.82f};
  auto* text = banner->AddComponent<Runtime::Text>();
  text->text = kBannerText;
  text->FontSize = 26;
  text->TextColor = kHighlightColor;
  banner_ = banner;
  if (Runtime::Camera* camera = Runtime::Camera::main()) {
    camera_ = camera->transform();
    cameraFrom_ = camera_->position();
    // Along the view towards the contact, so that it ends in the middle of the picture.
    const Runtime::Vector3 forward = camera_->forward();
    const float along = Runtime::Vector3::Dot(contact - cameraFrom_, forward);
    cameraTo_ = contact - forward * (along * kCameraCloser);
    // Only as close as keeps the whole room clear of the level label, the banner and the
    // bottom band: the contact is seen inside its room, not under the interface.
    const float share = ShareInView(*camera, cameraFrom_, cameraTo_, RoomCorners(engine));
    cameraTo_ = cameraFrom_ + (cameraTo_ - cameraFrom_) * share;
  }
}

void WatchView::Update(double gameTime) {
  if (!active_) return;
  for (std::size_t i = 0; i < markers_.size() && i < bodies_.size(); ++i)
    if (Runtime::GameObject* marker = markers_[i].get())
      if (Runtime::GameObject* body = bodies_[i].get())
        marker->transform()->SetPosition(body->transform()->position());
  if (Runtime::Transform* camera = camera_.get()) {
    const float t = static_cast<float>(std::clamp((gameTime - start_) / kEaseSeconds, 0.0, 1.0));
    const float eased = t * t * (3 - 2 * t);
    camera->SetPosition(cameraFrom_ + (cameraTo_ - cameraFrom_) * eased);
  }
}

void WatchView::End() {
  if (!active_) return;
  active_ = false;
  for (const Figure& f : figures_)
    if (Runtime::CharacterRenderer* r = f.renderer.get()) {
      r->Shirt = f.colours[0], r->Accent = f.colours[1], r->Trousers = f.colours[2];
      r->Skin = f.colours[3], r->Hair = f.colours[4];
    }
  for (const Mesh& m : meshes_)
    if (Runtime::MeshRenderer* r = m.renderer.get()) r->SetMaterial(m.material);
  for (const auto& marker : markers_)
    if (Runtime::GameObject* go = marker.get()) go->engine().Destroy(go);
  if (Runtime::GameObject* banner = banner_.get()) banner->engine().Destroy(banner);
  if (Runtime::Transform* camera = camera_.get()) camera->SetPosition(cameraFrom_);
  banner_ = {};
  figures_.clear();
  meshes_.clear();
  bodies_.clear();
  markers_.clear();
  camera_ = {};
}

}  // namespace Brovana::Replay
