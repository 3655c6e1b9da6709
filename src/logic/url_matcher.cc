#include "logic/url_matcher.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <optional>

#include "logic/regexp_limits.h"

namespace opl {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters with a meaning of their own outside brackets (and "]" and "}",
// literal in libstdc++'s reading but not worth the doubt).
// A NUL ends the literal as well. A table: the index reads every pattern's
// characters at start.
bool IsSpecial(char c) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (const char* at = "^$\\.*+?()[]{}|"; *at != 0; ++at)
      special[static_cast<unsigned char>(*at)] = true;
    special[0] = true;
    return special;
  }();
  return kSpecial[static_cast<unsigned char>(c)];
}

bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// Whether the pattern has a "|" outside every group and bracket expression.
bool HasTopLevelAlternation(const std::string& p) {
  int depth = 0;
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      i = FindBracketEnd(p, i);
      if (i == std::string::npos) return true;  // not valid: claim the worst
    } else {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == '|' && depth == 0) return true;
      ++i;
    }
  }
  return false;
}

}  // namespace

namespace {

// Reads the literal characters of p from i on into text; returns the index of
// the first character that is not read (an operator, a class, a repeated one).
size_t ReadLiteral(const std::string& p, size_t i, std::string& text) {
  while (i < p.size()) {
    char literal = 0;
    size_t next = i;
    if (p[i] == '\\') {
      // Only escapes of punctuation are the character itself; letters and
      // digits name classes, anchors, back-references and codes.
      if (i + 1 >= p.size() || IsAlnum(p[i + 1])) break;
      literal = p[i + 1];
      next = i + 2;
    } else if (!IsSpecial(p[i])) {
      literal = p[i];
      next = i + 1;
    } else {
      break;
    }
    // A repeated character may be absent or repeated: the literal ends before it.
    if (next < p.size() && IsQuantifier(p[next])) break;
    text += literal;
    i = next;
  }
  return i;
}

// Whether the bracket expression p[open, end) matches only characters that
// never end an origin: letters, digits, "-", "_" and ".", as single characters,
// ranges within one of letters or digits, and \w or \d.
bool IsHostClass(const std::string& p, size_t open, size_t end) {
  if (open + 2 >= end || p[open + 1] == '^') return false;
  for (size_t i = open + 1; i + 1 < end;) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 2 >= end ||
          (p[i + 1] != 'w' && p[i + 1] != 'd' && p[i + 1] != '.' && p[i + 1] != '-'))
        return false;
      i += 2;
    } else if (i + 2 < end - 1 && p[i + 1] == '-') {
      const char last = p[i + 2];
      const bool same_kind =
          (c >= 'a' && last <= 'z') || (c >= 'A' && last <= 'Z') || (c >= '0' && last <= '9');
      if (!IsAlnum(c) || !IsAlnum(last) || c > last || !same_kind) return false;
      i += 3;
    } else if (IsAlnum(c) || c == '-' || c == '_' || c == '.') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string LiteralPrefix(const std::string& p) {
  if (HasTopLevelAlternation(p)) return std::string();
  std::string prefix;
  ReadLiteral(p, p.empty() || p[0] != '^' ? 0 : 1, prefix);
  return prefix;
}

std::string HostSuffixKey(const std::string& p) {
  if (HasTopLevelAlternation(p)) return std::string();
  std::string scheme;
  const size_t open = ReadLiteral(p, p.empty() || p[0] != '^' ? 0 : 1, scheme);
  const size_t separator = scheme.find("://");
  if (separator == std::string::npos || separator + 3 != scheme.size()) return std::string();
  if (open >= p.size() || p[open] != '[') return std::string();
  const size_t end = FindBracketEnd(p, open);
  if (end == std::string::npos || end >= p.size() || !IsHostClass(p, open, end))
    return std::string();
  if (p[end] != '+' && p[end] != '*') return std::string();
  size_t rest = end + 1;
  if (rest < p.size() && p[rest] == '?') ++rest;  // lazy: the same strings
  std::string suffix;
  ReadLiteral(p, rest, suffix);
  const size_t cut = suffix.find_first_of("/?#:");
  if (suffix.empty() || suffix[0] != '.' || cut == std::string::npos) return std::string();
  return scheme + "*" + suffix.substr(0, cut);
}

std::string_view OriginOf(std::string_view text) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string_view();
  const size_t end = text.find_first_of("/?#:", scheme_end + 3);
  if (end == std::string_view::npos) return std::string_view();
  return text.substr(0, end);
}

UrlMatcher::UrlMatcher(const StringList& list, const StringList& patterns)
    : exact_(FlatStringSet::Viewing(list)),
      origins_(FlatStringSet::Copying(std::vector<std::string>())) {
  regexps_.reserve(patterns.size());
  for (const std::string_view pattern : patterns) regexps_.push_back(Regexp::Get(pattern).get());
  // Filed by their text alone, without checking them: a faulty pattern filed
  // under an origin is only tried (and reported) there like any other, and
  // the faulty ones are found by ReportFaultyBetween for everything else.
  std::vector<std::pair<std::string, uint32_t>> filed;  // (origin, pattern)
  for (size_t i = 0; i < patterns.size(); ++i) {
    const std::string pattern(patterns[i]);
    std::string origin(OriginOf(LiteralPrefix(pattern)));
    if (!origin.empty()) {
      filed.emplace_back(std::move(origin), static_cast<uint32_t>(i));
      continue;
    }
    const std::string key = HostSuffixKey(pattern);
    if (key.empty()) {
      anywhere_.push_back(static_cast<uint32_t>(i));
    } else {
      const size_t star = key.find('*');
      by_host_suffix_[key.substr(star + 1)].push_back(
          {key.substr(0, star), static_cast<uint32_t>(i)});
    }
  }
  // One set of every origin and one array of every origin's patterns
  // (ascending within an origin), so that an allow list of tens of thousands of
  // hosts costs no string or vector of its own per host.
  std::stable_sort(filed.begin(), filed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> origins;
  filed_.reserve(filed.size());
  for (auto& [origin, index] : filed) {
    if (origins.empty() || origin != origins.back()) {
      origin_starts_.push_back(static_cast<uint32_t>(filed_.size()));
      origins.push_back(std::move(origin));
    }
    filed_.push_back(index);
  }
  origin_starts_.push_back(static_cast<uint32_t>(filed_.size()));
  origin_starts_.shrink_to_fit();
  anywhere_.shrink_to_fit();
  origins_ = FlatStringSet::Copying(origins);
}

namespace {

// The lists Prepare named and, once BuildPrepared is done, their matcher,
// until Take takes it.
struct Prepared {
  const StringList* list;
  const StringList* patterns;
  std::unique_ptr<const UrlMatcher> matcher;  // null while it is being built
};
std::mutex g_prepared_mutex;
std::condition_variable g_prepared_done;
std::optional<Prepared> g_prepared;  // guarded by g_prepared_mutex

}  // namespace

void UrlMatcher::Prepare(const StringList& list, const StringList& patterns) {
  std::lock_guard lock(g_prepared_mutex);
  g_prepared = Prepared{&list, &patterns, nullptr};
}

void UrlMatcher::BuildPrepared() {
  std::unique_lock lock(g_prepared_mutex);
  if (!g_prepared || g_prepared->matcher != nullptr) return;
  const Prepared named = {g_prepared->list, g_prepared->patterns, nullptr};
  lock.unlock();
  auto matcher = std::make_unique<const UrlMatcher>(*named.list, *named.patterns);
  lock.lock();
  if (g_prepared && g_prepared->list == named.list && g_prepared->patterns == named.patterns)
    g_prepared->matcher = std::move(matcher);
  lock.unlock();
  g_prepared_done.notify_all();
}

std::unique_ptr<const UrlMatcher> UrlMatcher::Take(const StringList& list,
                                                   const StringList& patterns) {
  {
    std::unique_lock lock(g_prepared_mutex);
    const auto same = [&] {
      return g_prepared && g_prepared->list == &list && g_prepared->patterns == &patterns;
    };
    if (same()) {
      g_prepared_done.wait(lock, [&] { return !same() || g_prepared->matcher != nullptr; });
      if (same()) {
        std::unique_ptr<const UrlMatcher> matcher = std::move(g_prepared->matcher);
        g_prepared.reset();
        return matcher;
      }
    }
  }
  return std::make_unique<const UrlMatcher>(list, patterns);
}

bool UrlMatcher::Match(const std::string& subject) const {
  if (exact_.Contains(subject)) return true;
  uint32_t next = 0;  // patterns before it were tried or reported
  const bool matched = ForEachCandidate(subject, [&](uint32_t index) {
    ReportFaultyBetween(next, index, subject);
    next = index + 1;
    return regexps_[index]->Match(subject);
  });
  if (!matched) ReportFaultyBetween(next, static_cast<uint32_t>(regexps_.size()), subject);
  return matched;
}

template <typename Try>
bool UrlMatcher::ForEachCandidate(const std::string& subject, const Try& try_one) const {
  const std::string_view origin = OriginOf(subject);
  const size_t found = origin.empty() ? FlatStringSet::kNone : origins_.Find(origin);
  const std::span<const uint32_t> filed =
      found == FlatStringSet::kNone
          ? std::span<const uint32_t>()
          : std::span<const uint32_t>(filed_).subspan(
                origin_starts_[found], origin_starts_[found + 1] - origin_starts_[found]);
  if (!by_host_suffix_.empty() && !origin.empty()) {
    std::vector<uint32_t> candidates = SuffixCandidates(origin);
    if (!candidates.empty()) {
      candidates.insert(candidates.end(), filed.begin(), filed.end());
      candidates.insert(candidates.end(), anywhere_.begin(), anywhere_.end());
      std::sort(candidates.begin(), candidates.end());
      for (const uint32_t index : candidates) {
        if (try_one(index)) return true;
      }
      return false;
    }
  }
  // Both lists ascend: merged, the patterns are tried in list order.
  size_t a = 0;
  size_t b = 0;
  while (a < filed.size() || b < anywhere_.size()) {
    uint32_t index;
    if (b == anywhere_.size() || (a < filed.size() && filed[a] < anywhere_[b])) {
      index = filed[a++];
    } else {
      index = anywhere_[b++];
    }
    if (try_one(index)) return true;
  }
  return false;
}

void UrlMatcher::ReportFaultyBetween(uint32_t from, uint32_t to, const std::string& subject) const {
  if (from >= to) return;
  // Checked once and for all: nothing to look up for a list without faults.
  if (scan_complete_.load(std::memory_order_acquire) && faulty_.empty()) return;
  std::vector<uint32_t> faulty;
  {
    std::lock_guard lock(scan_mutex_);
    for (; scanned_ < to; ++scanned_) {
      if (regexps_[scanned_]->error_code() >= 0) faulty_.push_back(scanned_);
    }
    if (scanned_ == regexps_.size()) scan_complete_.store(true, std::memory_order_release);
    const auto begin = std::lower_bound(faulty_.begin(), faulty_.end(), from);
    faulty.assign(begin, std::lower_bound(begin, faulty_.end(), to));
  }
  // Outside the lock: each logs "failed to compile regexp" as MatchUrl would.
  for (const uint32_t index : faulty) (void)regexps_[index]->Match(subject);
}

// The patterns filed under a host suffix that the origin's host ends with, at
// one of its dots.
std::vector<uint32_t> UrlMatcher::SuffixCandidates(std::string_view origin) const {
  std::vector<uint32_t> candidates;
  const size_t host = origin.find("://") + 3;
  const std::string_view scheme = origin.substr(0, host);
  for (size_t dot = origin.find('.', host); dot != std::string_view::npos;
       dot = origin.find('.', dot + 1)) {
    const auto it = by_host_suffix_.find(origin.substr(dot));
    if (it == by_host_suffix_.end()) continue;
    for (const SuffixEntry& entry : it->second) {
      if (entry.scheme == scheme) candidates.push_back(entry.index);
    }
  }
  return candidates;
}

}  // namespace opl
