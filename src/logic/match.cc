/*
 * Compares the subject with the plain entries first and tries the patterns in order only when none
 * is equal; the first hit ends the search.
 */
#include "logic/match.h"

#include "logic/regexp.h"

namespace opl {

bool MatchRegexp(const std::string& subject, const std::string& pattern) {
  return Regexp::Get(pattern)->Match(subject);
}

bool MatchUrl(const std::vector<std::string>& list, const std::vector<std::string>& regexps,
              const std::string& subject) {
  for (const auto& entry : list) {
    if (entry == subject) return true;
  }
  for (const auto& pattern : regexps) {
    if (MatchRegexp(subject, pattern)) return true;
  }
  return false;
}

}  // namespace opl
