/*
 * Walks a pattern once with a single index and stops as soon as a number or the group depth passes
 * its bound. The walk steps over escapes and whole bracket expressions, so a parenthesis or brace
 * inside them is not counted. FindBracketEnd decides where a bracket expression ends, and the
 * translator calls it too, so both agree on that point. Nothing is kept between calls.
 */
#include "logic/regexp_limits.h"

#include <regex>

namespace opl {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of digits starting at i.
size_t DigitsEnd(const std::string& p, size_t i) {
  while (i < p.size() && IsDigit(p[i])) ++i;
  // Returns i unchanged when no digit stands there, so the difference of the two is the digit
  // count, possibly zero.
  return i;
}

PatternCheck Refuse(std::regex_constants::error_type code, std::string detail) {
  return PatternCheck{static_cast<int>(code), std::move(detail)};
}

PatternCheck BackReferenceTooLong() {
  return Refuse(
      std::regex_constants::error_backref,
      "a back-reference number has more than " + std::to_string(kMaxNumberDigits) + " digits");
}

}  // namespace

size_t FindBracketEnd(const std::string& p, size_t open) {
  // A "]" right after "[" or "[^" already closes: with open at 0, "[]" gives 2 and "[^]" gives 3.
  size_t i = open + 1;
  if (i < p.size() && p[i] == '^') ++i;
  while (i < p.size()) {
    const char c = p[i++];
    if (c == ']') return i;
    if (c == '[') {
      if (i < p.size() && (p[i] == '.' || p[i] == ':' || p[i] == '=')) {
        const char kind = p[i++];
        // In "[[:alpha:]]" the second ":" is at 8 and "]" at 9, so scanning resumes at 10 and the
        // inner "]" does not close the expression.
        const size_t close = p.find(kind, i);
        if (close == std::string::npos || close + 1 >= p.size() || p[close + 1] != ']') {
          return std::string::npos;
        }
        i = close + 2;
      }
      continue;
    }
    if (c == '\\') {
      if (i >= p.size()) return std::string::npos;
      const char e = p[i++];
      if (e == 'c') {
        // The skips here may carry i past the end; the loop then stops and the bracket counts as
        // unclosed.
        ++i;
      } else if (e == 'x') {
        i += 2;
      } else if (e == 'u') {
        i += 4;
      } else if (e >= '1' && e <= '9') {
        i = DigitsEnd(p, i);
      }
    }
  }
  return std::string::npos;
}

PatternCheck CheckPatternLimits(const std::string& p) {
  int depth = 0;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i++];
    switch (c) {
      case '\\':
        if (i >= p.size()) break;
        if (p[i] >= '1' && p[i] <= '9') {
          const size_t end = DigitsEnd(p, i);
          if (end - i > kMaxNumberDigits) return BackReferenceTooLong();
          i = end;
        } else {
          i += p[i] == 'c' ? 2 : 1;  // "\c(" is a literal "("
        }
        break;
      case '[': {
        const size_t end = FindBracketEnd(p, i - 1);
        if (end == std::string::npos) {
          i = p.size();  // std::regex reports it, unless the length bound does
          break;
        }
        // A back-reference token inside brackets is refused by std::regex, but
        // only after its number has been read.
        for (size_t k = i; k + 1 < end; ++k) {
          if (p[k] == '\\' && p[k + 1] >= '1' && p[k + 1] <= '9') {
            if (DigitsEnd(p, k + 1) - (k + 1) > kMaxNumberDigits) return BackReferenceTooLong();
          }
          // Steps over the escaped character, so in "[\\1]" the second backslash does not start a
          // back-reference.
          if (p[k] == '\\') ++k;
        }
        i = end;
        break;
      }
      case '(':
        if (++depth > kMaxNestingDepth) {
          return Refuse(std::regex_constants::error_stack,
                        "groups nested more than " + std::to_string(kMaxNestingDepth) + " deep");
        }
        break;
      case ')':
        // Stays at zero on a stray ")", since a negative depth would let later groups nest beyond
        // the bound.
        if (depth > 0) --depth;
        break;
      case '{':
        // Both counts of "{n}", "{n,}" and "{n,m}".
        for (int count = 0; count < 2; ++count) {
          // For "{2,5}" the first pass reads 2 and steps over the comma, the second reads 5.
          const size_t end = DigitsEnd(p, i);
          if (end - i > kMaxNumberDigits) {
            return Refuse(
                std::regex_constants::error_badbrace,
                "a repeat count has more than " + std::to_string(kMaxNumberDigits) + " digits");
          }
          i = end;
          if (i >= p.size() || p[i] != ',') break;
          ++i;
        }
        break;
      default:
        break;
    }
  }
  // After the scan, so that a deep or numeric pattern names its own bound.
  if (p.size() > kMaxPatternLength) {
    return Refuse(std::regex_constants::error_complexity,
                  "longer than " + std::to_string(kMaxPatternLength) + " characters");
  }
  return PatternCheck{};
}

}  // namespace opl
