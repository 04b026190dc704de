// The dining room as a player sees it: a bundled level drawn in a real window under the private
// Xvfb, judged the way a person looks at it (who sits where, what a ring says, which colour is
// which), from boxes projected from the scene. Small windows and few frames: llvmpipe is slow.

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "e2e_fixture.h"
#include "game/configs/game_settings.h"
#include "platform/components/render_components.h"
#include "platform/window/game_window.h"
#include "platform/window/gl/gl_renderer.h"
#include "platform/window/render_system.h"
#include "platform/window/x_display.h"
#include "support/picture.h"

// SDL's D-Bus link keeps a buffer until dbus_shutdown(), which SDL leaves to the application.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace GameE2E {
namespace {

using Runtime::Color;

using Shot = TestSupport::Picture;
using TestSupport::Rgb;

int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return static_cast<int>(std::lround(std::sqrt(dr * dr + dg * dg + db * db)));
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  void Add(Runtime::Vector3 screen) {
    x0 = std::min(x0, static_cast<int>(screen.x)), x1 = std::max(x1, static_cast<int>(screen.x));
    y0 = std::min(y0, static_cast<int>(screen.y)), y1 = std::max(y1, static_cast<int>(screen.y));
  }
  int Area() const { return x1 < x0 ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
};

class SceneArt : public GameTest {
 protected:
  void Open(int width = 640, int height = 360) {
    Runtime::Window::WindowOptions opt;
    opt.width = width;
    opt.height = height;
    window = std::make_unique<Runtime::Window::GameWindow>(*engine, opt);
  }
  void TearDown() override {
    window.reset();
    GameTest::TearDown();
  }
  Shot Take(int frames) {
    for (int i = 0; i < frames; ++i) {
      engine->Step();
      if (i + 1 < frames) window->SwapBuffers();
    }
    const std::filesystem::path path =
        dataDir.path() / (::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          std::string("-") + std::to_string(++shots) + ".png");
    Runtime::Window::SaveScreenshot(path.string());
    window->SwapBuffers();
    // Keep the pictures for a person to look at when asked to.
    if (const char* keep = std::getenv("BROVANA_KEEP_SCREENSHOTS"))
      std::filesystem::copy_file(path, std::filesystem::path(keep) / path.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    return Shot(path.string());
  }
  // Screen box of a world-space box given by its corners.
  Box Project(Runtime::Vector3 lo, Runtime::Vector3 hi) const {
    Box b;
    const Runtime::Camera* cam = Runtime::Camera::main();
    for (int i = 0; i < 8; ++i)
      b.Add(
          cam->WorldToScreenPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
    return b;
  }
  Box ProjectAround(const Runtime::Transform& t, Runtime::Vector3 lo, Runtime::Vector3 hi) const {
    Box b;
    const Runtime::Camera* cam = Runtime::Camera::main();
    for (int i = 0; i < 8; ++i)
      b.Add(cam->WorldToScreenPoint(
          t.TransformPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z})));
    return b;
  }

  std::unique_ptr<Runtime::Window::GameWindow> window;
  int shots = 0;
};

#define REQUIRE_WINDOW()                                                 \
  do {                                                                   \
    std::string why_;                                                    \
    if (!::WindowTest::XDisplay::Available(&why_)) GTEST_SKIP() << why_; \
  } while (0)

// An ordinary level with several tables.
constexpr int kRushHour = kTutorials + 6;

TEST_F(SceneArt, GuestsSitInEveryChairAndThePictureIsNeitherBlackNorBlank) {
  REQUIRE_WINDOW();
  StartAt(kRushHour);
  Open();
  const Shot with = Take(3);
  ASSERT_TRUE(with.ok());

  // Nothing black, nothing flat: a room of many colours.
  int black = 0;
  std::set<int> colours;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      Rgb p = with.At(x, y);
      black += p.r + p.g + p.b < 30 ? 1 : 0;
      colours.insert((p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4));
    }
  EXPECT_LT(black, with.width() * with.height() / 200);
  EXPECT_GT(colours.size(), 80u);

  // The same frame without the guests: what changed is where they sit.
  std::vector<Runtime::CharacterRenderer*> guests;
  for (auto* look : engine->FindObjectsOfType<Runtime::CharacterRenderer>())
    if (!look->GetComponent<Runtime::RagdollPuppet>()) guests.push_back(look);
  ASSERT_GE(guests.size(), 2u);
  for (auto* g : guests) g->SetEnabled(false);
  const Shot without = Take(1);
  int seats = 0;
  for (auto* g : guests) {
    Runtime::Transform* seat = g->transform()->parent();
    while (seat && seat->gameObject()->GetName().rfind("Seat", 0) != 0) seat = seat->parent();
    ASSERT_NE(seat, nullptr) << g->gameObject()->GetName();
    Runtime::Transform* chair = seat->Find("Chair");
    ASSERT_NE(chair, nullptr);
    // The chair's bounds: seat to the top of its back.
    const Box box = ProjectAround(*chair, {-0.25f, 0, -0.25f}, {0.25f, 0.95f, 0.25f});
    ASSERT_GT(box.Area(), 40);
    int changed = 0;
    for (int y = box.y0; y <= box.y1; ++y)
      for (int x = box.x0; x <= box.x1; ++x)
        changed += Distance(with.At(x, y), without.At(x, y)) > 30 ? 1 : 0;
    EXPECT_GT(changed, box.Area() / 8) << seat->gameObject()->GetName() << " of a table";
    ++seats;
  }
  EXPECT_EQ(seats, static_cast<int>(guests.size()));
}

// Each frame's scene drawn with only the changed cells drawn again, and drawn whole, gives the
// same pixels, until `done` has held for `after` frames (at most `most` frames); the fewest
// cells a frame drew again, or -1 at the first frame that differs. The two renderers last as
// long as the window, so a later call goes on from the pictures they keep.
class RedrawnCells : public SceneArt {
 protected:
  void TearDown() override {
    changed.reset(), all.reset();
    SceneArt::TearDown();
  }
  template <class Done>
  double CompareFrames(Done&& done, int after, int most) {
    const int w = window->width(), h = window->height();
    if (!changed) {
      changed = std::make_unique<Runtime::Window::GlRenderer>();
      all = std::make_unique<Runtime::Window::GlRenderer>();
      Runtime::Window::RenderSettings settings;
      changed->SetSettings(settings);
      settings.redrawChangedOnly = false;
      all->SetSettings(settings);
    }
    auto draw = [&](Runtime::Window::GlRenderer& r) {
      r.Draw(window->renderer().lastScene(), w, h);
      std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      return rgb;
    };
    int doneAt = -1;
    double fewest = 1;
    for (int frame = 0; frame < most && (doneAt < 0 || frame < doneAt + after); ++frame) {
      engine->Step();
      const auto partial = draw(*changed), whole = draw(*all);
      std::size_t differ = 0, first = 0;
      for (std::size_t i = 0; i < whole.size(); ++i)
        if (partial[i] != whole[i] && !differ++) first = i / 3;
      EXPECT_EQ(differ, 0u) << "frame " << frame << " (done at " << doneAt << "), first at x "
                            << first % w << " y " << first / w << " from the bottom";
      if (differ) return -1;
      if (frame > 0) fewest = std::min(fewest, changed->cellsDrawnShare());
      if (doneAt < 0 && done()) doneAt = frame;
    }
    EXPECT_GE(doneAt, 0) << "it never happened";
    return fewest;
  }
  std::unique_ptr<Runtime::Window::GlRenderer> changed, all;
};

// The crossing level from the drawn lines through the walk, the fall with its thrown tray and
// cups, and the fail screen coming up.
TEST_F(RedrawnCells, AWalkAndAFallLookAsWhenEverythingIsDrawn) {
  REQUIRE_WINDOW();
  StartAt(kCrossingLevel);
  Open();
  const std::vector<EntityPathCreator*> creators = Creators();
  std::vector<std::vector<Runtime::Vector3>> lines;
  for (EntityPathCreator* c : creators)
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  const double fewest = CompareFrames(
      [&] {
        return std::any_of(creators.begin(), creators.end(),
                           [](EntityPathCreator* c) { return c->Waiter->IsDead(); });
      },
      100, 60 * 8);
  EXPECT_GE(fewest, 0);
  EXPECT_LT(fewest, 0.5);
}

// The first level won: the table served (its ring, the guests' wave, the confetti) and the
// complete screen.
TEST_F(RedrawnCells, ServingAndWinningLookAsWhenEverythingIsDrawn) {
  REQUIRE_WINDOW();
  StartAt(0);
  Open();
  const std::vector<Plan> plans = Plans();
  ASSERT_FALSE(plans.empty());
  driver->DrawPlan(plans.front());
  const double fewest =
      CompareFrames([&] { return Controller().ScreenComplete->activeSelf(); }, 90, 60 * 30);
  EXPECT_GE(fewest, 0);
  EXPECT_LT(fewest, 0.5);
}

// A change of level: the last room's shadow map must not light the next room, not even where
// the kept picture is not drawn again (a larger room after the first tutorial).
TEST_F(RedrawnCells, TheNextLevelKeepsNoShadowOfTheLevelBefore) {
  REQUIRE_WINDOW();
  StartAt(0);
  Open();
  EXPECT_GE(CompareFrames([] { return true; }, 20, 20), 0);
  Brovana::Data::DataGameState state;
  state.CurrentLevel = 16;
  Zentrik::Common::ToolSaver::Instance().Save("/saves", state);
  setup->LoadGame();
  EXPECT_GE(CompareFrames([] { return true; }, 90, 90), 0);
}

TEST_F(SceneArt, TheThreeRingStatesReadApartAtAGlance) {
  REQUIRE_WINDOW();
  StartAt(kRushHour);
  Open();
  auto* endPoint = Creators().front()->EndPoints.front().get();
  ASSERT_NE(endPoint, nullptr);
  // Sparkles come and go; the ring itself must tell the state.
  for (auto* fx : endPoint->gameObject()->GetComponentsInChildren<Runtime::ParticleSystem>(true))
    fx->SetEnabled(false);
  const Runtime::Vector3 c = endPoint->transform()->position();
  const Box box =
      Project(c - Runtime::Vector3{0.55f, 0, 0.55f}, c + Runtime::Vector3{0.55f, 0.02f, 0.55f});
  ASSERT_GT(box.Area(), 100);
  std::vector<Shot> looks;
  for (EndPointState s :
       {EndPointState::WAITING_DRAW, EndPointState::WAITING_MOVE, EndPointState::COMPLETE}) {
    endPoint->SetEndPointState(s);
    for (auto* fx : endPoint->gameObject()->GetComponentsInChildren<Runtime::ParticleSystem>(true))
      fx->SetEnabled(false);
    looks.push_back(Take(2));
  }
  for (std::size_t a = 0; a < looks.size(); ++a)
    for (std::size_t b = a + 1; b < looks.size(); ++b) {
      int differ = 0;
      for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x)
          differ += Distance(looks[a].At(x, y), looks[b].At(x, y)) > 40 ? 1 : 0;
      EXPECT_GT(differ, box.Area() / 6) << "states " << a << " and " << b << " look alike";
    }
  // Served reads as gold, not as the route's colour.
  const Runtime::Vector3 mid =
      Runtime::Camera::main()->WorldToScreenPoint(c + Runtime::Vector3{0.3f, 0, 0});
  const Rgb served = looks[2].At(static_cast<int>(mid.x), static_cast<int>(mid.y));
  EXPECT_GT(served.r, 180);
  EXPECT_GT(served.r, served.b + 80);
}

TEST_F(SceneArt, SixColoursWithSixSymbolsAreToldApart) {
  REQUIRE_WINDOW();
  StartAt(kRushHour);
  auto* settings = ToolBox::Get<Brovana::Configs::GameSettings>();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->PathColors.size(), 6u);
  // Six markers in a free row of the floor, each painted as its creator would paint it.
  const Runtime::GameObject* original = Creators().front()->StartPointRenderer->gameObject();
  std::vector<Runtime::MeshRenderer*> markers;
  for (std::size_t i = 0; i < 6; ++i) {
    Runtime::GameObject* copy = engine->Instantiate(original);
    copy->transform()->SetPosition({-4.5f + 1.8f * static_cast<float>(i), 0.02f, -1.2f});
    copy->transform()->SetLocalScale({1.3f, 0.01f, 1.3f});
    auto* r = copy->GetComponent<Runtime::MeshRenderer>();
    const auto& entry = settings->PathColors[i];
    r->SetMaterial(entry.MaterialColor);
    r->Symbol = entry.SymbolOrDefault();
    r->SymbolColor = Color::White();
    markers.push_back(r);
  }
  Open();
  const Shot shot = Take(2);
  std::vector<Rgb> colour;
  std::vector<std::vector<bool>> masks;
  constexpr int kGrid = 16;
  for (auto* m : markers) {
    const Runtime::Transform& t = *m->transform();
    // The disc's colour just inside its rim, where no symbol is.
    const Runtime::Vector3 rim =
        Runtime::Camera::main()->WorldToScreenPoint(t.TransformPoint({0.42f, 1, 0}));
    colour.push_back(shot.At(static_cast<int>(rim.x), static_cast<int>(rim.y)));
    // The symbol: white pixels on a grid over the disc's top.
    std::vector<bool> mask;
    for (int gy = 0; gy < kGrid; ++gy)
      for (int gx = 0; gx < kGrid; ++gx) {
        const float u = -0.3f + 0.6f * (static_cast<float>(gx) + 0.5f) / kGrid;
        const float v = -0.3f + 0.6f * (static_cast<float>(gy) + 0.5f) / kGrid;
        const Runtime::Vector3 p =
            Runtime::Camera::main()->WorldToScreenPoint(t.TransformPoint({u, 1, v}));
        const Rgb px = shot.At(static_cast<int>(p.x), static_cast<int>(p.y));
        mask.push_back(std::min({px.r, px.g, px.b}) > 200);
      }
    masks.push_back(mask);
  }
  for (std::size_t a = 0; a < 6; ++a) {
    EXPECT_GT(std::count(masks[a].begin(), masks[a].end(), true), kGrid * kGrid / 10) << a;
    for (std::size_t b = a + 1; b < 6; ++b) {
      EXPECT_GT(Distance(colour[a], colour[b]), 45) << "colours " << a << " and " << b;
      int both = 0, either = 0;
      for (std::size_t i = 0; i < masks[a].size(); ++i) {
        both += masks[a][i] && masks[b][i];
        either += masks[a][i] || masks[b][i];
      }
      EXPECT_LT(static_cast<double>(both) / std::max(either, 1), 0.8)
          << "symbols " << a << " and " << b << " have the same shape";
    }
  }
}

// The six route lines side by side, as the path creator paints them: each colour's pattern reads
// apart from every other. A person runs an eye along a line and across it; so does the test,
// sampling the line's ink (what the line changed in the picture) along three tracks.
TEST_F(SceneArt, SixLinePatternsAreToldApartAlongTheLine) {
  REQUIRE_WINDOW();
  StartAt(kRushHour);
  auto* settings = ToolBox::Get<Brovana::Configs::GameSettings>();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->PathColors.size(), 6u);
  const Runtime::GameObject* original = Creators().front()->PathRenderer->gameObject();
  // An empty floor: nothing of the level or its waiters stands in front of a line.
  for (EntityPathCreator* c : Creators()) c->Waiter->gameObject()->SetActive(false);
  Controller().SessionData->Level->gameObject()->SetActive(false);
  constexpr float kWidth = 0.3f, kX0 = -4.2f, kLength = 6.0f;
  std::vector<Runtime::LineRenderer*> lines;
  std::vector<float> rows;
  for (std::size_t i = 0; i < 6; ++i) {
    Runtime::GameObject* copy = engine->Instantiate(original);
    copy->SetActive(true);
    auto* line = copy->GetComponent<Runtime::LineRenderer>();
    const auto& entry = settings->PathColors[i];
    const float z = -3.3f + 0.75f * static_cast<float>(i);
    line->SetPositionCount(2);
    line->SetPosition(0, {kX0, 0.03f, z});
    line->SetPosition(1, {kX0 + kLength, 0.03f, z});
    line->SetWidth(kWidth);
    line->SetColorGradient(entry.PathColor);
    line->Pattern = entry.LinePattern;
    lines.push_back(line);
    rows.push_back(z);
  }
  Open(960, 540);
  const Shot with = Take(2);
  for (auto* l : lines) l->SetEnabled(false);
  const Shot without = Take(1);
  ASSERT_TRUE(with.ok() && without.ok());

  // Ink on three tracks (a third of the width either side of the centre, and the centre), every
  // quarter width along the line.
  const Runtime::Camera* camera = Runtime::Camera::main();
  const Runtime::Vector3 eye = camera->transform()->position();
  constexpr float kAcross[] = {-0.3f, 0.0f, 0.3f};
  std::vector<std::vector<bool>> ink;  // [line][track * steps + step]
  int steps = 0;
  for (float z : rows) {
    std::vector<bool> mask;
    steps = 0;
    for (int t = 0; t < 3; ++t) {
      steps = 0;
      for (float u = 0.5f; u < kLength / kWidth - 0.5f; u += 0.25f, ++steps) {
        const Runtime::Vector3 p{kX0 + u * kWidth, 0.03f, z};
        // The ribbon faces the camera (across is square to the line and to the view), standing
        // on the line's height.
        const Runtime::Vector3 across =
            Runtime::Vector3::Cross(Runtime::Vector3{1, 0, 0}, eye - p).Normalized();
        const Runtime::Vector3 middle = p + Runtime::Vector3{0, std::abs(across.y) * kWidth / 2, 0};
        const Runtime::Vector3 s =
            camera->WorldToScreenPoint(middle + across * (kAcross[t] * kWidth));
        const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
        mask.push_back(Distance(with.At(x, y), without.At(x, y)) > 40);
      }
    }
    ink.push_back(mask);
  }
  auto share = [&](std::size_t line, int track) {
    int n = 0;
    for (int k = 0; k < steps; ++k) n += ink[line][static_cast<std::size_t>(track * steps + k)];
    return static_cast<float>(n) / static_cast<float>(steps);
  };
  using Runtime::Render::LinePattern;
  for (std::size_t a = 0; a < 6; ++a) {
    const LinePattern pattern = settings->PathColors[a].LinePattern;
    SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)));
    // Every line shows; only a solid line is unbroken along its middle, and only the double one
    // leaves its middle empty between two inked tracks.
    EXPECT_GT(share(a, 0) + share(a, 1) + share(a, 2), 0.6f);
    if (pattern == LinePattern::Solid)
      EXPECT_GT(share(a, 1), 0.95f);
    else if (pattern == LinePattern::Double)
      EXPECT_TRUE(share(a, 1) < 0.1f && share(a, 0) > 0.8f && share(a, 2) > 0.8f);
    else
      EXPECT_TRUE(share(a, 1) > 0.2f && share(a, 1) < 0.85f) << share(a, 1);
    for (std::size_t b = a + 1; b < 6; ++b) {
      int differ = 0;
      for (std::size_t i = 0; i < ink[a].size(); ++i) differ += ink[a][i] != ink[b][i];
      EXPECT_GT(static_cast<float>(differ) / static_cast<float>(ink[a].size()), 0.2f)
          << "lines " << a << " and " << b << " have the same pattern";
    }
  }
}

}  // namespace
}  // namespace GameE2E
