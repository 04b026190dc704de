// `brovana play --replay` in a real window under the private Xvfb: a run recorded headless
// replays in the window to the same state hash as its headless replay, and the window's last
// frame shows what the run showed: the complete screen of a win, or the highlighted bodies of a
// fall being watched again.

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <stb/stb_image.h>

#include "../e2e/e2e_fixture.h"
#include "game/replay/attempt_log.h"
#include "game/replay/input_record.h"
#include "platform/core/ui_elements.h"
#include "platform/window/x_display.h"

namespace GameE2E {
namespace {

// Small, so that the software renderer draws the replayed frames quickly.
constexpr int kW = 640, kH = 360;

struct Finished {
  int status = -1;
  std::string hash;  // from the last line, "state hash: <hex>"
};

Finished Brovana(const std::string& args, const std::string& env = {}) {
  Finished run;
  // In the sanitizer build a windowed run's exit unloads the GL driver and leaves D-Bus to the
  // process's end, allocations the leak checker cannot attribute (the headless runs of the same
  // build check our code for leaks); every other sanitizer check stays on.
  const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                              env + " " + std::string(BROVANA_BINARY) + " " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  const std::string prefix = "state hash: ";
  const auto at = out.rfind(prefix);
  if (at != std::string::npos) run.hash = out.substr(at + prefix.size(), 16);
  return run;
}

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

Rect RectOf(const Runtime::GameObject& go) {
  Rect r;
  go.GetComponent<Runtime::UIElement>()->ScreenRect(kW, kH, r.x, r.y, r.w, r.h);
  return r;
}

class Picture {
 public:
  explicit Picture(const std::filesystem::path& file) {
    int n = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &w_, &h_, &n, 3);
    if (data) pixels_.assign(data, data + static_cast<std::size_t>(w_) * h_ * 3);
    stbi_image_free(data);
  }
  bool ok() const { return w_ == kW && h_ == kH && !pixels_.empty(); }
  std::array<int, 3> At(float x, float y) const {
    const int xi = std::clamp(static_cast<int>(x), 0, w_ - 1);
    const int yi = std::clamp(static_cast<int>(y), 0, h_ - 1);
    const unsigned char* p = &pixels_[(static_cast<std::size_t>(yi) * w_ + xi) * 3];
    return {p[0], p[1], p[2]};
  }
  template <class P>
  int Count(const Rect& r, P pred) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
        n += pred(At(static_cast<float>(x), static_cast<float>(y))) ? 1 : 0;
    return n;
  }

 private:
  int w_ = 0, h_ = 0;
  std::vector<unsigned char> pixels_;
};

class WindowReplayTest : public GameTest {
 protected:
  void SetUp() override {
    REQUIRE_X_DISPLAY();
    GameTest::SetUp();
  }
  // Saves what the recorder kept, with the run's state hash; replays it headless and in the
  // window (its last frame to a picture) and checks that both end in the recorded state.
  Picture ReplayBothWays(Brovana::Replay::InputRecord record, int level) {
    record.seed = 1;
    record.level = level;
    record.stateHash = Brovana::Replay::HashText(Brovana::Replay::StateHash(*engine));
    const std::filesystem::path file = dataDir.path() / "run.json";
    Brovana::Replay::SaveRecord(file, record);
    const Finished headless = Brovana("play --headless --replay " + file.string());
    EXPECT_EQ(headless.status, 0);
    EXPECT_EQ(headless.hash, record.stateHash);
    const std::filesystem::path shot = dataDir.path() / "replay.png";
    const Finished window =
        Brovana("play --replay " + file.string() + " --screenshot " + shot.string());
    EXPECT_EQ(window.status, 0);
    EXPECT_EQ(window.hash, headless.hash) << "the window replay ended elsewhere";
    return Picture(shot);
  }
};

TEST_F(WindowReplayTest, AWinReplaysInTheWindowToItsHeadlessHashAndShowsTheCompleteScreen) {
  // Recorded headless through the input path: the first tutorial won, the complete screen up.
  engine->SetScreenSize(kW, kH);
  std::optional<Brovana::Replay::Recorder> recorder(std::in_place, *engine);
  StartAt(0);
  driver->DrawPlan(Plans().front());
  ASSERT_EQ(driver->WaitForOutcome(60 * 30), Outcome::Won);
  Seconds(1.5);  // the panel has risen in
  const Brovana::Replay::InputRecord record = recorder->record();
  recorder.reset();
  const Runtime::GameObject& screen = *Controller().ScreenComplete;
  const Runtime::Transform* panel = screen.transform()->Find("Panel");
  ASSERT_NE(panel, nullptr);
  const Rect panelRect = RectOf(*panel->gameObject());
  const Runtime::Color panelColor =
      panel->gameObject()->GetComponent<Runtime::UIElement>()->BackgroundColor;
  const Rect title = RectOf(*panel->Find("Title")->gameObject());

  const Picture picture = ReplayBothWays(record, 0);
  ASSERT_TRUE(picture.ok()) << "no screenshot of the window";
  // The panel in its colour, the title's green letters, and the room's floor below the panel.
  const auto side = picture.At(panelRect.x + 6, panelRect.y + panelRect.h / 2);
  EXPECT_NEAR(side[0], panelColor.r * 255, 14);
  EXPECT_NEAR(side[1], panelColor.g * 255, 14);
  EXPECT_NEAR(side[2], panelColor.b * 255, 14);
  EXPECT_GT(picture.Count(title, [](auto p) { return p[1] > 200 && p[1] > p[0] + 25; }), 40)
      << "no green \"Level complete\" title";
  const auto floor = picture.At(panelRect.x + panelRect.w / 2, panelRect.y + panelRect.h + 30);
  EXPECT_GT(floor[0], floor[2] + 15) << "no plank floor below the panel";
}

TEST_F(WindowReplayTest, AWatchedFallReplaysInTheWindowWithItsBodiesHighlighted) {
  engine->SetScreenSize(kW, kH);
  std::optional<Brovana::Replay::Recorder> recorder(std::in_place, *engine);
  StartAt(kCrossingLevel);
  std::vector<std::vector<Vector3>> lines;
  for (EntityPathCreator* c : Creators())
    lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
  driver->DrawRoutes(lines);
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  auto& log = Brovana::Replay::AttemptLog::Of(*engine);
  Click(Controller().ButtonWatch.get());
  ASSERT_TRUE(engine->RunUntil(
      [&] { return log.phase() == Brovana::Replay::AttemptLog::Phase::Showing; }, 60 * 30));
  Seconds(1.5);  // the camera has moved in
  ASSERT_TRUE(log.view().active());
  const Brovana::Replay::InputRecord record = recorder->record();
  recorder.reset();
  // Where the highlight shows: on both bodies, seen through the camera as it has moved in.
  std::vector<Rect> bodies;
  for (const auto& marker : log.view().markers()) {
    ASSERT_NE(marker.get(), nullptr);
    const Vector3 p = Runtime::Camera::main()->WorldToScreenPoint(marker->transform()->position());
    bodies.push_back({p.x - 30, p.y - 30, 60, 60});
  }
  ASSERT_EQ(bodies.size(), 2u);

  const Picture picture = ReplayBothWays(record, kCrossingLevel);
  ASSERT_TRUE(picture.ok()) << "no screenshot of the window";
  for (const Rect& body : bodies)
    EXPECT_GT(picture.Count(body,
                            [](auto p) {
                              return p[0] > 170 && p[1] > 140 && p[2] < 110 && p[0] > p[2] + 90;
                            }),
              40)
        << "no highlighted body around " << body.x + 30 << ", " << body.y + 30;
}

// A replay in the window is heard as the game is: the audio device opens (SDL's disk driver
// writes what it plays to a file) and the sounds play, or nothing is heard while the player's
// sound switch is off.
TEST_F(WindowReplayTest, AReplayInTheWindowSoundsLikeTheGameUnlessTheSoundIsOff) {
  engine->SetScreenSize(kW, kH);
  std::optional<Brovana::Replay::Recorder> recorder(std::in_place, *engine);
  StartAt(0);
  driver->DrawPlan(Plans().front());
  Seconds(0.5);
  Brovana::Replay::InputRecord record = recorder->record();
  recorder.reset();
  record.seed = 1;
  const std::filesystem::path file = dataDir.path() / "run.json";
  Brovana::Replay::SaveRecord(file, record);

  for (const int soundOn : {1, 0}) {
    SCOPED_TRACE(soundOn ? "sound on" : "sound off");
    Runtime::Preferences::SetInt("isSoundOn", soundOn);
    Runtime::Preferences::Save();
    const std::filesystem::path heard = dataDir.path() / "heard.raw";
    std::filesystem::remove(heard);
    const Finished run =
        Brovana("play --replay " + file.string() + " --data-dir " + dataDir.path().string(),
                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + heard.string());
    EXPECT_EQ(run.status, 0);
    std::ifstream in(heard, std::ios::binary);
    ASSERT_TRUE(in) << "the replay opened no audio device";
    std::vector<float> samples;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    EXPECT_GT(samples.size(), 22050u) << "less than half a second was played";
    const auto loud =
        std::count_if(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 1e-4f; });
    if (soundOn)
      EXPECT_GT(loud, 1000) << "the replay was silent";
    else
      EXPECT_EQ(loud, 0) << "the switch is off, yet the replay was heard";
  }
  EXPECT_EQ(Runtime::Preferences::GetInt("isSoundOn", 1), 0) << "the replay changed the switch";
}

}  // namespace
}  // namespace GameE2E
