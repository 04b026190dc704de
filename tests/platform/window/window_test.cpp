// The game window under a real X server (a private Xvfb): a small scene rendered to a
// screenshot, and window events travelling into the engine's input and application moments.

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/ragdoll_puppet.h"
#include "platform/components/render_components.h"
#include "platform/core/ui_elements.h"
#include "platform/window/game_window.h"
#include "platform/window/gl/gl_renderer.h"
#include "platform/window/render_system.h"
#include "support/picture.h"
#include "x_display.h"

// SDL's input-method and screensaver support opens D-Bus, whose library keeps its global
// buffers until dbus_shutdown(), which SDL leaves to the application. The leak checker reads
// them as lost; nothing of ours is behind them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace Runtime;
using namespace Runtime::Window;

namespace {

struct Probe : Component, IPointerDownHandler, IPointerUpHandler, IDragHandler {
  RUNTIME_TYPE(Probe, "WindowTest.Probe")
 public:
  std::vector<std::string> events;
  int clicks = 0;
  bool WantsUpdates() const override { return false; }
  static std::string At(const char* what, const PointerEventData& e) {
    return std::string(what) + " " + std::to_string(e.pointerId) + " @" +
           std::to_string(static_cast<int>(std::lround(e.position.x))) + "," +
           std::to_string(static_cast<int>(std::lround(e.position.y)));
  }
  void OnPointerDown(const PointerEventData& e) override { events.push_back(At("down", e)); }
  void OnPointerUp(const PointerEventData& e) override { events.push_back(At("up", e)); }
  void OnDrag(const PointerEventData& e) override { events.push_back(At("drag", e)); }
  void OnApplicationPause(bool paused) override { events.push_back(paused ? "pause" : "resume"); }
  void OnApplicationQuit() override { events.push_back("quit"); }
  bool InvokeHandler(std::string_view name) override {
    if (name != "OnClick") return false;
    ++clicks;
    return true;
  }
};

Render::MaterialPtr Colored(Color c) {
  auto m = Render::Material::Create();
  m->SetColor(c);
  return m;
}

using TestSupport::Picture;
using TestSupport::Rgb;

bool Near(Rgb a, Color c, int tolerance) {
  return std::abs(a.r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
         std::abs(a.g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
         std::abs(a.b - static_cast<int>(std::lround(c.b * 255))) <= tolerance;
}

class WindowScene : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    GameObject* cam = engine.CreateGameObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetPosition({0, 6, -8});
    cam->transform()->LookAt({0, 0.5f, 0});
    camera = cam->AddComponent<Camera>();

    GameObject* floor = engine.CreateGameObject("Floor");
    auto* floorMesh = floor->AddComponent<MeshRenderer>();
    floorMesh->Mesh = Render::MeshKind::Plane;
    floorMesh->SetMaterial(Colored({0.82f, 0.74f, 0.62f, 1}));

    GameObject* cube = engine.CreateGameObject("Cube");
    cube->transform()->SetPosition({-2, 0.5f, 0});
    cube->transform()->SetEulerAngles({0, 30, 0});
    cube->AddComponent<MeshRenderer>()->SetMaterial(Colored({0.9f, 0.15f, 0.1f, 1}));
    cubeCenter = cube->transform()->position();

    GameObject* waiter = engine.CreateGameObject("Waiter");
    waiter->transform()->SetPosition({1.5f, 0, 0});
    // Facing the camera: from behind, a head is its hair.
    waiter->transform()->SetEulerAngles({0, 180, 0});
    puppet = waiter->AddComponent<RagdollPuppet>();
    waiter->AddComponent<CharacterRenderer>()->Accent = {0.2f, 0.4f, 0.95f, 1};

    GameObject* line = engine.CreateGameObject("Path");
    auto* lr = line->AddComponent<LineRenderer>();
    std::vector<Vector3> pts{{-3, 0.02f, -2}, {0, 0.02f, -2.5f}, {3, 0.02f, -2}};
    lr->SetPositionCount(3);
    lr->SetPositions(pts);
    lr->SetWidth(0.25f);
    lr->SetColorGradient(Render::Gradient::Solid({0.1f, 0.8f, 0.2f, 1}));
    lineMid = pts[1];

    GameObject* sparkle = engine.CreateGameObject("Sparkle");
    sparkle->transform()->SetPosition({-0.3f, 1.2f, 1});
    auto* ps = sparkle->AddComponent<ParticleSystem>();
    ps->settings().burstCount = 40;
    ps->settings().shapeRadius = 0.6f;
    ps->settings().startSize = 0.25f;
    ps->settings().startColor = {1, 0.85f, 0.2f, 1};
    ps->Stop(true);
    ps->Play();  // again, with the burst

    GameObject* ui = engine.CreateGameObject("Title");
    auto* el = ui->AddComponent<UIElement>();
    el->AnchorMin = el->AnchorMax = {0.5f, 0};
    el->OffsetMin = {-160, 10};
    el->OffsetMax = {160, 70};
    el->BackgroundColor = panel;
    auto* text = ui->AddComponent<Text>();
    text->text = "Level 1";
    text->FontSize = 40;

    GameObject* button = engine.CreateGameObject("Restart");
    auto* bel = button->AddComponent<UIElement>();
    bel->AnchorMin = bel->AnchorMax = {0.5f, 1};
    bel->OffsetMin = {-120, -90};
    bel->OffsetMax = {120, -30};
    bel->BackgroundColor = {0.95f, 0.62f, 0.15f, 1};
    auto* b = button->AddComponent<Button>();
    b->Label = "Restart";
    b->Method = "OnClick";
    probe = engine.CreateGameObject("Probe")->AddComponent<Probe>();
    b->Target = probe;
    buttonCenter = {640, 720 - 60};
  }

  Engine engine;
  Camera* camera = nullptr;
  RagdollPuppet* puppet = nullptr;
  Probe* probe = nullptr;
  Vector3 cubeCenter, lineMid;
  Vector2 buttonCenter;
  const Color panel{0.1f, 0.12f, 0.2f, 1};
};

TEST_F(WindowScene, ScreenshotShowsTheSceneAndTheInterface) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("brovana-window-" + std::to_string(getpid()) + ".png"))
                               .string();
  std::filesystem::remove(path);
  WindowOptions opt;
  opt.frames = 3;
  opt.screenshotPath = path;
  opt.virtualClock = true;
  RunWindowed(engine, opt);
  EXPECT_EQ(engine.time().frameCount, 3);
  EXPECT_DOUBLE_EQ(engine.time().realtimeSinceStartup, 3.0 / 60.0);
  // The window is gone: the system stays in the engine but draws nothing any more.
  auto* rs = engine.GetSystem<RenderSystem>();
  ASSERT_NE(rs, nullptr);
  EXPECT_FALSE(rs->attached());
  EXPECT_EQ(rs->framesDrawn(), 3);
  engine.Step();

  Picture pic(path);
  ASSERT_TRUE(pic.ok()) << path;
  ASSERT_EQ(pic.width(), 1280);
  ASSERT_EQ(pic.height(), 720);

  // Sky above the floor's far edge is the clear colour.
  EXPECT_TRUE(Near(pic.At(4, 4), GlRenderer::kClearColor, 2));
  // The cube: lit red.
  Rgb cube = pic.At(camera->WorldToScreenPoint(cubeCenter));
  EXPECT_FALSE(Near(cube, GlRenderer::kClearColor, 10));
  EXPECT_GT(cube.r, 2 * cube.g);
  EXPECT_GT(cube.r, 2 * cube.b);
  // The waiter: a blue waistcoat on the chest, a skin-toned face, dark trousers.
  auto part = [&](Humanoid::Bone bone) {
    const Transform& t = *puppet->Limb(bone)->transform();
    Vector3 mid = (t.position() + Humanoid::TailOf(bone, {t.position(), t.rotation()})) * 0.5f;
    return pic.At(camera->WorldToScreenPoint(mid));
  };
  Rgb chest = part(Humanoid::Bone::Spine);
  EXPECT_GT(chest.b, chest.r + 60) << chest.r << "," << chest.g << "," << chest.b;
  Rgb head = part(Humanoid::Bone::Head);
  EXPECT_GT(head.r, head.b + 40) << head.r << "," << head.g << "," << head.b;
  Rgb leg = part(Humanoid::Bone::LowerLegL);
  EXPECT_LT(leg.r + leg.g + leg.b, 200) << leg.r << "," << leg.g << "," << leg.b;
  // The line: green over the beige floor.
  Rgb line = pic.At(camera->WorldToScreenPoint(lineMid));
  EXPECT_GT(line.g, line.r + 60) << line.r << "," << line.g << "," << line.b;
  // The title panel (off its text) and the button's fill.
  EXPECT_TRUE(Near(pic.At(640 - 150, 14), panel, 2));
  EXPECT_TRUE(Near(pic.At(640 - 110, 720 - 80), {0.95f, 0.62f, 0.15f, 1}, 3));
  // Text pixels: white glyphs in the title's middle band.
  int bright = 0;
  for (int x = 560; x < 720; ++x)
    for (int y = 30; y < 50; ++y) bright += pic.At(x, y).r > 200 ? 1 : 0;
  EXPECT_GT(bright, 40);
  std::filesystem::remove(path);
}

// The floor's left edge runs slanted across the clear colour: with anti-aliasing most of its rows
// have a pixel of a colour between the two, without it they step straight from one to the other.
TEST_F(WindowScene, AntiAliasingSmoothsSlantedEdgesAndIsOffWhenSwitchedOff) {
  auto blendedRows = [&](const RenderSettings& settings) {
    WindowOptions opt;
    GameWindow window(engine, opt);
    window.renderer().SetSettings(settings);
    const int w = window.width(), h = window.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < 3; ++i) {
      engine.Step();
      if (i == 2) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      }
      window.SwapBuffers();
    }
    auto at = [&](int x, int y) {  // y from the top
      const unsigned char* p = &rgb[(static_cast<std::size_t>(h - 1 - y) * w + x) * 3];
      return Rgb{p[0], p[1], p[2]};
    };
    auto apart = [](Rgb a, Rgb b) {
      return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 8;
    };
    const Vector3 far = camera->WorldToScreenPoint({-5, 0, 5});
    const Vector3 near = camera->WorldToScreenPoint({-5, 0, -5});
    int rows = 0, blended = 0;
    for (int y = static_cast<int>(far.y) + 4; y < std::min(h, static_cast<int>(near.y)) - 4; ++y) {
      int x = 0;
      while (x < w - 8 && Near(at(x, y), GlRenderer::kClearColor, 2)) ++x;
      if (x == 0 || x >= w - 8) continue;
      ++rows;
      // A pixel after the last clear one that is not yet the floor's colour.
      if (apart(at(x, y), at(x + 6, y))) ++blended;
    }
    EXPECT_GT(rows, 50);
    return rows ? static_cast<double>(blended) / rows : 0.0;
  };
  EXPECT_GT(blendedRows(RenderSettings{}), 0.4);
  RenderSettings off;
  off.msaaSamples = 0;
  EXPECT_LT(blendedRows(off), 0.05);
}

// The shadow map is drawn again only when something in it moved: frames of a scene at rest
// reuse it, and moving a caster draws it anew.
TEST_F(WindowScene, TheShadowMapIsRedrawnOnlyWhenACasterMoves) {
  WindowOptions opt;
  GameWindow window(engine, opt);
  auto frames = [&](int n) {
    const long long before = window.renderer().shadowMapsDrawn();
    for (int i = 0; i < n; ++i) engine.Step(), window.SwapBuffers();
    return window.renderer().shadowMapsDrawn() - before;
  };
  EXPECT_GE(frames(10), 1);
  EXPECT_EQ(frames(10), 0);
  engine.Find("Cube")->transform()->SetPosition({-1, 0.5f, 0});
  EXPECT_GE(frames(1), 1);
  EXPECT_GE(frames(10), 1);  // it becomes still again where it is now
  EXPECT_EQ(frames(10), 0);
}

// A map patched where the moving casters were (the still casters' depth put back there) draws
// the same picture as a map drawn anew: a moving cube's old shadow is gone, its new one there.
TEST_F(WindowScene, APatchedShadowMapMatchesOneDrawnAnew) {
  engine.Find("Waiter")->SetActive(false);
  engine.Find("Sparkle")->SetActive(false);
  Transform* cube = engine.Find("Cube")->transform();
  auto capture = [&](bool wander) {
    WindowOptions opt;
    GameWindow window(engine, opt);
    const int w = window.width(), h = window.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    // Moved every frame, so the cube stays a moving caster.
    std::vector<Vector3> path;
    if (wander)
      for (int i = 0; i < 8; ++i) path.push_back({-2.0f + 0.05f * i, 0.5f, 0});
    for (int i = 0; i < 4; ++i) path.push_back({2.5f + (i % 2 ? 0.002f : 0.0f), 0.5f, 1});
    for (std::size_t i = 0; i < path.size(); ++i) {
      cube->SetPosition(path[i]);
      engine.Step();
      if (i + 1 == path.size()) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      }
      window.SwapBuffers();
    }
    return rgb;
  };
  const auto patched = capture(true), fresh = capture(false);
  ASSERT_EQ(patched.size(), fresh.size());
  int worst = 0;
  for (std::size_t i = 0; i < patched.size(); ++i)
    worst = std::max(worst, std::abs(patched[i] - fresh[i]));
  EXPECT_LE(worst, 2);
}

// Drawing again only the cells where something changed gives the picture that drawing every
// cell gives, frame after frame: a cube that moves (and its shadow with it) and comes to rest,
// particles flying, a line that grows, a ragdoll at rest; with and without edge smoothing.
// Draws one frame of the scene with `changed` (only the changed cells) and with `all`; the
// pixels where the two pictures differ, and where the first one is.
struct Difference {
  std::size_t pixels = 0;
  int x = 0, y = 0;  // y from the bottom
};
Difference DrawBoth(Engine& engine, GlRenderer& changed, GlRenderer& all, int w, int h) {
  auto read = [&] {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  };
  const SceneDrawList list = CollectScene(engine, w, h);
  changed.Draw(list, w, h);
  const auto partial = read();
  all.Draw(list, w, h);
  const auto full = read();
  Difference d;
  for (std::size_t i = 0; i < full.size(); ++i)
    if (partial[i] != full[i] && !d.pixels++)
      d.x = static_cast<int>(i / 3) % w, d.y = static_cast<int>(i / 3) / w;
  return d;
}

TEST_F(WindowScene, DrawingOnlyTheChangedCellsGivesThePictureOfDrawingAll) {
  WindowOptions opt;
  opt.width = 480, opt.height = 270;
  GameWindow window(engine, opt);
  const int w = window.width(), h = window.height();
  Transform* cube = engine.Find("Cube")->transform();
  auto* line = engine.Find("Path")->GetComponent<LineRenderer>();
  for (int smoothing : {2, 0}) {
    SCOPED_TRACE(smoothing ? "with edge smoothing" : "without");
    GlRenderer changed, all;
    RenderSettings s;
    s.msaaSamples = smoothing;
    changed.SetSettings(s);
    s.redrawChangedOnly = false;
    all.SetSettings(s);
    double fewest = 1, most = 0;
    for (int frame = 0; frame < 30; ++frame) {
      if (frame >= 6 && frame < 12) cube->SetPosition(cube->position() + Vector3{0.05f, 0, 0.02f});
      if (frame == 16) {
        line->SetPositionCount(4);
        line->SetPosition(3, {3, 0.02f, 1 + 0.1f * static_cast<float>(smoothing)});
      }
      engine.Step();
      const Difference d = DrawBoth(engine, changed, all, w, h);
      EXPECT_EQ(d.pixels, 0u) << "frame " << frame << ", first at x " << d.x << " y " << d.y
                              << " (from the bottom)";
      if (frame > 0) {
        fewest = std::min(fewest, changed.cellsDrawnShare());
        if (frame < 12) most = std::max(most, changed.cellsDrawnShare());
      }
    }
    // It did draw only parts: little of a scene at rest, more while the cube moved.
    EXPECT_LT(fewest, 0.3);
    EXPECT_GT(most, fewest);
    EXPECT_EQ(all.cellsDrawnShare(), 1.0);
  }
}

// Where most of the window changes every frame, finding the changed cells costs more than it
// saves: the renderer draws everything for a while without looking, then looks again and, once
// the scene has calmed, draws only what changes. The picture is that of drawing everything
// throughout, the changes of mode included.
TEST_F(WindowScene, ABusySceneIsDrawnWholeUntilItCalmsWithTheSamePicture) {
  WindowOptions opt;
  opt.width = 480, opt.height = 270;
  GameWindow window(engine, opt);
  const int w = window.width(), h = window.height();
  Transform* cube = engine.Find("Cube")->transform();
  cube->SetLocalScale({5, 5, 5});
  GlRenderer changed, all;
  RenderSettings s;
  changed.SetSettings(s);
  s.redrawChangedOnly = false;
  all.SetSettings(s);
  bool lookedFirst = false, wentBlind = false;
  double lastShare = 1;
  for (int frame = 0; frame < 110; ++frame) {
    if (frame < 40) {
      cube->SetPosition(cubeCenter + Vector3{0.12f * static_cast<float>(frame % 20) - 1.2f, 1, 0});
      cube->SetEulerAngles({0, 30.0f + 4.0f * static_cast<float>(frame), 0});
    }
    engine.Step();
    const Difference d = DrawBoth(engine, changed, all, w, h);
    EXPECT_EQ(d.pixels, 0u) << "frame " << frame << ", first at x " << d.x << " y " << d.y
                            << " (from the bottom)";
    const double share = changed.cellsDrawnShare();
    if (frame > 2 && frame < 10) lookedFirst = lookedFirst || (share > 0.25 && share < 1);
    if (frame >= 20 && frame < 40) wentBlind = wentBlind || share == 1.0;
    lastShare = share;
  }
  EXPECT_TRUE(lookedFirst);
  EXPECT_TRUE(wentBlind);
  EXPECT_LT(lastShare, 0.3);
}

// A person's limbs step down to coarser meshes with their size on screen, with a hysteresis: a
// camera swaying across the distance where a limb changes mesh does not switch it back and
// forth every frame.
TEST_F(WindowScene, LimbMeshesDoNotFlickerAtADetailStep) {
  engine.Find("Waiter")->SetActive(false);
  engine.Find("Sparkle")->SetActive(false);
  GameObject* guest = engine.CreateGameObject("Guest");
  guest->transform()->SetPosition({0, 0, 0});
  guest->AddComponent<CharacterRenderer>();
  WindowOptions opt;
  opt.width = 480, opt.height = 270;
  GameWindow window(engine, opt);
  Transform* eye = camera->transform();
  const Vector3 target{0, 0.8f, 0}, back = Vector3{0, 0.6f, -1}.Normalized();
  auto peopleAt = [&](float distance) {
    eye->SetPosition(target + back * distance);
    eye->LookAt(target);
    engine.Step();
    window.SwapBuffers();
    return window.renderer().census().people;
  };
  // Walking away in 1% steps from close by, the first distance where a limb steps down.
  float step = 0;
  long long last = peopleAt(2.0f);
  for (float d = 2.0f; d < 60.0f && !step; d *= 1.01f) {
    const long long now = peopleAt(d);
    if (now < last) step = d;
    last = now;
  }
  ASSERT_GT(step, 0) << "no limb stepped down";
  int switches = 0;
  last = peopleAt(step);
  for (int i = 0; i < 12; ++i) {
    const long long now = peopleAt(step * (i % 2 ? 0.97f : 1.03f));
    switches += now != last;
    last = now;
  }
  EXPECT_LE(switches, 1);
  // Far enough, it does step down for good, and back up when near again.
  const long long far = peopleAt(step * 1.5f), near = peopleAt(step * 0.6f);
  EXPECT_LT(far, near);
}

TEST_F(WindowScene, RealClockFramesArePacedToTheTargetFrameRate) {
  engine.time().targetFrameRate = 20;
  WindowOptions opt;
  opt.frames = 4;
  RunWindowed(engine, opt);
  // Three waits of 50 ms between four frames; sleeping never ends early.
  EXPECT_GE(engine.time().realtimeSinceStartup, 0.149);
}

TEST_F(WindowScene, ScreenshotToAnUnwritablePlaceIsAClearError) {
  WindowOptions opt;
  opt.frames = 1;
  opt.screenshotPath = "/nonexistent-dir/shot.png";
  try {
    RunWindowed(engine, opt);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/shot.png"), std::string::npos);
  }
}

TEST_F(WindowScene, BadOptionsAreRejectedBeforeAnyWindowOpens) {
  WindowOptions opt;
  opt.width = 0;
  EXPECT_THROW(GameWindow(engine, opt), std::invalid_argument);
  opt.width = 640;
  opt.frames = -1;
  EXPECT_THROW(GameWindow(engine, opt), std::invalid_argument);
}

class WindowInput : public WindowScene {
 protected:
  void SetUp() override {
    WindowScene::SetUp();
    if (IsSkipped()) return;
    // The probe covers the screen under everything else.
    auto* el = probe->gameObject()->AddComponent<UIElement>();
    el->SortOrder = -1;
    window = std::make_unique<GameWindow>(engine, WindowOptions{});
    sdlWindow = SDL_GL_GetCurrentWindow();
    Frame();  // whatever the X server says at start-up
    probe->events.clear();
  }
  void TearDown() override { window.reset(); }

  void Frame() {
    engine.Step();
    quit = window->DeliverWindowMoments();
  }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void Mouse(Uint32 type, Vector2 at, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.windowID = SDL_GetWindowID(sdlWindow);
      e.motion.which = which;
      e.motion.x = static_cast<int>(at.x);
      e.motion.y = static_cast<int>(at.y);
    } else {
      e.button.windowID = SDL_GetWindowID(sdlWindow);
      e.button.which = which;
      e.button.button = button;
      e.button.x = static_cast<int>(at.x);
      e.button.y = static_cast<int>(at.y);
    }
    Push(e);
  }
  void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    Push(e);
  }
  void WindowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdlWindow);
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    Push(e);
  }

  std::unique_ptr<GameWindow> window;
  SDL_Window* sdlWindow = nullptr;
  bool quit = false;
};

TEST_F(WindowInput, AMouseClickPressesTheButtonThroughTheEventSystem) {
  Mouse(SDL_MOUSEBUTTONDOWN, buttonCenter);
  Mouse(SDL_MOUSEBUTTONUP, buttonCenter);
  Frame();
  EXPECT_EQ(probe->clicks, 1);
  // Other buttons and the mouse events SDL derives from touches are not pointers.
  Mouse(SDL_MOUSEBUTTONDOWN, buttonCenter, 0, SDL_BUTTON_RIGHT);
  Mouse(SDL_MOUSEBUTTONUP, buttonCenter, 0, SDL_BUTTON_RIGHT);
  Mouse(SDL_MOUSEBUTTONDOWN, buttonCenter, SDL_TOUCH_MOUSEID);
  Mouse(SDL_MOUSEBUTTONUP, buttonCenter, SDL_TOUCH_MOUSEID);
  Frame();
  EXPECT_EQ(probe->clicks, 1);
  EXPECT_FALSE(quit);
}

TEST_F(WindowInput, MouseAndFingersBecomePointersInWindowPixels) {
  Mouse(SDL_MOUSEMOTION, {10, 10});  // not pressed: nothing to tell
  Mouse(SDL_MOUSEBUTTONDOWN, {100, 200});
  Mouse(SDL_MOUSEMOTION, {140, 200});
  Mouse(SDL_MOUSEBUTTONUP, {140, 210});
  Finger(SDL_FINGERDOWN, 77, 0.25f, 0.5f);
  Finger(SDL_FINGERDOWN, 78, 0.75f, 0.25f);
  Finger(SDL_FINGERMOTION, 78, 0.75f, 0.5f);
  Finger(SDL_FINGERUP, 77, 0.25f, 0.5f);
  Finger(SDL_FINGERUP, 78, 0.75f, 0.5f);
  Frame();
  EXPECT_EQ(probe->events,
            (std::vector<std::string>{"down 0 @100,200", "drag 0 @140,200", "up 0 @140,210",
                                      "down 0 @320,360", "down 1 @960,180", "drag 1 @960,360",
                                      "up 0 @320,360", "up 1 @960,360"}));
}

TEST_F(WindowInput, FocusAndSizeReachTheEngineBetweenFrames) {
  Mouse(SDL_MOUSEBUTTONDOWN, {300, 300});
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
  Frame();
  // The held pointer is let go where it was; the pause comes once, after the frame.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"down 0 @300,300", "up 0 @300,300", "pause"}));
  EXPECT_EQ(engine.screenWidth(), 800);
  EXPECT_EQ(engine.screenHeight(), 600);
  WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_EQ(probe->events.size(), 3u);  // still minimised: still paused
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  Frame();
  EXPECT_EQ(probe->events.back(), "resume");

  SDL_Event q{};
  q.type = SDL_QUIT;
  Push(q);
  Frame();
  EXPECT_TRUE(quit);
}

}  // namespace

namespace {

class WindowKeys : public WindowInput {
 protected:
  void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(sdlWindow);
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    Push(e);
  }
};

TEST_F(WindowKeys, F11AndAltEnterToggleFullScreenAndTheWindowedSizeIsKept) {
  EXPECT_FALSE(window->state().fullscreen);
  Key(SDLK_F11);
  Frame();
  EXPECT_TRUE(window->state().fullscreen);
  // Full screen still reports the size to come back to.
  EXPECT_EQ(window->state().width, 1280);
  EXPECT_EQ(window->state().height, 720);
  Key(SDLK_RETURN, KMOD_LALT);
  Frame();
  EXPECT_FALSE(window->state().fullscreen);
  Key(SDLK_RETURN);  // Enter alone is no toggle
  Frame();
  EXPECT_FALSE(window->state().fullscreen);
  EXPECT_EQ(window->state().width, 1280);
}

TEST_F(WindowKeys, PlainKeysReachTheGameAsOnePressAndTheWindowsOwnKeysDoNot) {
  std::vector<int> downs, ups;
  engine.SetInputFilter([&](InputQueue& q) {
    for (const InputEvent& e : q.Pending()) {
      if (e.type == InputEventType::KeyDown) downs.push_back(e.key);
      if (e.type == InputEventType::KeyUp) ups.push_back(e.key);
    }
  });
  Key(SDLK_a);
  Key(SDLK_RETURN);
  Key(SDLK_RIGHT);  // no character: told as the one other key
  Key(SDLK_F11);
  Key(SDLK_F11);
  Key(SDLK_ESCAPE);
  Key(SDLK_LSHIFT);
  Key(SDLK_RETURN, KMOD_LALT);
  Key(SDLK_b, KMOD_LCTRL);
  Frame();
  const std::vector<int> pressed{SDLK_a, SDLK_RETURN, kKeyOther};
  EXPECT_EQ(downs, pressed);
  EXPECT_EQ(ups, pressed);  // nothing is left held
  EXPECT_FALSE(engine.events().KeyHeld(kKeyOther));
}

TEST_F(WindowScene, EscapeIsTheBackKeyAndClosingPausesBeforeQuitting) {
  WindowOptions opt;
  int backs = 0, polls = 0;
  opt.onBack = [&] { ++backs; };
  opt.quitRequested = [&] {
    if (++polls == 2) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
      e.key.keysym.sym = SDLK_ESCAPE;
      SDL_PushEvent(&e);
    }
    return polls == 4;  // the player chose Quit
  };
  RunWindowed(engine, opt);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(engine.time().frameCount, 4);
  // Sent away for good: the pause moment (where the game saves), then the quit.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"pause", "quit"}));
}

}  // namespace
