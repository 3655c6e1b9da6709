// Hostile patterns: each is refused before std::regex or the translator could
// crash or misread it, with the std::regex error code that fits and a detail
// naming the bound; patterns within the bounds are unaffected.
#include <gtest/gtest.h>

#include <string>

#include "logic/match.h"
#include "logic/regexp.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using opl::testing::LogCapture;

// Nested(2) gives "((a))": the depth is the number of groups around a single "a".
std::string Nested(int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

struct Refusal {
  std::string name;
  std::string pattern;
  // The std::regex error code as a number, in the form in which the log prints it.
  int code;
  std::string detail;
};

TEST(RegexpLimits, HostilePatternsAreRefusedWithTheirCodeAndBound) {
  const Refusal cases[] = {
      {"deep nesting", Nested(22000), 12, "groups nested more than 200 deep"},
      {"one level too deep", Nested(201), 12, "groups nested more than 200 deep"},
      {"deep lookaheads",
       [] {
         std::string p;
         // Lookaheads count towards the same depth bound as plain groups, so 201 of them are one
         // too many.
         for (int i = 0; i < 201; ++i) p += "(?=";
         return p + "a" + std::string(201, ')');
       }(),
       12, "groups nested more than 200 deep"},
      {"long back-reference", "\\44444444444444444444", 3,
       "a back-reference number has more than 9 digits"},
      {"long back-reference in brackets", "(a)[\\44444444444444444444]", 3,
       "a back-reference number has more than 9 digits"},
      {"long repeat count", "a{4294967298}", 7, "a repeat count has more than 9 digits"},
      {"long upper repeat count", "a{1,00000000002}", 7, "a repeat count has more than 9 digits"},
      {"too long", std::string(8193, 'a'), 11, "longer than 8192 characters"},
      {"back-reference into a lookahead, repeated", "(?:(?=(.))..)*.\\1", 11,
       "a back-reference to a group captured inside a lookahead"},
      {"back-reference into a lookahead, other branch", "(?=(a))b|a\\1", 11,
       "a back-reference to a group captured inside a lookahead"},
      {"back-reference inside the same lookahead", "(?=(a)\\1)aa", 11,
       "a back-reference to a group captured inside a lookahead"},
      {"repeat count beyond the engine", "a{70000}", 11,
       "a repeat count above 65535, the matching engine's limit"},
      {"large counted repeat of a group", "(?:ab){20000}", 11,
       "too large for the matching engine once its counted repeats are written out "
       "(regular expression is too large)"},
      {"large counted range of a group", "https://h(?:/[^/]+){1,2000}", 11,
       "too large for the matching engine once its counted repeats are written out "
       "(regular expression is too large)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // Compile hands back an object even for a refused pattern. It carries the code and the detail,
    // and its Match has to answer false for every subject.
    const auto regexp = Regexp::Compile(c.pattern);
    EXPECT_EQ(regexp->error_code(), c.code);
    EXPECT_EQ(regexp->detail(), c.detail);
    EXPECT_TRUE(log.Contains("(code " + std::to_string(c.code) + "): " + c.detail)) << log.Text();
    // Some subjects fit the patterns, such as "aa" for the lookahead with another branch, so a
    // refused pattern that still reached an engine could show up here as a match.
    for (const char* subject : {"a", "aa", "abba", "https://h/x"})
      EXPECT_FALSE(regexp->Match(subject));
    EXPECT_TRUE(log.Contains("failed to compile regexp '")) << log.Text();
  }
}

// The exact matches that the reproducers above would have allowed, had they
// reached either engine.
TEST(RegexpLimits, NoRefusedPatternAllowsAnAddress) {
  LogCapture log;
  EXPECT_FALSE(MatchRegexp("abba", "(?:(?=(.))..)*.\\1"));
  // In ECMAScript the group has no value in the second branch, so "\1" matches the empty text and
  // "aa" as a whole does not match. An engine that kept the "a" captured in the failed first
  // branch would accept it.
  EXPECT_FALSE(MatchRegexp("aa", "(?=(a))b|a\\1"));
  EXPECT_FALSE(MatchUrl({}, {"(?=(a))b|a\\1", "a{4294967298}"}, "aa"));
  // One line for each of the two direct calls and one for each of the two patterns given to
  // MatchUrl, which goes on to the next pattern after a refused one.
  EXPECT_EQ(log.Count("failed to compile regexp"), 4u) << log.Text();
}

TEST(RegexpLimits, PatternsWithinTheBoundsAreUnaffected) {
  LogCapture log;
  // 200 levels and 8192 characters are the largest values accepted; one more of either is refused
  // in the test above.
  EXPECT_TRUE(MatchRegexp("a", Nested(200)));
  EXPECT_TRUE(MatchRegexp(std::string(8192, 'a'), std::string(8192, 'a')));
  // Digits are counted, not the value: nine digits with leading zeros are simply 3, whereas the
  // eleven digits of "00000000002" are refused although they mean 2.
  EXPECT_TRUE(MatchRegexp("aaa", "a{000000003}"));
  EXPECT_TRUE(MatchRegexp("aaa", "a{1,000000003}"));
  // "\c(" is a literal "(", a "(" inside brackets is no group, and a number in
  // an address is no repeat count.
  EXPECT_TRUE(MatchRegexp(std::string(300, '('), "(?:\\c(){300}"));
  // The first "[" opens the bracket expression and the other 299 are ordinary members of it, as is
  // the "(", so nothing here is nested.
  EXPECT_TRUE(MatchRegexp("(", std::string(300, '[') + "(]"));
  EXPECT_TRUE(MatchRegexp("https://exam.example/?session=123456789012345",
                          "https://exam\\.example/\\?session=123456789012345"));
  // Back-references as such are allowed; only those to a group captured inside a lookahead are
  // refused.
  EXPECT_TRUE(MatchRegexp("aba", "(a)b\\1"));
  // The same pattern is refused with {1,2000}: what counts is its size once the repeats are
  // written out, not the use of a counted group.
  EXPECT_TRUE(MatchRegexp("https://h/a/b", "https://h(?:/[^/]+){1,20}"));
  EXPECT_FALSE(log.Contains("failed to compile regexp")) << log.Text();
  EXPECT_FALSE(log.Contains("is refused")) << log.Text();
}

}  // namespace
}  // namespace opl
