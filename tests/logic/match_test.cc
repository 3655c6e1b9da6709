// Address matching: the meaning of a pattern is what std::regex_match says
// (ECMAScript, whole string); faulty patterns are reported with their codes on
// every test; hostile addresses and patterns are decided without a crash.
#include "logic/match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logic/regexp.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using opl::testing::LogCapture;

// One expectation: `match` says whether `pattern` covers the whole of `subject`. Both are
// std::string, so a subject can hold a NUL or bytes above 0x7f. The table and the thread test both
// use this shape.
struct Pair {
  std::string subject;
  std::string pattern;
  bool match;
};

// Each row is checked against the expectation and against std::regex itself.
const std::vector<Pair>& TrickyPairs() {
  // Built on the first call and handed out by reference afterwards. The patterns carry C++
  // escaping on top of their own, so "a\\.b" is the pattern a\.b. The NUL subject needs
  // std::string(1, '\0'), because the literal "\0" would convert to an empty string. A literal is
  // split after \xa8 because a hex escape would otherwise swallow the b that follows.
  static const std::vector<Pair> pairs = {
      // Whole-string semantics.
      {"https://exam.example/a", "https://exam\\.example/", false},
      {"https://exam.example/a", "https://exam\\.example/.*", true},
      {"https://exam.example/a", "exam\\.example/.*", false},
      {"abc", "a|ab|abc", true},
      {"abc", "(a|ab)(c|bcd)", true},
      {"", "", true},
      {"a", "", false},
      {"HTTPS://EXAM.EXAMPLE/", "https://exam\\.example/", false},
      // Classes and escapes.
      {"a/b", "a\\/b", true},
      {"a.b", "a\\.b", true},
      {"axb", "a\\.b", false},
      {"a-b", "[\\w-]+", true},
      {"a]b", "a\\]b", true},
      {"a]", "a]", true},
      {"a}", "a}", true},
      {"x", "[]", false},
      {"", "[]*", true},
      {"\n", "[^]", true},
      {"ab\ncd", "[^]*", true},
      {"q", "\\q", true},
      {"z", "\\z", true},
      {"X", "\\cX", true},
      {"\x18", "\\cX", false},
      {"\v", "\\v", true},
      {"\x0c", "\\f", true},
      {std::string(1, '\0'), "\\0", true},
      {"A", "\\x41", true},
      {"A", "\\u0041", true},
      {"7", "\\d", true},
      {"\xd9\xa3", "\\d+", false},
      {"_", "\\w", true},
      {"\xc3\xa9", "\\w+", false},
      {"\xc3\xa9", "\\W+", true},
      {"\v", "\\s", true},
      {"\xa0", "\\s", false},
      {"b", "[a-c]", true},
      {"-", "[a\\-z]", true},
      {"\x80\xff", "[\\x80-\\xff]+", true},
      {"k", "[[:alpha:]]", true},
      {"5", "[[:alpha:]]", false},
      {"a", "[[.a.]]", true},
      {"A", "[[=a=]]", true},
      {"\b", "[\\b]", true},
      // Line breaks: "." stops at \n and \r only; no multi-line anchors.
      {"a\nb", "a.b", false},
      {"a\rb", "a.b", false},
      {"a\tb", "a.b", true},
      {"a\xe2\x80\xa8"
       "b",
       "a...b", true},
      {"a\n", "a$", false},
      {"a\n", "a$\\n", false},
      {"a\n", "a\\n$", true},
      {"a\nb", "a\\n^b", false},
      {"ab", "^ab$", true},
      {"ab", "a^b", false},
      {"ab", "a$b", false},
      // Greedy and non-greedy repeats, stacked repeats.
      {"aaa", "a+?", true},
      {"aaab", "a*?b", true},
      {"aa", "a*+", true},
      {"aaa", "a*+a", true},
      {"aaaaaa", "a{2}{3}", true},
      {"aaaaa", "a{2}{3}", false},
      {"aa", "a??a?", true},
      {"aaaa", "(?:a{1,2}){2}", true},
      {"aaaaa", "(?:a{1,2}){2}", false},
      // Lookahead.
      {"ab", "a(?=b)b", true},
      {"ab", "a(?!b)b", false},
      {"abc", "(?=a)abc", true},
      {"ab", "a(?=^b)b", true},
      {"ab", "a(?=\\bb)b", true},
      {"ab", "a(?=\\Bb)b", false},
      {"ab", "a(?=.?^b)b", true},
      {"  ", "(?=\\s?^)\\s*", true},
      {"  ", "(?!\\s?^)\\s*", false},
      {"aa", "(?=(?:^a)*$)a*", false},
      {"a", "(?=(?:^a)*$)a*", true},
      {"aa", "(?=(?:\\ba)*$)a*", false},
      {"foo bar", "foo\\b.*", true},
      {"foobar", "foo\\b.*", false},
      // Back-references.
      {"aa", "(a)\\1", true},
      {"ab", "(a)\\1", false},
      {"abab", "(ab)\\1", true},
      {"x", "(a)|\\1x", false},
      {"x", "(a)?\\1x", false},
      {"aaaaaaaaaaaa", "(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)\\11", true},
      {"ab"
       "b",
       "(?:(a)|b)+\\1", false},
      // A URL-shaped mix.
      {"https://exam.example/task?id=42#top", "https://exam\\.example/task\\?id=\\d+(#.*)?", true},
      {"https://exam.example/task?id=4x", "https://exam\\.example/task\\?id=\\d+(#.*)?", false},
  };
  return pairs;
}

// Two separate checks per row tell a wrong table entry from a wrong engine: the first holds
// std::regex to the table, the second holds MatchRegexp to std::regex. A row must be valid for
// std::regex, whose constructor throws on a bad pattern and would end the test.
TEST(MatchRegexp, AgreesWithStdRegexOnTrickyPairs) {
  LogCapture log;
  for (const auto& pair : TrickyPairs()) {
    const bool reference = std::regex_match(pair.subject, std::regex(pair.pattern));
    EXPECT_EQ(reference, pair.match) << "/" << pair.pattern << "/ on '" << pair.subject << "'";
    EXPECT_EQ(MatchRegexp(pair.subject, pair.pattern), reference)
        << "/" << pair.pattern << "/ on '" << pair.subject << "'";
  }
  // A pattern that fails to compile yields false, which would pass unnoticed in the rows that
  // expect false. The log shows the difference.
  EXPECT_FALSE(log.Contains("failed to compile regexp"));
}

// Random patterns over a small alphabet, built from every construct the
// translation handles, against std::regex on random subjects. Deterministic.
class PatternGenerator {
 public:
  // The seed is the entire starting state. Patterns and subjects draw from the same sequence, so
  // one extra draw anywhere changes everything generated after it.
  explicit PatternGenerator(uint32_t seed) : state_(seed) {}

  // Group numbers start again at 1 in each pattern, so the count must be cleared first, or a
  // back-reference could name a group of an earlier pattern.
  std::string Pattern() {
    groups_ = 0;
    return Alternatives(0);
  }
  std::string Subject() {
    static const char kAlphabet[] = "ab \n";
    std::string subject;
    // Length is 0 to 5, so empty subjects occur. Next(4) covers the four characters and leaves out
    // the array's terminating NUL.
    for (uint32_t length = Next(6); length > 0; --length) subject += kAlphabet[Next(4)];
    return subject;
  }

 private:
  // A linear congruential step that relies on unsigned wrap-around modulo 2^32. The low eight bits
  // are dropped because they repeat with short periods in such a generator. The result lies in 0
  // to bound - 1, and bound must not be zero.
  uint32_t Next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }
  std::string Atom(int depth) {
    // From depth 2 on, only the first seven cases can be drawn, and none of them recurses. This
    // ends the recursion and limits groups and lookaheads to two levels of nesting.
    switch (Next(depth > 1 ? 7 : 10)) {
      case 0:
        return "a";
      case 1:
        return "b";
      case 2:
        return ".";
      case 3:
        return "[ab]";
      case 4:
        return "\\w";
      case 5:
        return "\\s";
      case 6:
        // A back-reference names a group already opened, 1 to groups_. With no group yet there is
        // nothing valid to refer to, so a negated class takes its place.
        return groups_ > 0 ? "\\" + std::to_string(1 + Next(static_cast<uint32_t>(groups_)))
                           : "[^a]";
      case 7:
        // Counted before the contents are generated, because groups are numbered by their opening
        // parenthesis: in "((a)b)" the outer one is 1. The contents may therefore refer to the
        // group they stand in.
        ++groups_;
        return "(" + Alternatives(depth + 1) + ")";
      case 8:
        return "(?:" + Alternatives(depth + 1) + ")";
      default:
        return std::string(Next(2) != 0 ? "(?=" : "(?!") + Alternatives(depth + 1) + ")";
    }
  }
  // A third of the draws, 4 of 12, give a bare assertion and return at once, since the ECMAScript
  // grammar allows no quantifier after one.
  std::string Term(int depth) {
    switch (Next(12)) {
      case 0:
        return "^";
      case 1:
        return "$";
      case 2:
        return "\\b";
      case 3:
        return "\\B";
      default:
        break;
    }
    std::string term = Atom(depth);
    // rfind with position 0 is a starts-with test. Lookaheads are assertions too and stay without
    // a quantifier, while "(?:" groups go on to the loop below.
    if (term.rfind("(?=", 0) == 0 || term.rfind("(?!", 0) == 0) return term;
    static const char* kQuantifiers[] = {"*", "+", "?", "{1,2}", "{2}", "*?", "+?", "??"};
    // Adds up to two quantifiers: the first with a chance of 8 in 12, the second 8 in 20. Picks 0
    // and 4 turn "a" into "a*{2}". Picks 0 and 2 give "a*?", which reads as one non-greedy repeat.
    for (int stacked = 0; stacked < 2; ++stacked) {
      const uint32_t pick = Next(stacked == 0 ? 12 : 20);
      if (pick >= 8) break;
      term += kQuantifiers[pick];
    }
    return term;
  }
  // One to three terms, and in one case out of four a second alternative of one or two. Each side
  // gets at least one term, so no alternative is left blank.
  std::string Alternatives(int depth) {
    std::string text;
    for (uint32_t terms = 1 + Next(3); terms > 0; --terms) text += Term(depth);
    if (Next(4) == 0) {
      text += "|";
      for (uint32_t terms = 1 + Next(2); terms > 0; --terms) text += Term(depth);
    }
    return text;
  }

  uint32_t state_;
  // Capturing groups opened so far in the current pattern, including those not yet closed.
  int groups_ = 0;
};

TEST(MatchRegexp, AgreesWithStdRegexOnGeneratedPatterns) {
  LogCapture log;
  PatternGenerator generator(20240501);
  std::vector<std::string> disagreements;
  int compared = 0;
  int refused = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string pattern = generator.Pattern();
    std::vector<std::string> subjects;
    // Drawn before either engine sees the pattern, so skipping a pattern does not shift the ones
    // generated after it.
    for (int k = 0; k < 8; ++k) subjects.push_back(generator.Subject());
    std::regex reference;
    try {
      reference = std::regex(pattern);
    } catch (const std::regex_error&) {
      // Without a std::regex verdict there is nothing to compare with, so the pattern counts
      // neither as compared nor as refused.
      continue;
    }
    // The one kind of valid pattern that is refused on purpose (see below).
    if (Regexp::Get(pattern)->error_code() >= 0) {
      // A refusal passes only with this exact reason. Any other error on a pattern std::regex
      // accepts fails the test.
      EXPECT_EQ(Regexp::Get(pattern)->detail(),
                "a back-reference to a group captured inside a lookahead")
          << pattern;
      ++refused;
      continue;
    }
    for (const auto& subject : subjects) {
      ++compared;
      const bool expected = std::regex_match(subject, reference);
      if (MatchRegexp(subject, pattern) != expected) {
        // Collected instead of failing one by one, so a systematic difference gives one message
        // with the total and a first example.
        disagreements.push_back("/" + pattern + "/ on '" + subject + "'");
      }
    }
  }
  // These bounds keep the test from passing on too little work: 600 patterns with 8 subjects give
  // at most 4800 comparisons, and fewer than a tenth of the patterns may be refused.
  EXPECT_GT(compared, 2000);
  EXPECT_LT(refused, 60);
  // The streamed message is evaluated only on failure, so front() is not reached while the vector
  // is empty.
  EXPECT_TRUE(disagreements.empty())
      << disagreements.size() << " disagreements, first: " << disagreements.front();
  EXPECT_FALSE(log.Contains("failed to compile regexp"));
}

// A pattern that must not compile and the code its log line must carry. Zero is a real code, which
// is why the generated test treats >= 0 as an error.
struct FaultyCase {
  const char* pattern;
  int code;
};

TEST(MatchRegexp, FaultyPatternsLogTheirCodeOnEveryTest) {
  const FaultyCase cases[] = {
      {"[[:nosuchclass:]]", 0},
      {"a\\", 2},
      {"\\1", 3},
      {"(a)\\2", 3},
      {"[abc", 4},
      {"(abc", 5},
      {"abc)", 5},
      {"(?<n>a)", 5},
      {"*a", 5},
      {"a{2", 6},
      {"a{x}", 7},
      {"a{3,2}", 7},
      {"[b-a]", 8},
      {"[\\w-z]", 8},
      {"(a{1000}){1000}", 9},
  };
  for (const auto& c : cases) {
    // A new capture per case, so the count below covers this pattern alone.
    LogCapture log;
    EXPECT_FALSE(MatchRegexp("abc", c.pattern)) << c.pattern;
    EXPECT_FALSE(MatchRegexp("", c.pattern)) << c.pattern;
    const std::string line = "Error: failed to compile regexp '" + std::string(c.pattern) +
                             "' (code " + std::to_string(c.code) + ")\n";
    // Two calls must leave two lines: a failure has to be reported again on the second test of the
    // same pattern, not just when it is first compiled.
    EXPECT_EQ(log.Count(line), 2u) << log.Text();
  }
}

TEST(MatchUrl, ExactEntriesThenPatternsInOrder) {
  LogCapture log;
  // The second entry contains "?", which is plain text here. Read as a pattern, "a?b" would match
  // "ab" or "b" but not itself.
  const std::vector<std::string> list = {"https://exam.example/", "https://exam.example/a?b"};
  // Faulty and valid patterns alternate, so the codes in the log show how far the search went:
  // code 5 for the first, code 4 for the third.
  const std::vector<std::string> regexps = {
      "https://exam\\.example/(", "https://exam\\.example/task/.*", "https://exam\\.example/[",
      "https://exam\\.example/.*"};
  EXPECT_TRUE(MatchUrl(list, regexps, "https://exam.example/"));
  EXPECT_TRUE(MatchUrl(list, regexps, "https://exam.example/a?b"));
  EXPECT_EQ(log.Count("failed to compile regexp"), 0u) << "exact entries never reach a pattern";

  // A faulty pattern is reported and skipped; the valid ones after it still allow.
  EXPECT_TRUE(MatchUrl(list, regexps, "https://exam.example/task/1"));
  EXPECT_EQ(log.Count("failed to compile regexp 'https://exam\\.example/(' (code 5)"), 1u);
  EXPECT_EQ(log.Count("failed to compile regexp 'https://exam\\.example/[' (code 4)"), 0u)
      << "patterns after the first match are not tried";

  // This address passes both faulty patterns before the last one allows it. The log still holds
  // the line from the previous call, hence two of code 5 and one of code 4.
  EXPECT_TRUE(MatchUrl(list, regexps, "https://exam.example/other"));
  EXPECT_EQ(log.Count("(code 5)"), 2u);
  EXPECT_EQ(log.Count("(code 4)"), 1u);

  // No patterns are given, so only the exact list could allow these. They differ in the final
  // slash, letter case, query, scheme and host.
  for (const char* near_miss :
       {"https://exam.example", "https://Exam.example/", "https://exam.example/?x",
        "http://exam.example/", "https://exam.example.evil/"}) {
    EXPECT_FALSE(MatchUrl(list, {}, near_miss)) << near_miss;
  }
  EXPECT_FALSE(MatchUrl({}, {}, ""));
}

TEST(MatchRegexp, AMegabyteAddressIsDecided) {
  LogCapture log;
  const std::string address = "https://exam.example/" + std::string(1 << 20, 'a');
  EXPECT_TRUE(MatchRegexp(address, "https://exam\\.example/.*"));
  EXPECT_TRUE(MatchRegexp(address, "https://exam\\.example/a+"));
  EXPECT_TRUE(MatchRegexp(address, "https://exam\\.example/[a-z]*"));
  EXPECT_FALSE(MatchRegexp(address, "https://exam\\.example/.*b"));
  EXPECT_FALSE(MatchRegexp(address + "x", "https://exam\\.example/a*"));
  // A group repeated once per character: std::regex overflows its stack here.
  // The engine either decides or gives up with a logged code; it never crashes.
  const bool grouped = MatchRegexp(address, "https://exam\\.example/(a|b)*");
  // Either result is accepted, but a false must be explained in the log, so giving up cannot pass
  // for an ordinary mismatch.
  if (!grouped) {
    EXPECT_TRUE(log.Contains("(code 12)") || log.Contains("(code 11)")) << log.Text();
  }
  // False whether the engine decides or gives up, because the address has no c after its run of
  // a's. The log is therefore not checked.
  EXPECT_FALSE(MatchRegexp(address, "https://exam\\.example/(a|b)*c"));
}

TEST(MatchRegexp, CatastrophicBacktrackingGivesUpWithCode11) {
  LogCapture log;
  const std::string subject(40, 'a');
  // A run of 40 a's splits into non-empty pieces in 2^39 ways, and none is followed by b or c.
  // Trying them all is not feasible, so the engine has to stop itself.
  EXPECT_FALSE(MatchRegexp(subject, "(a+)+[bc]"));
  EXPECT_EQ(log.Count("Error: failed to compile regexp '(a+)+[bc]' (code 11)\n"), 1u) << log.Text();
  EXPECT_FALSE(MatchRegexp(subject, "(a|aa)*[cd]"));
  EXPECT_EQ(log.Count("Error: failed to compile regexp '(a|aa)*[cd]' (code 11)\n"), 1u)
      << log.Text();
  EXPECT_FALSE(MatchRegexp(std::string(1 << 20, 'a'), "(a+)+[bc]"));
  // Greedy a+ takes all 40 a's and [bc] takes the b on the first attempt, so the limit is not
  // reached.
  EXPECT_TRUE(MatchRegexp(subject + "b", "(a+)+[bc]")) << "a match is still found";
}

TEST(MatchRegexp, ThreadsMatchTheSamePatternsAtOnce) {
  const std::vector<Pair> pairs = {
      {"https://exam.example/task/1", "https://exam\\.example/task/\\d+", true},
      {"https://exam.example/task/x", "https://exam\\.example/task/\\d+", false},
      {"abab", "(ab)\\1", true},
      {"aab", "(a)\\1b", true},
      {"https://exam.example/a", "https://exam\\.example/(?!b).*", true},
  };
  std::vector<std::thread> threads;
  // One slot per thread, so no two threads write the same element. The main thread reads the slots
  // only after the joins.
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&pairs, &wrong, t] {
      for (int round = 0; round < 2000; ++round) {
        // The offset t starts each thread on a different pair, so different patterns are in use at
        // the same moment. Over 2000 rounds each thread tests each of the five pairs 400 times.
        const Pair& pair = pairs[(static_cast<size_t>(round) + t) % pairs.size()];
        if (MatchRegexp(pair.subject, pair.pattern) != pair.match) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A pattern is checked and compiled the first time it is needed, by whichever
// thread comes first; threads that come at once must still see one outcome,
// one refusal warning and the error line of every test.
TEST(MatchRegexp, ThreadsThatUseAPatternFirstAtOnceSettleItOnce) {
  struct Fresh {
    std::string pattern;  // in no other test, so that it is new to the cache
    std::string subject;
    bool match;
    int code;
  };
  const std::vector<Fresh> cases = {
      {"https://race\\.example/[0-9]+", "https://race.example/12", true, -1},
      {"https://race\\.example/(", "https://race.example/(", false, 5},
      {"(?=(r))q|r\\1", "rr", false, 11},  // refused: a back-reference into a lookahead
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  LogCapture log;
  std::atomic<int> ready{0};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < kRounds; ++round) {
        for (const Fresh& c : cases) {
          const auto regexp = Regexp::Get(c.pattern);
          // Half the threads ask for the error first, half match first.
          if ((t + round) % 2 == 0 && regexp->error_code() != c.code) ++wrong[t];
          if (regexp->Match(c.subject) != c.match) ++wrong[t];
          if (regexp->error_code() != c.code) ++wrong[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  EXPECT_EQ(log.Count("is refused"), 1u) << log.Text();
  EXPECT_EQ(log.Count("regexp '(?=(r))q|r\\1' is refused (code 11)"), 1u) << log.Text();
  EXPECT_EQ(log.Count("failed to compile regexp 'https://race\\.example/(' (code 5)"),
            static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(log.Count("failed to compile regexp '(?=(r))q|r\\1' (code 11)"),
            static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace opl
