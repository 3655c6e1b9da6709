#include "logic/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <string_view>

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

void LogFaulty(std::string_view pattern, int code) {
  LogError("failed to compile regexp '%s' (code %s)", std::string(pattern).c_str(),
           std::to_string(code).c_str());
}

// The locks a Regexp's steps run under, shared by address: two threads that
// check different patterns seldom wait for each other, and a pattern costs no
// lock of its own.
std::mutex& StepLock(const void* regexp) {
  static std::mutex locks[64];
  return locks[(reinterpret_cast<uintptr_t>(regexp) >> 4) % 64];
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

Regexp::Regexp(Key, std::string_view pattern) : pattern_(pattern) {}

void Regexp::Check() const {
  if (state_.load(std::memory_order_acquire) != State::kUnchecked) return;
  // Built outside the lock, so that a thread that checks a long list at a low
  // priority never holds up one that needs the pattern now; when two race,
  // the first to finish settles it. The compilation only shows that the engine
  // takes the pattern and is dropped: of a long allow list, only the few
  // patterns that addresses reach keep a compiled program (Ensure).
  Built trial = Build();
  std::lock_guard lock(StepLock(this));
  if (state_.load(std::memory_order_relaxed) != State::kUnchecked) return;
  Settle(trial);
}

void Regexp::Settle(Built& built) const {
  failure_ = std::move(built.failure);
  if (failure_ != nullptr && built.refused) {
    // Patterns near the length bound would make an unreadable line.
    constexpr size_t kShown = 200;
    const std::string shown = pattern_.size() > kShown
                                  ? std::string(pattern_.substr(0, kShown)) + "..."
                                  : std::string(pattern_);
    LogWarning("regexp '%s' is refused (code %d): %s", Printable(shown).c_str(), failure_->code,
               failure_->detail.c_str());
  }
  state_.store(failure_ != nullptr ? State::kFaulty : State::kValid, std::memory_order_release);
}

const Regexp::Compiled* Regexp::Ensure() const {
  State state = state_.load(std::memory_order_acquire);
  if (state == State::kCompiled) return compiled_.get();
  if (state == State::kFaulty) return nullptr;
  // An unchecked pattern is checked by the same compilation.
  Built built = Build();
  if (built.compiled != nullptr)
    built.compiled->jit = pcre2_jit_compile(built.compiled->code, PCRE2_JIT_COMPLETE) == 0;
  std::lock_guard lock(StepLock(this));
  state = state_.load(std::memory_order_relaxed);
  if (state == State::kCompiled) return compiled_.get();
  if (state == State::kFaulty) return nullptr;
  if (built.compiled == nullptr) {
    Settle(built);
    return nullptr;
  }
  compiled_ = std::move(built.compiled);
  state_.store(State::kCompiled, std::memory_order_release);
  return compiled_.get();
}

Regexp::Built Regexp::Build() const {
  // The bounds first: std::regex and the translator must never see a pattern
  // that could exhaust their stack or overflow their numbers.
  const std::string pattern(pattern_);
  const PatternCheck check = CheckPatternLimits(pattern);
  if (check.code >= 0) return Refusal(check.code, check.detail);
  try {
    const std::regex reference(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    Built invalid;
    invalid.failure =
        std::make_unique<const Failure>(Failure{static_cast<int>(e.code()), std::string()});
    return invalid;
  }

  const Translation translation = TranslateRegexp(pattern);
  if (!translation.ok) return Refusal(kErrorComplexity, translation.detail);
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
    return Refusal(kErrorComplexity,
                   error == PCRE2_ERROR_PATTERN_TOO_LARGE
                       ? "too large for the matching engine once its counted repeats "
                         "are written out (" +
                             reason + ")"
                       : "the matching engine refuses it (" + reason + ")");
  }
  Built built;
  built.compiled = std::make_unique<Compiled>();
  built.compiled->code = code;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  built.compiled->pairs = captures + 1;
  return built;
}

Regexp::~Regexp() = default;

Regexp::Built Regexp::Refusal(int code, const std::string& detail) {
  Built refused;
  refused.failure = std::make_unique<const Failure>(Failure{code, detail});
  refused.refused = true;
  return refused;
}

std::shared_ptr<const Regexp> Regexp::Compile(std::string_view pattern) {
  // One allocation for the object, its text and its count.
  struct Owning {
    explicit Owning(std::string_view text) : text(text), regexp(Key(), this->text) {}
    const std::string text;
    const Regexp regexp;
  };
  auto owning = std::make_shared<const Owning>(pattern);
  return std::shared_ptr<const Regexp>(owning, &owning->regexp);
}

namespace {

// Every pattern the cache has seen: its text in blocks that never move, its
// Regexp in an array whose entries never move, and an open-addressing table
// of their indexes. An entry costs its text, the Regexp and 8-16 bytes of
// table.
class Cache {
 public:
  const Regexp* Find(std::string_view pattern) const {
    std::shared_lock lock(mutex_);
    return FindLocked(pattern);
  }

  // key: Regexp's own, which only it can make.
  template <typename Key>
  const Regexp* Add(std::string_view pattern, Key key) {
    std::unique_lock lock(mutex_);
    // When two threads race, the first entry stays.
    if (const Regexp* found = FindLocked(pattern)) return found;
    if (2 * (regexps_.size() + 1) > slots_.size()) Grow();
    regexps_.emplace_back(key, Store(pattern));
    Place(static_cast<uint32_t>(regexps_.size() - 1));
    return &regexps_.back().regexp;
  }

  struct Entry {
    template <typename... Args>
    explicit Entry(Args&&... args) : regexp(std::forward<Args>(args)...) {}
    Regexp regexp;
  };

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kBlock = 64 * 1024;

  static size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  const Regexp* FindLocked(std::string_view pattern) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = Hash(pattern) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
      const Regexp& regexp = regexps_[slots_[slot]].regexp;
      if (regexp.pattern() == pattern) return &regexp;
    }
    return nullptr;
  }

  void Place(uint32_t index) {
    const size_t mask = slots_.size() - 1;
    size_t slot = Hash(regexps_[index].regexp.pattern()) & mask;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
    slots_[slot] = index;
  }

  // At most half full, so that a miss ends soon at an empty slot.
  void Grow() {
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), kEmpty);
    for (uint32_t i = 0; i < regexps_.size(); ++i) Place(i);
  }

  // A copy of text that stays where it is for the rest of the process.
  std::string_view Store(std::string_view text) {
    char* at;
    if (text.size() > kBlock / 4) {
      // A long one gets a block of its own.
      at = long_texts_.emplace_back(std::make_unique<char[]>(text.size())).get();
    } else {
      if (blocks_.empty() || used_ + text.size() > kBlock) {
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        used_ = 0;
      }
      at = blocks_.back().get() + used_;
      used_ += text.size();
    }
    text.copy(at, text.size());
    return std::string_view(at, text.size());
  }

  mutable std::shared_mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;  // the last one is being filled
  size_t used_ = 0;                              // of the last block
  std::vector<std::unique_ptr<char[]>> long_texts_;
  std::deque<Entry> regexps_;
  std::vector<uint32_t> slots_;  // indexes into regexps_, kEmpty where none
};

}  // namespace

std::shared_ptr<const Regexp> Regexp::Get(std::string_view pattern) {
  // Never destroyed: threads that outlive main may still ask.
  static Cache& cache = *new Cache;
  const Regexp* regexp = cache.Find(pattern);
  if (regexp == nullptr) {
    regexp = cache.Add(pattern, Key());
  }
  // The cache never lets go of its entries: the pointer owns nothing.
  return std::shared_ptr<const Regexp>(std::shared_ptr<const Regexp>(), regexp);
}

int Regexp::error_code() const {
  Check();
  return state_.load(std::memory_order_acquire) == State::kFaulty ? failure_->code : -1;
}

const std::string& Regexp::detail() const {
  Check();
  static const std::string kNone;
  return state_.load(std::memory_order_acquire) == State::kFaulty ? failure_->detail : kNone;
}

bool Regexp::Match(std::string_view subject) const {
  const Compiled* compiled = Ensure();
  if (compiled == nullptr) {
    LogFaulty(pattern_, failure_->code);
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
              std::string_view subject) {
  for (const auto& entry : list) {
    if (entry == subject) return true;
  }
  for (const auto& regexp : regexps) {
    if (regexp->Match(subject)) return true;
  }
  return false;
}

}  // namespace opl
