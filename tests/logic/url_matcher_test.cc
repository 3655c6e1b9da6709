// UrlMatcher, the allow decision's index by origin: the same answers as
// std::regex on the policy benchmark's 500-pattern shape and its near misses,
// and the same log lines as MatchUrl when faulty patterns sit in the list.
#include "logic/url_matcher.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logic/match.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using opl::testing::LogCapture;

TEST(UrlMatcher, LiteralPrefixAndOrigin) {
  struct Case {
    const char* pattern;
    const char* prefix;
    const char* origin;
  };
  const Case cases[] = {
      {"https://exam\\.example/.*", "https://exam.example/", "https://exam.example"},
      {"^https://a\\.b/x", "https://a.b/x", "https://a.b"},
      {"https://a\\.b:8443/x", "https://a.b:8443/x", "https://a.b"},
      {"https://a\\.b\\?q=1", "https://a.b?q=1", "https://a.b"},
      {"https://a\\.b/x?", "https://a.b/", "https://a.b"},
      {"https://a\\.b/x{2}", "https://a.b/", "https://a.b"},
      {"https://a\\.b/x*?", "https://a.b/", "https://a.b"},
      {"https://a/(x|y)", "https://a/", "https://a"},
      {"https://a/[|]", "https://a/", "https://a"},
      {"https\\://a/\\|", "https://a/|", "https://a"},
      {"https://a\\.b(:443)?/.*", "https://a.b", ""},
      {"https://a\\d/", "https://a", ""},
      {"https://a[.]b/", "https://a", ""},
      {"https://a/x|https://b/y", "", ""},
      {"(https)://a/", "", ""},
      {"(?=h)https://a/", "", ""},
      {"https?://a/", "http", ""},
      {"file:///x", "file:///x", "file://"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiteralPrefix(c.pattern), c.prefix) << c.pattern;
    EXPECT_EQ(OriginOf(LiteralPrefix(c.pattern)), c.origin) << c.pattern;
  }
  EXPECT_EQ(OriginOf("https://a.b"), "");
  // The cut is purely textual: it takes the first "://" and stops at the next delimiter, without
  // judging what stands before the scheme.
  EXPECT_EQ(OriginOf("x https://a.b/ https://c/"), "x https://a.b");
}

// A pattern with one character class before a literal suffix can be filed under that suffix, with
// * for the class. This holds only if the class cannot match a character that ends the host;
// otherwise the address's real origin could differ from the key and the lookup would miss a match.
TEST(UrlMatcher, HostSuffixKeyOnlyWhereTheClassCannotEndTheOrigin) {
  struct Case {
    const char* pattern;
    const char* key;
  };
  const Case cases[] = {
      {"https://[a-z0-9-]+\\.cdn\\.example/.*", "https://*.cdn.example"},
      {"^https://[\\w.-]*\\.uni\\.example:8443/x", "https://*.uni.example"},
      {"https://[a-z]+?\\.b\\?q", "https://*.b"},
      {"https://[A-Za-z0-9_]+\\.b#x", "https://*.b"},
      // The class might swallow what ends an origin, or the suffix does not end it.
      {"https://[^.]+\\.b/", ""},
      {"https://[a-z/]+\\.b/", ""},
      {"https://[!-~]+\\.b/", ""},
      {"https://[a-z:]+\\.b/", ""},
      {"https://[a-z]+\\.b", ""},
      {"https://[a-z]+\\.b(/.*)?", ""},
      {"https://[a-z]+\\.b+/", ""},
      // No dot to look the host up by, no literal scheme, more than one class.
      {"https://[a-z]+cdn\\.b/", ""},
      {"https?://[a-z]+\\.b/", ""},
      {"https://[a-z]+\\.[a-z]+\\.b/", ""},
      {"https://[a-z]{2}\\.b/", ""},
      {"https://[a-z]+\\.b/|x", ""},
      {"https://exam\\.example/.*", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostSuffixKey(c.pattern), c.key) << c.pattern;
}

// The allow lists of the policy benchmark: N exact addresses and N patterns of
// three shapes.
void BenchmarkShape(int n, std::vector<std::string>& list, std::vector<std::string>& patterns) {
  for (int i = 0; i < n; ++i) {
    // The doubled backslash leaves one in the string, so the regex sees an escaped dot; the exact
    // address below needs the plain dot.
    const std::string host = "exam" + std::to_string(i) + "\\.institution\\.example";
    list.push_back("https://exam" + std::to_string(i) +
                   ".institution.example/start?lang=en&session=" + std::to_string(i));
    // The shapes take turns: hosts 0, 3, 6 get the course pattern, 1, 4, 7 the static files and 2,
    // 5, 8 the quiz pages.
    switch (i % 3) {
      case 0:
        patterns.push_back("https://" + host + "/course/[0-9]+/.*");
        break;
      case 1:
        patterns.push_back("https://" + host + "/.*\\.(png|css|js|pdf)(\\?.*)?");
        break;
      default:
        patterns.push_back("https://" + host + "/(quiz|review|results)/\\w+(/.*)?");
        break;
    }
  }
}

// Builds 15 addresses for every seventh host plus six odd ones. Many are near misses, so a matcher
// that stops at the origin lookup without trying the pattern would give wrong answers.
std::vector<std::string> Subjects(int n) {
  std::vector<std::string> subjects;
  // Steps of 7 still reach the three pattern shapes, because 0, 7 and 14 leave the remainders 0, 1
  // and 2 when divided by 3.
  for (int i = 0; i < n; i += 7) {
    const std::string origin = "https://exam" + std::to_string(i) + ".institution.example";
    for (const std::string& rest :
         std::vector<std::string>{"/course/12/page", "/course/x/page", "/static/a.css",
                                  "/static/a.css?v=2", "/a.exe", "/quiz/attempt1/", "/review/x",
                                  "/other/x", "/start?lang=en&session=" + std::to_string(i), "",
                                  "?x", ":443/course/1/", "#/course/1/"}) {
      subjects.push_back(origin + rest);
    }
    // Matching respects case, and the whole address must match from its start, so neither of these
    // two may be allowed.
    subjects.push_back("HTTPS://EXAM" + std::to_string(i) + ".institution.example/course/1/");
    subjects.push_back("https://elsewhere.example/" + origin + "/course/1/");
  }
  // Addresses without a usable host, and hosts one label longer or one letter shorter than a
  // listed one.
  for (const char* other : {"", "https://", "://", "https://exam1.institution.example.evil/quiz/a",
                            "https://exam1.institution.exampl/quiz/a", "about:blank"}) {
    subjects.push_back(other);
  }
  return subjects;
}

TEST(UrlMatcher, AgreesWithStdRegexOnTheBenchmarkShape) {
  for (int n : {5, 50, 500}) {
    std::vector<std::string> list;
    std::vector<std::string> patterns;
    BenchmarkShape(n, list, patterns);
    // Patterns without an origin are tried for every address, in their place.
    patterns.insert(patterns.begin() + n / 2,
                    "https://exam(1|2)\\.institution\\.example/special/.*");
    patterns.push_back("https?://[a-z0-9]+\\.institution\\.example/public/.*");
    // Whole domains: filed under their host suffix, still tried in list order.
    patterns.insert(patterns.begin() + n / 3, "https://[a-z0-9-]+\\.institution\\.example/open/.*");
    patterns.push_back("https://[a-z]*\\.exam2\\.institution\\.example/.*");
    patterns.push_back("https://[\\w.-]+\\.example:8443/.*");
    // Filled after all the insertions, so the reference tries exactly the patterns the matcher is
    // given.
    std::vector<std::regex> reference;
    for (const auto& pattern : patterns) reference.emplace_back(pattern);

    const StringList exact(list);
    const UrlMatcher matcher(exact, patterns);
    std::vector<std::string> subjects = Subjects(n);
    subjects.push_back("https://exam1.institution.example/special/x");
    subjects.push_back("http://exam4.institution.example/public/x");
    // These probe the host suffix lookup: a dot the class does not admit, an empty or missing
    // label, capitals, port 8444 instead of 8443, user information before the host and the other
    // scheme.
    for (const char* more :
         {"https://exam3.institution.example/open/x", "https://a-b.institution.example/open/",
          "https://a.b.institution.example/open/x", "https://.institution.example/open/",
          "https://institution.example/open/x", "https://x.exam2.institution.example/y",
          "https://.exam2.institution.example/", "https://A.exam2.institution.example/y",
          "https://a.b.example:8443/x", "https://a.b.example:8444/x",
          "https://a:b@c.institution.example/open/x", "http://exam3.institution.example/open/x"}) {
      subjects.push_back(more);
    }
    int allowed = 0;
    for (const auto& subject : subjects) {
      // The reference is a plain walk: any equal entry or any regex matching the whole subject
      // allows the address.
      bool expected = false;
      for (const auto& entry : list) expected = expected || entry == subject;
      for (const auto& expression : reference)
        expected = expected || std::regex_match(subject, expression);
      EXPECT_EQ(matcher.Match(subject), expected) << n << " patterns, '" << subject << "'";
      allowed += expected ? 1 : 0;
    }
    // Guards the test data rather than the matcher. With n = 5 there are 15 + 6 + 2 + 12 = 35
    // subjects, and integer division demands more than 5 and fewer than 26 allowed.
    EXPECT_GT(allowed, static_cast<int>(subjects.size()) / 6) << "the subjects test both answers";
    EXPECT_LT(allowed, static_cast<int>(subjects.size()) * 3 / 4);
  }
}

TEST(UrlMatcher, LogsWhatMatchUrlLogs) {
  const std::vector<std::string> list = {"https://a.example/exact"};
  // The two malformed patterns stand between good ones, so the subjects find their match before,
  // between or after them, or not at all. The nested quantifier lets a backtracking matcher split
  // 40 a's in a vast number of ways before giving up.
  const std::vector<std::string> patterns = {
      "https://a\\.example/one/.*", "https://a\\.example/(", "https://b\\.example/.*", "(a+)+[bc]",
      "https://a\\.example/.*",     "https://a\\.example/[",
  };
  const StringList exact(list);
  const UrlMatcher matcher(exact, patterns);
  for (const std::string& subject :
       std::vector<std::string>{"https://a.example/exact", "https://a.example/one/x",
                                "https://a.example/two", "https://b.example/", "https://c.example/",
                                std::string(40, 'a'), std::string(40, 'a') + "b"}) {
    std::string expected_log;
    bool expected = false;
    {
      // Captured in a block of its own, so that this capture has ended before the matcher's
      // begins.
      LogCapture log;
      expected = MatchUrl(list, patterns, subject);
      expected_log = log.Text();
    }
    LogCapture log;
    EXPECT_EQ(matcher.Match(subject), expected) << subject;
    const auto lines = [](const std::string& text) {
      // Time stamps differ; the messages must not.
      std::string messages;
      // Keeps the text from " Error: " to the end of each line, which drops what precedes it.
      // Other levels are not compared.
      for (size_t at = text.find(" Error: "); at != std::string::npos;
           at = text.find(" Error: ", at + 1)) {
        messages += text.substr(at, text.find('\n', at) - at) + "\n";
      }
      return messages;
    };
    EXPECT_EQ(lines(log.Text()), lines(expected_log)) << subject;
  }
}

// An index prepared for one pair of lists must not be handed out for another, even while a thread
// is still building it. The checks below look for answers leaking in both directions.
TEST(UrlMatcher, APreparedIndexGoesToTheSameListsOnly) {
  const StringList list = {"https://a.example/x"};
  const StringList patterns = {"https://b\\.example/.*"};
  const StringList other_list = {"https://c.example/"};
  const StringList other_patterns = {"https://d\\.example/.*"};
  UrlMatcher::Prepare(list, patterns);
  // Runs at the same time as the two Takes on purpose: the results must be right whichever thread
  // gets there first.
  std::thread builder([] { UrlMatcher::BuildPrepared(); });
  const auto other = UrlMatcher::Take(other_list, other_patterns);
  const auto taken = UrlMatcher::Take(list, patterns);  // waits for the builder if need be
  // A std::thread that is still joinable when destroyed terminates the program.
  builder.join();
  EXPECT_TRUE(other->Match("https://c.example/"));
  EXPECT_TRUE(other->Match("https://d.example/y"));
  EXPECT_FALSE(other->Match("https://a.example/x"));
  EXPECT_TRUE(taken->Match("https://a.example/x"));
  EXPECT_TRUE(taken->Match("https://b.example/y"));
  EXPECT_FALSE(taken->Match("https://c.example/"));
  // Taken once: the next Take builds its own, with the same answers.
  const auto again = UrlMatcher::Take(list, patterns);
  EXPECT_TRUE(again->Match("https://b.example/y"));
  EXPECT_FALSE(again->Match("https://d.example/y"));
}

}  // namespace
}  // namespace opl
