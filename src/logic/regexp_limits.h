// The bounds a configured pattern must keep before it is handed to std::regex or
// to the translator. Both read a pattern by recursion (std::regex's compiler
// once per nesting level and once per term, the translator once per nesting
// level) and libstdc++ reads long numbers with an overflowing long, so a hostile
// pattern could otherwise crash the browser while the configuration is read.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace opl {

// Longer patterns are refused with code 11 (complexity). Far above any real
// allow-list pattern, and far below the length at which std::regex's compiler
// exhausts an 8 MiB stack (about 20,000 terms with AddressSanitizer's frames).
inline constexpr size_t kMaxPatternLength = 8192;
// Deeper nesting of groups and lookaheads is refused with code 12 (stack).
inline constexpr int kMaxNestingDepth = 200;
// A repeat count or a back-reference number with more digits is refused with
// code 7 (bad brace) or 3 (back-reference).
inline constexpr size_t kMaxNumberDigits = 9;

struct PatternCheck {
  int code = -1;       // a std::regex error code, or -1 when the pattern is within bounds
  std::string detail;  // which bound it passes
};

// Scans the pattern the way libstdc++'s ECMAScript scanner splits it, without
// recursion, and reports the first bound it passes.
PatternCheck CheckPatternLimits(const std::string& pattern);

// The index just past the "]" that closes the bracket expression whose "[" is
// at open, by libstdc++'s scanning rules; std::string::npos when it is not closed.
size_t FindBracketEnd(const std::string& pattern, size_t open);

}  // namespace opl
