// "Watch" on the fail screen, through the real input path: the replay repeats the original
// simulation (the same first contact, by body and fixed step), shows its last seconds at quarter
// speed with both bodies highlighted, brings the fail screen back and leaves no trace: no loss,
// no analytics event, no saved progress. A press runs the rest unseen.

#include <cmath>
#include <map>
#include <set>

#include "e2e_fixture.h"
#include "game/replay/attempt_log.h"
#include "platform/components/navigation_components.h"
#include "platform/components/render_components.h"
#include "presentation/camera_framing.h"

namespace GameE2E {
namespace {

using Brovana::Controllers::LevelMemory;
using Brovana::Replay::AttemptLog;

class WatchTest : public GameTest {
 protected:
  AttemptLog& Log() const { return AttemptLog::Of(*engine); }
  bool Shown(const Runtime::Ref<Runtime::GameObject>& go) const {
    return go && go->activeInHierarchy();
  }
  // Both waiters straight to their tables: they meet half way.
  void LoseCrossing() {
    std::vector<std::vector<Vector3>> lines;
    for (EntityPathCreator* c : Creators())
      lines.push_back({c->StartPoint->position(), c->EndPoints.front()->transform()->position()});
    driver->DrawRoutes(lines);
    ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  }
  std::map<std::string, Runtime::Color> Shirts() const {
    std::map<std::string, Runtime::Color> out;
    for (EntityPathCreator* c : Creators())
      if (auto* r = c->Waiter->GetComponentInChildren<Runtime::CharacterRenderer>())
        out[c->gameObject()->GetName()] = r->Shirt;
    return out;
  }

  struct Watched {
    int unseen = 0, shown = 0;
    double gameTime = 0, frameTime = 0;  // over the shown frames: game time, paced real time
    bool highlighted = false;            // two markers and both figures tinted while shown
    Vector3 cameraBefore, cameraAfter;
    bool cameraMoved = false;
    // Over the shown frames: the room's floor corners and the contact kept inside the free
    // rectangle (between the interface bands), and how far the camera came towards the contact.
    int roomOut = 0, contactOut = 0;
    float closest = 0;
    std::set<std::pair<int, int>> sizes;  // the screen sizes the shown frames were laid out at
  };
  // Counts the room's floor corners (and the contact) outside the framing's free rectangle.
  void LookAtFrame(Watched& w) const {
    Runtime::Camera* camera = Runtime::Camera::main();
    auto* framing = camera->GetComponent<Brovana::Presentation::CameraFraming>();
    ASSERT_NE(framing, nullptr);
    float left, top, right, bottom;
    ASSERT_TRUE(
        framing->FreeRect(engine->screenWidth(), engine->screenHeight(), left, top, right, bottom));
    auto outside = [&](Vector3 world) {
      const Vector3 q = camera->WorldToScreenPoint(world);
      return q.z <= 0 || q.x < left || q.x > right || q.y < top || q.y > bottom;
    };
    for (auto* floor : engine->FindObjectsOfType<Runtime::NavMeshFloor>())
      for (float sx : {-0.5f, 0.5f})
        for (float sz : {-0.5f, 0.5f})
          w.roomOut += outside(
              floor->transform()->TransformPoint({sx * floor->Size.x, 0, sz * floor->Size.y}));
    w.contactOut += outside(Log().recordedContact().point);
    w.closest = std::max(w.closest, (camera->transform()->position() - w.cameraBefore).Magnitude());
  }
  // Presses Watch and runs frames until the fail screen is back.
  Watched Watch() {
    Watched w;
    Runtime::Ref<GameController> old(&Controller());  // a new one may reuse the address
    const std::map<std::string, Runtime::Color> before = Shirts();
    Click(Controller().ButtonWatch.get());
    EXPECT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 10));
    w.cameraBefore = Runtime::Camera::main()->transform()->position();
    for (int i = 0; i < 60 * 60 && Log().replaying(); ++i) {
      engine->RunFrames(1);
      if (!Log().replaying()) break;
      if (Log().phase() == AttemptLog::Phase::CatchingUp) {
        ++w.unseen;
        EXPECT_FALSE(engine->frameDrawn());
        w.cameraBefore = Runtime::Camera::main()->transform()->position();
        continue;
      }
      ++w.shown;
      EXPECT_TRUE(engine->frameDrawn());
      w.sizes.insert({engine->screenWidth(), engine->screenHeight()});
      w.gameTime += engine->time().deltaTime;
      w.frameTime += 1.0 / engine->time().targetFrameRate;
      int tinted = 0;
      for (const auto& [name, shirt] : Shirts()) tinted += shirt != before.at(name);
      w.highlighted = Log().view().markerCount() == 2 && tinted == 2 && Log().view().bannerShown();
      if (!(Runtime::Camera::main()->transform()->position() == w.cameraBefore))
        w.cameraMoved = true;
      LookAtFrame(w);
    }
    engine->RunFrames(2);  // the markers go at the end of a frame
    w.cameraAfter = Runtime::Camera::main()->transform()->position();
    EXPECT_EQ(Shirts(), before) << "the highlight is taken off again";
    EXPECT_EQ(engine->Find("WatchMarker"), nullptr);
    EXPECT_EQ(engine->Find("WatchBanner"), nullptr);
    EXPECT_TRUE(Shown(Controller().ScreenRestart)) << "the fail screen is back";
    return w;
  }

  void ExpectSameContact() const {
    const auto& original = Log().recordedContact();
    const auto& replayed = Log().replayedContact();
    ASSERT_TRUE(original.found());
    EXPECT_EQ(replayed.body, original.body);
    EXPECT_EQ(replayed.other, original.other);
    EXPECT_EQ(replayed.step, original.step);
    EXPECT_EQ(replayed.frame, original.frame);
  }
};

TEST_F(WatchTest, ReplaysTheSameContactSlowlyHighlightedAndLeavesNoTrace) {
  StartAt(kCrossingLevel);
  LoseCrossing();
  ASSERT_TRUE(Shown(Controller().ButtonWatch));
  const auto& contact = Log().recordedContact();
  // Two waiters meet: both bodies are named by their waiter and limb.
  EXPECT_EQ(contact.body.find('/'), contact.body.rfind('/'));
  EXPECT_NE(contact.body.substr(0, contact.body.find('/')),
            contact.other.substr(0, contact.other.find('/')));
  const std::size_t events = analytics->Events().size();
  const int losses = LevelMemory::Instance().Losses(kCrossingLevel);
  const auto saved =
      Zentrik::Common::ToolSaver::Instance().Load<Brovana::Data::DataGameState>("/saves");

  const Watched w = Watch();
  ExpectSameContact();
  EXPECT_GT(w.unseen, 60) << "the drawing and most of the walk run unseen";
  // Three seconds before the contact, then the fall until the fail screen: at quarter speed.
  EXPECT_GT(w.gameTime, 3.0);
  EXPECT_NEAR(w.gameTime / w.frameTime, 0.25, 0.01);
  EXPECT_TRUE(w.highlighted);
  EXPECT_TRUE(w.cameraMoved);
  EXPECT_GT(w.closest, 0.5f) << "the camera comes towards the contact";
  EXPECT_EQ(w.roomOut, 0) << "the room stays clear of the label, the banner and the bottom band";
  EXPECT_EQ(w.contactOut, 0);
  EXPECT_EQ(w.cameraAfter, w.cameraBefore);

  EXPECT_EQ(analytics->Events().size(), events) << "no level_start or level_finish";
  EXPECT_EQ(LevelMemory::Instance().Losses(kCrossingLevel), losses);
  const auto after = SavedProgress();
  ASSERT_EQ(after.has_value(), saved != nullptr);
  if (saved) {
    EXPECT_EQ(after->CurrentLevel, saved->CurrentLevel);
  }
  EXPECT_TRUE(Shown(Controller().ButtonRetry));
  EXPECT_TRUE(Shown(Controller().ButtonWatch));
}

// The camera eases towards the contact only as far as the room stays between the bands, in
// every window shape (a tall window's bottom band is taller).
TEST_F(WatchTest, TheCameraComesOnlyAsCloseAsKeepsTheRoomBetweenTheBands) {
  for (auto [width, height] : {std::pair{1920, 1080}, {800, 600}, {720, 1280}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TearDown();
    SetUp();
    engine->SetScreenSize(width, height);
    StartAt(kCrossingLevel);
    LoseCrossing();
    const Watched w = Watch();
    EXPECT_TRUE(w.cameraMoved);
    EXPECT_EQ(w.roomOut, 0);
    EXPECT_EQ(w.contactOut, 0);
    EXPECT_EQ(w.cameraAfter, w.cameraBefore);
  }
}

// A window resized after the loss shows the replay at its new size, not the recorded one
// stretched into it: the same contact, the room between the bands of the window as it is.
TEST_F(WatchTest, AWindowResizedAfterTheLossShowsTheReplayAtItsOwnSize) {
  engine->SetScreenSize(1280, 720);
  StartAt(kCrossingLevel);
  LoseCrossing();
  engine->SetScreenSize(720, 1280);
  engine->RunFrames(2);
  const Watched w = Watch();
  ExpectSameContact();
  EXPECT_EQ(w.sizes, (std::set<std::pair<int, int>>{{720, 1280}}));
  EXPECT_TRUE(w.cameraMoved);
  EXPECT_EQ(w.roomOut, 0);
  EXPECT_EQ(w.contactOut, 0);
  EXPECT_EQ(engine->screenWidth(), 720);
  EXPECT_EQ(engine->screenHeight(), 1280);
}

TEST_F(WatchTest, AfterRetryAndTwiceInARowThenRetryStillWorks) {
  StartAt(kCrossingLevel);
  LoseCrossing();
  // Retry keeps the routes; Go walks them into the same fall.
  Runtime::Ref<GameController> old(&Controller());
  Click(Controller().ButtonRetry.get());
  ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
  ASSERT_TRUE(driver->WaitForDrawing());
  Click(Controller().ScreenRetry->transform()->Find("ButtonGo")->gameObject());
  ASSERT_EQ(driver->WaitForOutcome(60 * 20), Outcome::Lost);
  std::vector<std::vector<Vector3>> routes;
  for (EntityPathCreator* c : Creators()) routes.push_back(c->Path);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Watched w = Watch();
    ExpectSameContact();
    EXPECT_TRUE(w.highlighted);
    std::vector<std::vector<Vector3>> replayed;
    for (EntityPathCreator* c : Creators()) replayed.push_back(c->Path);
    EXPECT_EQ(replayed, routes);
  }
  EXPECT_EQ(Events("level_finish").size(), 2u);

  old = Runtime::Ref<GameController>(&Controller());
  Click(Controller().ButtonRetry.get());
  ASSERT_TRUE(engine->RunUntil([&] { return !old && driver->Controller(); }, 600));
  ASSERT_TRUE(driver->WaitForDrawing());
  std::vector<std::vector<Vector3>> restored;
  for (EntityPathCreator* c : Creators()) restored.push_back(c->Path);
  EXPECT_EQ(restored, routes);
  EXPECT_FALSE(Log().CanWatch()) << "a new attempt has nothing to watch yet";
}

TEST_F(WatchTest, APressSkipsToTheFailScreenUnseen) {
  StartAt(kCrossingLevel);
  LoseCrossing();
  Runtime::Ref<GameController> old(&Controller());
  Click(Controller().ButtonWatch.get());
  ASSERT_TRUE(engine->RunUntil([&] { return Log().phase() == AttemptLog::Phase::Showing; }, 600));
  engine->RunFrames(10);
  engine->input().PointerDown({10, 300});
  engine->RunFrames(1);
  engine->input().PointerUp({10, 300});
  int drawn = 0;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        drawn += Log().replaying() && engine->frameDrawn();
        return !Log().replaying();
      },
      600));
  EXPECT_LE(drawn, 1) << "the rest runs unseen";
  ExpectSameContact();
  EXPECT_TRUE(Shown(Controller().ScreenRestart));
  EXPECT_TRUE(Shown(Controller().ButtonWatch));
  EXPECT_EQ(engine->Find("WatchMarker"), nullptr);
}

}  // namespace
}  // namespace GameE2E
