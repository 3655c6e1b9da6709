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
// Threads: immutable once built; Match may be called from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logic/flat_string_set.h"
#include "logic/regexp.h"

namespace opl {

class UrlMatcher {
 public:
  UrlMatcher(const std::vector<std::string>& list, const std::vector<std::string>& patterns);
  UrlMatcher(const UrlMatcher&) = delete;
  UrlMatcher& operator=(const UrlMatcher&) = delete;

  // MatchUrl(list, patterns, subject).
  bool Match(const std::string& subject) const;

 private:
  FlatStringSet exact_;
  RegexpList regexps_;
  std::vector<std::string> origins_;  // owns the keys of by_origin_
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_origin_;  // ascending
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
