/*
 * Compares a subject with the exact entries first and then with the patterns, each fetched by its
 * text through Regexp::Get.
 */
#include "logic/match.h"

#include "logic/regexp.h"

namespace opl {

bool MatchRegexp(const std::string& subject, const std::string& pattern) {
  return Regexp::Get(pattern)->Match(subject);
}

bool MatchUrl(const StringList& list, const StringList& regexps, const std::string& subject) {
  for (const std::string_view entry : list) {
    if (entry == subject) return true;
  }
  for (const std::string_view pattern : regexps) {
    if (Regexp::Get(pattern)->Match(subject)) return true;
  }
  // Two empty lists match nothing.
  return false;
}

}  // namespace opl
