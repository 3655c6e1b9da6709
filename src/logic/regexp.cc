#include "logic/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "logic/regexp_limits.h"
#include "logic/regexp_translate.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

// Limits that turn a runaway match into "no match" instead of a stalled or
// crashed browser. The step limit allows quadratic scans of addresses several
// thousand characters long; the memory limits allow megabyte addresses with
// simple patterns.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;    // interpreter only
constexpr uint32_t kHeapLimitKib = 64 * 1024;  // interpreter only
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;

// The std::regex error codes reported for engine failures while matching.
constexpr int kErrorComplexity = static_cast<int>(std::regex_constants::error_complexity);
constexpr int kErrorStack = static_cast<int>(std::regex_constants::error_stack);

// Per-thread matching state: PCRE2 match data and the JIT stack must not be
// shared between threads that match at the same time.
class ThreadMatchState {
 public:
  ThreadMatchState() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ != nullptr) {
      pcre2_set_match_limit(context_, kMatchLimit);
      pcre2_set_depth_limit(context_, kDepthLimit);
      pcre2_set_heap_limit(context_, kHeapLimitKib);
      pcre2_set_callout(context_, OnLookaheadCallout, nullptr);
      stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
      if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
  }
  ~ThreadMatchState() {
    if (data_ != nullptr) pcre2_match_data_free(data_);
    if (stack_ != nullptr) pcre2_jit_stack_free(stack_);
    if (context_ != nullptr) pcre2_match_context_free(context_);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;

  pcre2_match_context* context() const { return context_; }
  pcre2_match_data* data(uint32_t pairs) {
    if (pairs > pairs_ || data_ == nullptr) {
      if (data_ != nullptr) pcre2_match_data_free(data_);
      data_ = pcre2_match_data_create(pairs, nullptr);
      pairs_ = data_ != nullptr ? pairs : 0;
    }
    return data_;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  uint32_t pairs_ = 0;
};

ThreadMatchState& MatchState() {
  thread_local ThreadMatchState state;
  return state;
}

void LogFaulty(const std::string& pattern, int code) {
  LogError("failed to compile regexp '%s' (code %s)", pattern.c_str(),
           std::to_string(code).c_str());
}

}  // namespace

struct Regexp::Compiled {
  ~Compiled() {
    if (code != nullptr) pcre2_code_free(code);
  }
  pcre2_code* code = nullptr;
  bool jit = false;
  uint32_t pairs = 1;
};

Regexp::Regexp(const std::string& pattern) : pattern_(pattern) {}

void Regexp::Check() const {
  // The compilation only shows that the engine takes the pattern and is
  // dropped: of a long allow list, only the few patterns that addresses reach
  // keep a compiled program (Ensure).
  std::call_once(checked_, [this] { (void)Build(); });
}

const Regexp::Compiled* Regexp::Ensure() const {
  Check();
  if (failure_ != nullptr) return nullptr;
  std::call_once(compiled_once_, [this] {
    compiled_ = Build();
    if (compiled_ != nullptr)
      compiled_->jit = pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE) == 0;
  });
  return compiled_.get();
}

std::unique_ptr<Regexp::Compiled> Regexp::Build() const {
  // The bounds first: std::regex and the translator must never see a pattern
  // that could exhaust their stack or overflow their numbers.
  const PatternCheck check = CheckPatternLimits(pattern_);
  if (check.code >= 0) {
    Refuse(check.code, check.detail);
    return nullptr;
  }
  try {
    const std::regex reference(pattern_, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    failure_ = std::make_unique<const Failure>(Failure{static_cast<int>(e.code()), std::string()});
    return nullptr;
  }

  const Translation translation = TranslateRegexp(pattern_);
  if (!translation.ok) {
    Refuse(kErrorComplexity, translation.detail);
    return nullptr;
  }
  // Anchored at the start by the option and at the end by \z, so a match always
  // covers the whole subject; alternatives are retried until one reaches the end.
  const std::string whole = "(?:" + translation.pcre2 + ")\\z";
  uint32_t options = PCRE2_ANCHORED | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;
  // Making a repeat possessive looks past callouts (for example at the end of
  // a lookahead), which would cut off the positions a callout accepts.
  if (translation.has_callouts) options |= PCRE2_NO_AUTO_POSSESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(whole.data()), whole.size(),
                                   options, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof(message));
    const std::string reason(reinterpret_cast<const char*>(message));
    // A counted repeat of a group is written out as that many copies, and the
    // compiled program has a fixed maximum size.
    Refuse(kErrorComplexity, error == PCRE2_ERROR_PATTERN_TOO_LARGE
                                 ? "too large for the matching engine once its counted repeats "
                                   "are written out (" +
                                       reason + ")"
                                 : "the matching engine refuses it (" + reason + ")");
    return nullptr;
  }
  auto compiled = std::make_unique<Compiled>();
  compiled->code = code;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->pairs = captures + 1;
  return compiled;
}

Regexp::~Regexp() = default;

void Regexp::Refuse(int code, const std::string& detail) const {
  failure_ = std::make_unique<const Failure>(Failure{code, detail});
  // Patterns near the length bound would make an unreadable line.
  constexpr size_t kShown = 200;
  const std::string shown =
      pattern_.size() > kShown ? pattern_.substr(0, kShown) + "..." : pattern_;
  LogWarning("regexp '%s' is refused (code %d): %s", Printable(shown).c_str(), code,
             detail.c_str());
}

std::shared_ptr<const Regexp> Regexp::Compile(const std::string& pattern) {
  // One allocation for the object and its count (the constructor is private).
  struct Shared : Regexp {
    explicit Shared(const std::string& pattern) : Regexp(pattern) {}
  };
  return std::make_shared<const Shared>(pattern);
}

std::shared_ptr<const Regexp> Regexp::Get(const std::string& pattern) {
  static std::shared_mutex mutex;
  // Keyed by a view of the entry's own pattern, which lives as long as it.
  static std::unordered_map<std::string_view, std::shared_ptr<const Regexp>> cache;
  {
    std::shared_lock lock(mutex);
    const auto it = cache.find(pattern);
    if (it != cache.end()) return it->second;
  }
  std::shared_ptr<const Regexp> fresh = Compile(pattern);
  std::unique_lock lock(mutex);
  // When two threads race, the first entry stays.
  return cache.emplace(std::string_view(fresh->pattern()), fresh).first->second;
}

int Regexp::error_code() const {
  Check();
  return failure_ != nullptr ? failure_->code : -1;
}

const std::string& Regexp::detail() const {
  Check();
  static const std::string kNone;
  return failure_ != nullptr ? failure_->detail : kNone;
}

bool Regexp::Match(const std::string& subject) const {
  const Compiled* compiled = Ensure();
  if (compiled == nullptr) {
    LogFaulty(pattern_, failure_ != nullptr ? failure_->code : kErrorStack);
    return false;
  }
  ThreadMatchState& state = MatchState();
  pcre2_match_data* data = state.data(compiled->pairs);
  if (data == nullptr) {
    LogFaulty(pattern_, kErrorStack);
    return false;
  }
  const auto* begin = reinterpret_cast<PCRE2_SPTR>(subject.data());
  const int rc =
      compiled->jit
          ? pcre2_jit_match(compiled->code, begin, subject.size(), 0, 0, data, state.context())
          : pcre2_match(compiled->code, begin, subject.size(), 0, 0, data, state.context());
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  LogFaulty(pattern_, rc == PCRE2_ERROR_MATCHLIMIT ? kErrorComplexity : kErrorStack);
  return false;
}

RegexpList GetRegexps(const std::vector<std::string>& patterns) {
  RegexpList list;
  list.reserve(patterns.size());
  for (const auto& pattern : patterns) list.push_back(Regexp::Get(pattern));
  return list;
}

bool MatchAny(const std::vector<std::string>& list, const RegexpList& regexps,
              const std::string& subject) {
  for (const auto& entry : list) {
    if (entry == subject) return true;
  }
  for (const auto& regexp : regexps) {
    if (regexp->Match(subject)) return true;
  }
  return false;
}

}  // namespace opl
