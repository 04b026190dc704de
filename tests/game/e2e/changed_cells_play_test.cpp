// Drawing only the cells of the window that changed gives the picture of drawing them all in the
// real game too, across a change of level: the game's scene list of every frame is drawn by a
// renderer that draws the changed cells and by one that draws everything.

#include <GL/glew.h>

#include <vector>

#include "e2e_fixture.h"
#include "platform/window/game_window.h"
#include "platform/window/gl/gl_renderer.h"
#include "platform/window/render_system.h"
#include "platform/window/x_display.h"

namespace GameE2E {
namespace {

using Runtime::Window::GlRenderer;

class ChangedCells : public GameTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!::WindowTest::XDisplay::Available(&why)) GTEST_SKIP() << why;
    GameTest::SetUp();
  }
};

// The last level's shadow map lights the first frame of the next one; the cells it darkened
// wrongly must be drawn again once the right map is there.
TEST_F(ChangedCells, TheNextLevelKeepsNoShadowOfTheLevelBefore) {
  StartAt(0);
  Runtime::Window::WindowOptions opt;
  opt.width = 640, opt.height = 360;
  Runtime::Window::GameWindow window(*engine, opt);
  const int w = window.width(), h = window.height();
  GlRenderer changed, all;
  Runtime::Window::RenderSettings s;
  s.redrawChangedOnly = false;
  all.SetSettings(s);
  auto read = [&] {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  };
  auto frames = [&](int n) {
    for (int frame = 0; frame < n; ++frame) {
      engine->Step();  // the game's own frame: its scene list is what both draw
      const auto& list = window.renderer().lastScene();
      changed.Draw(list, w, h);
      const auto partial = read();
      all.Draw(list, w, h);
      const auto full = read();
      std::size_t differ = 0, first = 0;
      for (std::size_t i = 0; i < full.size(); ++i)
        if (partial[i] != full[i] && !differ++) first = i / 3;
      ASSERT_EQ(differ, 0u) << "level " << driver->CurrentLevelCounter() << ", frame " << frame
                            << ", first at x " << first % w << " y " << h - 1 - first / w;
    }
  };
  frames(20);
  Brovana::Data::DataGameState state;
  state.CurrentLevel = 16;  // a larger room
  Zentrik::Common::ToolSaver::Instance().Save("/saves", state);
  setup->LoadGame();
  frames(90);
}

}  // namespace
}  // namespace GameE2E
