#include "logic/url_matcher.h"

#include <cstring>

#include "logic/regexp_limits.h"

namespace opl {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters with a meaning of their own outside brackets (and "]" and "}",
// literal in libstdc++'s reading but not worth the doubt).
bool IsSpecial(char c) { return std::strchr("^$\\.*+?()[]{}|", c) != nullptr; }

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

std::string LiteralPrefix(const std::string& p) {
  if (HasTopLevelAlternation(p)) return std::string();
  std::string prefix;
  size_t i = 0;
  if (i < p.size() && p[i] == '^') ++i;  // the start of the subject: nothing to read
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
    // A repeated character may be absent or repeated: the prefix ends before it.
    if (next < p.size() && IsQuantifier(p[next])) break;
    prefix += literal;
    i = next;
  }
  return prefix;
}

std::string_view OriginOf(std::string_view text) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string_view();
  const size_t end = text.find_first_of("/?#:", scheme_end + 3);
  if (end == std::string_view::npos) return std::string_view();
  return text.substr(0, end);
}

UrlMatcher::UrlMatcher(const std::vector<std::string>& list,
                       const std::vector<std::string>& patterns)
    : exact_(list.begin(), list.end()), regexps_(GetRegexps(patterns)) {
  std::vector<std::string> origin_of(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    // A faulty pattern is reported on every test that reaches it: never filed.
    if (regexps_[i]->error_code() >= 0) continue;
    origin_of[i] = std::string(OriginOf(LiteralPrefix(patterns[i])));
  }
  origins_.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (origin_of[i].empty()) {
      anywhere_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    auto it = by_origin_.find(origin_of[i]);
    if (it == by_origin_.end()) {
      origins_.push_back(origin_of[i]);  // reserved: views into it stay valid
      it = by_origin_.emplace(std::string_view(origins_.back()), std::vector<uint32_t>()).first;
    }
    it->second.push_back(static_cast<uint32_t>(i));
  }
}

bool UrlMatcher::Match(const std::string& subject) const {
  if (exact_.count(subject) != 0) return true;
  static const std::vector<uint32_t> kNone;
  const std::string_view origin = OriginOf(subject);
  const auto found = origin.empty() ? by_origin_.end() : by_origin_.find(origin);
  const std::vector<uint32_t>& filed = found == by_origin_.end() ? kNone : found->second;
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
    if (regexps_[index]->Match(subject)) return true;
  }
  return false;
}

}  // namespace opl
