/*
 * Checks that reversing a string in place works for even, odd, single and empty lengths.
 */
#include "framework/common/tools_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ToolsReverse, ReversesInPlace) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The last pair gives its length of 3, as a plain literal would end at the inner null character.
  const Case cases[] = {{"", ""},         {"a", "a"},
                        {"ab", "ba"},     {"abc", "cba"},
                        {"abcd", "dcba"}, {std::string("a\0b", 3), std::string("b\0a", 3)}};
  for (const Case& c : cases) {
    std::string sb = c.in;
    Zentrik::Common::Tools::Reverse(sb);
    EXPECT_EQ(sb, c.out);
  }
}

}  // namespace
