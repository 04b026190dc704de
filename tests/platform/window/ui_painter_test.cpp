// The painter's text fitting, headless (ImGui's font atlas is built on the CPU): a label that
// fits keeps its size, a word wider than a narrow button shrinks until it fits, and so does a
// text too tall for its box.

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/window/ui_painter.h"

namespace {

class PainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    painter = std::make_unique<Runtime::Window::UiPainter>();
    ImGui::GetIO().Fonts->Build();
  }
  void TearDown() override {
    painter.reset();
    ImGui::DestroyContext();
  }
  std::unique_ptr<Runtime::Window::UiPainter> painter;
};

TEST_F(PainterTest, TextShrinksOnlyAsFarAsItsBoxNeeds) {
  // Fits: unchanged.
  EXPECT_EQ(painter->FitSize("Go", 30, 200, 60, 11), 30);
  // Five buttons in a fail screen's row leave each about 100 pixels.
  const float narrow = painter->FitSize("Restart", 34, 80, 76, 11);
  EXPECT_LT(narrow, 34);
  EXPECT_GE(narrow, 11);
  EXPECT_EQ(painter->FitSize("Restart", narrow, 80, 76, 11), narrow);  // and there it fits
  EXPECT_EQ(painter->WrapText("Restart", narrow, 80).size(), 1u);
  // Too many lines for the height: smaller, so that they fit.
  const std::string hint = "Drag from a waiter to redraw its route";
  const float low = painter->FitSize(hint, 30, 300, 40, 11);
  EXPECT_LT(low, 30);
  EXPECT_LE(static_cast<float>(painter->WrapText(hint, low, 300).size()) * low * 1.15f, 40.5f);
  // Never below the floor it is given.
  EXPECT_GE(painter->FitSize("Antidisestablishment", 30, 10, 10, 11), 11);
}

}  // namespace
