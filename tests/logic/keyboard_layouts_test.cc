#include "logic/keyboard_layouts.h"

#include <gtest/gtest.h>

namespace opl {
namespace {

TEST(KeyboardLayoutsTest, LayoutNames) {
  struct Case {
    const char* name;
    bool valid;
    const char* layout;
    const char* variant;
  };
  const Case cases[] = {
      {"us", true, "us", ""},       {"de(nodeadkeys)", true, "de", "nodeadkeys"},
      {"de(T3)", true, "de", "T3"}, {"brai", true, "brai", ""},
      {"", false, "", ""},          {"De", false, "", ""},
      {"de()", false, "", ""},      {"de(nodeadkeys", false, "", ""},
      {"de,fr", false, "", ""},     {"de -option x", false, "", ""},
      {"../de", false, "", ""},     {"de(a)(b)", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<KeyboardLayout> layout = ParseKeyboardLayout(c.name);
    ASSERT_EQ(layout.has_value(), c.valid) << c.name;
    if (!layout) continue;
    EXPECT_EQ(layout->layout, c.layout);
    EXPECT_EQ(layout->variant, c.variant);
  }
}

TEST(KeyboardLayoutsTest, ListProblems) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(FindKeyboardLayoutsProblem({}), "");
  EXPECT_EQ(FindKeyboardLayoutsProblem(Names{"us", "de", "fr", "es"}), "");
  EXPECT_EQ(FindKeyboardLayoutsProblem(Names{"us", "de", "fr", "es", "it"}),
            "5 layouts; the keyboard holds at most 4");
  EXPECT_EQ(FindKeyboardLayoutsProblem(Names{"us", "us"}), "\"us\" is listed twice");
  EXPECT_EQ(FindKeyboardLayoutsProblem(Names{"us", "German"}),
            "\"German\" is not a layout name such as \"de\" or \"de(nodeadkeys)\"");
}

TEST(KeyboardLayoutsTest, InputMethods) {
  EXPECT_EQ(ParseInputMethod(""), InputMethod::kNone);
  EXPECT_EQ(ParseInputMethod("ibus"), InputMethod::kIbus);
  EXPECT_EQ(ParseInputMethod("fcitx"), InputMethod::kFcitx);
  EXPECT_EQ(ParseInputMethod("fcitx5"), std::nullopt);
  EXPECT_EQ(ParseInputMethod("IBus"), std::nullopt);
}

}  // namespace
}  // namespace opl
