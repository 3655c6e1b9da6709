// The rewriting of a configured ECMAScript pattern (as libstdc++'s std::regex
// reads it) into PCRE2 syntax with the same meaning, so that matching can run
// under PCRE2's limits while the meaning stays the standard library's.
//
// Threads: TranslateRegexp may be called from any thread at the same time.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <string>

namespace opl {

struct Translation {
  bool ok = false;            // false: the pattern holds something not covered
  std::string pcre2;          // the rewritten pattern, without anchoring
  bool has_callouts = false;  // it needs OnLookaheadCallout as its callout function
  std::string detail;         // when not ok: what is not covered
};

// Translates a pattern that std::regex has accepted and that keeps the bounds of
// CheckPatternLimits.
Translation TranslateRegexp(const std::string& pattern);

// The callout function for translated patterns (pcre2_set_callout).
int OnLookaheadCallout(pcre2_callout_block* block, void* unused);

}  // namespace opl
