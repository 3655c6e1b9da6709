// The configuration's engine switches as the engine's settings: what each
// kind of switch sets, and the ones with no equivalent leave the settings as
// they were.
#include "shell/engine_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace opl {
namespace {

// A setting's value as text: a boolean as true/false, a number in decimal, an
// enumeration by its nick.
std::string Setting(WebKitSettings* settings, const char* name) {
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name);
  if (pspec == nullptr) return "<none>";
  GValue value = G_VALUE_INIT;
  // The value takes the property's own declared type, so the branches below can choose the text
  // form by asking what it holds.
  g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspec));
  g_object_get_property(G_OBJECT(settings), name, &value);
  std::string text;
  if (G_VALUE_HOLDS_BOOLEAN(&value)) {
    text = g_value_get_boolean(&value) ? "true" : "false";
  } else if (G_VALUE_HOLDS_UINT(&value)) {
    text = std::to_string(g_value_get_uint(&value));
  } else if (G_VALUE_HOLDS_STRING(&value)) {
    // A string property may hold null, which std::string cannot be built from, so null reads as
    // empty text.
    text = g_value_get_string(&value) != nullptr ? g_value_get_string(&value) : "";
  } else if (G_VALUE_HOLDS_ENUM(&value)) {
    // The nick belongs to the enumeration's class, so the reference is held until the nick has
    // been copied into text.
    GEnumClass* enums = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(&value)));
    GEnumValue* entry = g_enum_get_value(enums, g_value_get_enum(&value));
    text = entry != nullptr ? entry->value_nick : "?";
    g_type_class_unref(enums);
  }
  g_value_unset(&value);
  return text;
}

// Each test gets new settings, so a switch applied in one test cannot show up in another.
class EngineSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK ends the process when WebKitSettings finds no display connection.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the tests under scripts/test-env";
    settings_ = webkit_settings_new();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when the assertion in SetUp has failed, and settings_ is still
    // null then.
    if (settings_ != nullptr) g_object_unref(settings_);
  }
  WebKitSettings* settings_ = nullptr;
};

TEST_F(EngineSwitchesTest, SwitchesBecomeSettings) {
  struct Case {
    const char* name;
    const char* value;
    const char* setting;
    const char* expected;
  };
  // The rows run in order on one settings object. The row with "0" therefore finds developer
  // extras already on from the rows before it and has to turn them off. With "disable-javascript"
  // the name itself carries the no: the empty value ends as "false" in enable-javascript.
  const Case cases[] = {
      {"disable-javascript", "", "enable-javascript", "false"},
      {"enable-developer-extras", "", "enable-developer-extras", "true"},
      {"enable-developer-extras", "true", "enable-developer-extras", "true"},
      {"enable-developer-extras", "0", "enable-developer-extras", "false"},
      {"enable-media-stream", "", "enable-media-stream", "true"},
      {"default-font-size", "23", "default-font-size", "23"},
      {"default-charset", "windows-1252", "default-charset", "windows-1252"},
      {"hardware-acceleration-policy", "never", "hardware-acceleration-policy", "never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    EXPECT_TRUE(ApplyEngineSwitch(settings_, c.name, c.value));
    EXPECT_EQ(Setting(settings_, c.setting), c.expected);
  }
}

TEST_F(EngineSwitchesTest, KnownSwitchesWithoutASettingAreAcceptedAndChangeNothing) {
  // The value is compared with what it was before the loop, not with a fixed default, so the test
  // holds whatever policy the engine starts with.
  const std::string before = Setting(settings_, "hardware-acceleration-policy");
  for (const char* name : {"headless", "disable-gpu", "enable-gpu"}) {
    EXPECT_TRUE(ApplyEngineSwitch(settings_, name, "")) << name;
  }
  EXPECT_EQ(Setting(settings_, "hardware-acceleration-policy"), before);
}

TEST_F(EngineSwitchesTest, SwitchesWithoutAnEquivalentAreRefused) {
  struct Case {
    const char* name;
    const char* value;
    const char* untouched;  // a setting the switch must leave as it was
  };
  // Each row is refused for its own reason: "no-sandbox" names no setting, "sometimes" is not one
  // of the policy's values, and "disable-" has nothing after its prefix.
  const Case cases[] = {
      {"no-sandbox", "", "enable-javascript"},
      {"disable-default-font-size", "", "default-font-size"},  // not a boolean
      {"hardware-acceleration-policy", "sometimes", "hardware-acceleration-policy"},
      {"disable-", "", "enable-javascript"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each row, so a change is blamed on the switch that made it.
    const std::string before = Setting(settings_, c.untouched);
    EXPECT_FALSE(ApplyEngineSwitch(settings_, c.name, c.value));
    EXPECT_EQ(Setting(settings_, c.untouched), before);
  }
}

}  // namespace
}  // namespace opl
