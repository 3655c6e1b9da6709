// UrlMatcher: MatchUrl over one fixed list of exact addresses and patterns, with
// a cost that does not grow with the number of patterns that cannot match.
//
// Most allow-list patterns begin with a literal scheme and host
// ("https://exam7\.institution\.example/course/..."). Each pattern's literal
// prefix is read once; when it holds a whole origin (the text up to the first
// "/", "?", "#" or ":" after "://"), the pattern is filed under that origin. A
// subject's origin is cut the same way, and since a subject matching a pattern
// begins with the pattern's prefix, both have the same origin: only the patterns
// filed under the subject's origin, and those without one, can match it. They
// are tried in list order, so the answer and the log lines are MatchUrl's.
//
// Patterns for a whole domain ("https://[a-z0-9-]+\.cdn\.example/.*") have no
// literal origin, but every address they match has a host that ends with their
// literal suffix (".cdn.example") at one of its dots, since the class before it
// cannot match what ends an origin. They are filed under that suffix with their
// scheme ("https://*.cdn.example": ".cdn.example", "https://"), and a subject
// looks up the suffixes of its host at each dot, as views into itself: a long
// list of such patterns costs a few lookups, not a match each.
//
// The patterns are filed by their text alone. A faulty pattern is reported, as
// MatchUrl reports it, wherever a subject reaches it in list order; which ones
// are faulty is found on demand (checking one costs microseconds, a long list
// most of a second), up to the last pattern a subject reaches, so that the
// first addresses of a session, which reach few patterns, wait for no others.
//
// Threads: Match may be called from any thread at once. The index is immutable
// once built; the faulty patterns found so far are guarded by scan_mutex_.
// Prepare, BuildPrepared and Take may be called from any thread; the prepared
// matcher is guarded by a mutex of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logic/flat_string_set.h"
#include "logic/regexp.h"

namespace opl {

class UrlMatcher {
 public:
  // list must outlive the matcher and not change (the matcher looks its
  // entries up where they are); patterns are read once.
  UrlMatcher(const StringList& list, const StringList& patterns);
  UrlMatcher(const StringList&& list, const StringList& patterns) = delete;
  UrlMatcher(const UrlMatcher&) = delete;
  UrlMatcher& operator=(const UrlMatcher&) = delete;

  // MatchUrl(list, patterns, subject).
  bool Match(const std::string& subject) const;

  // Building the index of a long list takes milliseconds, which need not
  // delay the first navigation. Prepare names the two lists (by address) whose
  // matcher BuildPrepared then builds, on another thread; the next Take of the
  // same lists waits for it if it is not done yet and takes it, while Take of
  // other lists builds theirs. The lists must outlive the prepared matcher.
  static void Prepare(const StringList& list, const StringList& patterns);
  static void BuildPrepared();
  static std::unique_ptr<const UrlMatcher> Take(const StringList& list, const StringList& patterns);

 private:
  FlatStringSet exact_;
  std::vector<const Regexp*> regexps_;  // the cached ones, which live as long as the process
  FlatStringSet origins_;               // every origin of a filed pattern once
  // The patterns of origin i are filed_[origin_starts_[i], origin_starts_[i + 1]).
  std::vector<uint32_t> origin_starts_;
  std::vector<uint32_t> filed_;     // the patterns of each origin, ascending within it
  std::vector<uint32_t> anywhere_;  // patterns without an origin, ascending
  // Looks strings up by a view, without a copy.
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct SuffixEntry {
    std::string scheme;  // with "://"
    uint32_t index;
  };
  std::unordered_map<std::string, std::vector<SuffixEntry>, ViewHash, std::equal_to<>>
      by_host_suffix_;  // ascending indexes

  std::vector<uint32_t> SuffixCandidates(std::string_view origin) const;
  // Calls try_one with each pattern that can match subject, in list order,
  // until it returns true; whether one did.
  template <typename Try>
  bool ForEachCandidate(const std::string& subject, const Try& try_one) const;
  // Tries (and so reports) the faulty patterns with indexes in [from, to).
  void ReportFaultyBetween(uint32_t from, uint32_t to, const std::string& subject) const;

  mutable std::mutex scan_mutex_;
  mutable uint32_t scanned_ = 0;          // patterns below it are checked
  mutable std::vector<uint32_t> faulty_;  // the faulty ones among them, ascending
  // Set once every pattern is checked: faulty_ is final and read without the lock.
  mutable std::atomic<bool> scan_complete_{false};
};

// The literal text every match of a valid pattern begins with (possibly empty).
std::string LiteralPrefix(const std::string& pattern);

// For a pattern of a literal scheme and "://", one bracket expression of host
// characters repeated ("+" or "*") and a literal that begins with "." and
// reaches the end of the origin: scheme, "*" and that literal up to the end of
// the origin ("https://*.cdn.example"). Empty for every other pattern.
std::string HostSuffixKey(const std::string& pattern);

// The text up to the first "/", "?", "#" or ":" after the first "://"; empty
// when there is no "://" or no such character after it.
std::string_view OriginOf(std::string_view text);

}  // namespace opl
