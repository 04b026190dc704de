/*
 * Runs a real engine to check that Instantiate copies an object tree with its references, and that
 * pointer input reaches interface elements as drags and clicks. Each test builds its own Engine,
 * so no objects carry over between them. The pointer tests send the whole gesture and run one
 * frame before looking at what the handlers recorded.
 */
#include <gtest/gtest.h>

#include "core_test_types.h"
#include "platform/core/ui_elements.h"

using namespace Runtime;

namespace {

TEST(CloneTest, ReferencesInsideTheTreeFollowTheCopyOthersStay) {
  Engine engine;
  GameObject* outside = engine.CreateGameObject("Outside");
  GameObject* tmpl = engine.CreateGameObject("Waiter");
  GameObject* hand = engine.CreateGameObject("Hand", tmpl->transform());
  auto* h = tmpl->AddComponent<CoreTest::Holder>();
  auto* rec = hand->AddComponent<CoreTest::Recorder>();
  h->Count = 7;
  h->Spot = hand->transform();
  h->Rec = rec;
  h->Other = outside;
  h->Points = {hand->transform(), outside->transform()};
  // The template is off when it is copied, so the test also shows that the copy keeps that state
  // and that references are retargeted without activation.
  tmpl->SetActive(false);

  GameObject* copy = engine.Instantiate(tmpl, outside->transform());
  // Searching from position 0 makes this a prefix test, so the copy may carry a suffix after the
  // template's name.
  EXPECT_EQ(copy->GetName().rfind("Waiter", 0), 0u);
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_EQ(copy->transform()->parent(), outside->transform());
  auto* ch = copy->GetComponent<CoreTest::Holder>();
  Transform* copyHand = copy->transform()->Find("Hand");
  ASSERT_NE(copyHand, nullptr);
  EXPECT_EQ(ch->Count, 7);
  EXPECT_EQ(ch->Spot.get(), copyHand);
  EXPECT_EQ(ch->Rec.get(), copyHand->gameObject()->GetComponent<CoreTest::Recorder>());
  EXPECT_EQ(ch->Other.get(), outside);
  // List entries are decided one by one: the first pointed inside the tree and moves to the copied
  // hand, the second pointed outside and stays.
  EXPECT_EQ(ch->Points[0].get(), copyHand);
  EXPECT_EQ(ch->Points[1].get(), outside->transform());
}

TEST(InputTest, DragBeginsPastThresholdOnTheElementUnderThePress) {
  Engine engine;
  engine.SetScreenSize(800, 600);
  GameObject* area = engine.CreateGameObject("Area");
  area->AddComponent<UIElement>();
  auto* probe = area->AddComponent<CoreTest::DragProbe>();
  engine.input().PointerDown({100, 100});
  engine.input().PointerMove({102, 100});  // below the threshold: no drag yet
  // This one move yields both the begin and the first drag, at 120 where the threshold was passed
  // rather than at 100 where the press was.
  engine.input().PointerMove({120, 100});
  engine.input().PointerMove({140, 100});
  engine.input().PointerUp({150, 100});
  engine.Step();
  EXPECT_EQ(probe->events, (std::vector<std::string>{"down@100", "begin@120", "drag@120",
                                                     "drag@140", "up@150", "end@150"}));
}

TEST(InputTest, ButtonClickCallsItsBoundHandler) {
  struct Target : Component {
    RUNTIME_TYPE(Target, "CoreTest.Target")
   public:
    int clicks = 0;
    bool InvokeHandler(std::string_view n) override {
      // The result tells the caller whether the name was handled; another name leaves the count
      // alone.
      if (n != "OnClickRestart") return false;
      ++clicks;
      return true;
    }
  };
  Engine engine;
  engine.SetScreenSize(800, 600);
  GameObject* t = engine.CreateGameObject("Controller");
  auto* target = t->AddComponent<Target>();
  GameObject* b = engine.CreateGameObject("Button");
  auto* ui = b->AddComponent<UIElement>();
  // Anchored at the middle of the 800 x 600 screen, the offsets make a 100 x 40 element around
  // (400, 300), covering x 350 to 450 and y 280 to 320.
  ui->AnchorMin = {0.5f, 0.5f};
  ui->AnchorMax = {0.5f, 0.5f};
  ui->OffsetMin = {-50, -20};
  ui->OffsetMax = {50, 20};
  auto* button = b->AddComponent<Button>();
  button->Target = target;
  button->Method = "OnClickRestart";
  engine.input().PointerDown({400, 300});
  // Released one pixel away from the press but still on the button, so it counts as a click.
  engine.input().PointerUp({401, 301});
  engine.input().PointerDown({10, 10});  // outside the button
  engine.input().PointerUp({10, 10});
  engine.Step();
  EXPECT_EQ(target->clicks, 1);
  EXPECT_TRUE(button->Press());
  EXPECT_EQ(target->clicks, 2);
}

}  // namespace
