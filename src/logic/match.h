// Whole-string matching of addresses and file names against exact lists and
// ECMAScript regular expressions. Safe to call from any thread at once.
#pragma once

#include <string>
#include <vector>

#include "util/string_list.h"

namespace opl {

// True when the pattern matches the whole subject. A faulty pattern never
// matches and logs "failed to compile regexp '%s' (code %s)" on every call.
bool MatchRegexp(const std::string& subject, const std::string& pattern);

// True when the subject equals a list entry or a pattern matches it whole.
bool MatchUrl(const StringList& list, const StringList& regexps, const std::string& subject);

}  // namespace opl
