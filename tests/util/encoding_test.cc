/*
 * Checks the conversions between UTF-16 and UTF-8, which treat odd input differently. Towards
 * UTF-8 the text ends at the first NUL and an unpaired surrogate is replaced; towards UTF-16 NULs
 * are kept and ill-formed input is refused. The log is captured because a refusal is reported
 * there.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace opl {
namespace {

TEST(EncodingTest, Utf16ToUtf8) {
  struct Case {
    std::u16string input;
    std::string output;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {std::u16string(u"\0abc", 4), ""},
      {std::u16string(u"ab\0cd", 5), "ab"},
      {u"Grüße, Ελλάδα, 東京", "Grüße, Ελλάδα, 東京"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // An unpaired surrogate does not fail the conversion.
      {std::u16string(1, static_cast<char16_t>(0xD800)) + u"x", "\xEF\xBF\xBDx"},
  };
  testing::LogCapture log;
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.input), c.output);
  EXPECT_EQ(log.Text(), "");
}

TEST(EncodingTest, Utf8ToUtf16) {
  testing::LogCapture log;
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  EXPECT_EQ(Utf8ToUtf16("Grüße 東京"), u"Grüße 東京");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // Embedded NULs are characters like any other.
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(log.Text(), "");
}

TEST(EncodingTest, IllFormedUtf8IsAnErrorAndGivesNothing) {
  // Nothing is kept from before the bad byte: the second input starts with a valid "ab" and still
  // gives no text. The capture is new for each input, so the count of 1 applies to a single call.
  for (const std::string bad : {"\xC3\x28", "ab\xFF", "\xE2\x82", "\xED\xA0\x80"}) {
    testing::LogCapture log;
    EXPECT_EQ(Utf8ToUtf16(bad), u"") << bad;
    EXPECT_EQ(log.Count("Error: UTF-8 to UTF-16 conversion (size) failed\n"), 1u) << log.Text();
  }
}

}  // namespace
}  // namespace opl
