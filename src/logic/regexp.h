// Regexp: one configured regular expression, compiled once and shared.
//
// The meaning is the standard library's ECMAScript grammar with a whole-subject
// match. The standard library's matcher recurses once per character and has no
// step limit, so a long address crashes it and a backtracking pattern stalls it.
// Each pattern is therefore only validated with std::regex (which yields the
// familiar error codes 0-12) and then translated to PCRE2 syntax with the same
// meaning and matched by PCRE2's JIT under match, depth, heap and stack limits.
// Before either sees a pattern, it must keep the bounds of regexp_limits.h
// (length, nesting, digits of a number); a pattern that does not, or that the
// translation or PCRE2 cannot take, is refused with a std::regex error code.
//
// A Regexp is checked (bounds, validation, translation and a trial compilation,
// which logs a refusal) when it is first asked for its error or matched, and
// compiled for matching with the JIT only when it is first matched: an allow
// list of tens of thousands of patterns keeps programs only for the few that
// addresses reach. Until then a Regexp is its text and a state; the cache keeps
// every pattern's text in large blocks of its own and its Regexps in one
// array, and never forgets one, so a cached Regexp lives as long as the process.
//
// Threads: Get, Check and Match may be called from any thread at the same time.
// The cache is guarded by its own shared mutex; a Regexp's two steps each run
// once (the first outcome to be ready is kept, under one of a few shared locks
// held only to store it), and
// every thread matches with its own match data and JIT stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace opl {

class Regexp {
  struct Key {};  // only Regexp makes them

 public:
  // The cached compilation of a pattern; never null, and valid for the rest of
  // the process. A faulty pattern is cached too, so that every later test of it
  // logs its error again without recompiling.
  static std::shared_ptr<const Regexp> Get(std::string_view pattern);

  // A compilation of its own, outside the cache (for callers that see patterns
  // without end, such as a fuzzer).
  static std::shared_ptr<const Regexp> Compile(std::string_view pattern);

  // For Get and Compile: pattern must outlive the Regexp.
  Regexp(Key, std::string_view pattern);
  ~Regexp();
  Regexp(const Regexp&) = delete;
  Regexp& operator=(const Regexp&) = delete;

  // Whole-subject match. A faulty pattern logs "failed to compile regexp '%s'
  // (code %s)" and does not match; so does a match that the engine gives up on
  // (code 11 when the step limit is reached, 12 when memory or stack run out).
  bool Match(std::string_view subject) const;

  // Checks the pattern now if that has not happened yet (logging a refusal).
  void Check() const;

  std::string_view pattern() const { return pattern_; }
  // The std::regex error code, or -1 for a valid pattern.
  int error_code() const;
  // Why a pattern that std::regex accepts is refused (a bound it passes, or what
  // the matching engine cannot take); empty otherwise.
  const std::string& detail() const;

 private:
  struct Compiled;
  enum class State : uint8_t {
    kUnchecked,
    kValid,     // checked; compiled for matching when first matched
    kFaulty,    // failure_ says why
    kCompiled,  // compiled_ matches
  };
  // Why the pattern is refused; only faulty patterns carry one (a long allow
  // list has tens of thousands of sound ones).
  struct Failure {
    int code;
    std::string detail;
  };
  // What checking the pattern found: its program without JIT, or why not.
  struct Built {
    std::unique_ptr<Compiled> compiled;
    std::unique_ptr<const Failure> failure;
    bool refused = false;  // by a bound or the matching engine (logged), not std::regex
  };
  Built Build() const;
  static Built Refusal(int code, const std::string& detail);
  // Takes a check's outcome (failure_ and the state) and logs a refusal;
  // under the step lock, once.
  void Settle(Built& built) const;
  // The program for matching (checked first, JIT-compiled once), or null.
  const Compiled* Ensure() const;

  const std::string_view pattern_;
  // failure_ and compiled_ are written once, under the step lock, before
  // state_ says so (release), and read only after state_ said so (acquire).
  mutable std::atomic<State> state_{State::kUnchecked};
  mutable std::unique_ptr<const Failure> failure_;
  mutable std::unique_ptr<Compiled> compiled_;
};

using RegexpList = std::vector<std::shared_ptr<const Regexp>>;

// The cached compilations of patterns, in order.
RegexpList GetRegexps(const std::vector<std::string>& patterns);

// MatchUrl over precompiled patterns: an exact entry first, then the patterns in
// order up to the first that matches.
bool MatchAny(const std::vector<std::string>& list, const RegexpList& regexps,
              std::string_view subject);

}  // namespace opl
