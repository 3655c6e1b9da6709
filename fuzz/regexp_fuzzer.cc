// The address matcher against std::regex. One input holds a pattern, a line
// feed, and the subject (which may hold further line feeds). Any pattern may
// arrive: hostile ones must be refused without a crash. For a pattern the
// matcher accepts, an allowed subject that std::regex does not match is a
// failure; the other direction (the matcher giving up on its step or memory
// limits) fails closed and is allowed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "logic/regexp.h"
#include "util/log.h"

namespace {

// std::regex matches by recursion and without a step limit: beyond these sizes
// the reference itself could crash or stall, so only the matcher runs.
constexpr size_t kReferencePatternMax = 256;
constexpr size_t kReferenceSubjectMax = 128;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  opl::g_logger.SetMinLevel(opl::Logger::Level::kFatal);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string pattern = input.substr(0, split);
  const std::string subject = split == std::string::npos ? std::string() : input.substr(split + 1);

  // Uncached: the fuzzer sees patterns without end.
  const auto regexp = opl::Regexp::Compile(pattern);
  const bool allowed = regexp->Match(subject);
  if (regexp->error_code() >= 0) {
    if (allowed) {
      std::fprintf(stderr, "a refused pattern matched\n");
      std::abort();
    }
    return 0;
  }
  if (!allowed || pattern.size() > kReferencePatternMax || subject.size() > kReferenceSubjectMax) {
    return 0;
  }
  bool reference = false;
  try {
    reference = std::regex_match(subject, std::regex(pattern, std::regex::ECMAScript));
  } catch (const std::regex_error&) {
    // std::regex ran out of its own resources while matching: nothing to compare.
    return 0;
  }
  if (!reference) {
    std::fprintf(stderr, "allowed where std::regex does not match: /%s/ on '%s'\n", pattern.c_str(),
                 subject.c_str());
    std::abort();
  }
  return 0;
}
