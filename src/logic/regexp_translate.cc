// See regexp_translate.h; the rules of the rewriting are listed above Translator.
#include "logic/regexp_translate.h"

#include <bitset>
#include <regex>
#include <unordered_map>
#include <vector>

#include "logic/regexp_limits.h"

namespace opl {
namespace {

// PCRE2's quantifier counts stop at this value.
constexpr unsigned long kMaxRepeat = 65535;

using ByteSet = std::bitset<256>;

// The bytes that a one-character atom (".", "\d", a bracket expression) matches,
// asked of std::regex itself, so that its reading of classes, ranges, escapes
// and its locale is reproduced exactly.
ByteSet BytesOf(const std::string& atom) {
  const std::regex expression(atom, std::regex::ECMAScript);
  ByteSet set;
  std::string subject(1, '\0');
  for (int byte = 0; byte < 256; ++byte) {
    subject[0] = static_cast<char>(byte);
    if (std::regex_match(subject, expression)) set.set(static_cast<size_t>(byte));
  }
  return set;
}

const ByteSet& WordBytes() {
  static const ByteSet set = BytesOf("\\w");
  return set;
}

void AppendByte(std::string& out, unsigned byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x{";
  out += kHex[(byte >> 4) & 0xf];
  out += kHex[byte & 0xf];
  out += '}';
}

// A PCRE2 class with the same bytes; every byte is written as an escape, so no
// character can take on a PCRE2-only meaning.
void AppendClass(std::string& out, const ByteSet& set) {
  if (set.none()) {
    out += "(?:(?!))";
    return;
  }
  out += '[';
  for (unsigned byte = 0; byte < 256;) {
    if (!set[byte]) {
      ++byte;
      continue;
    }
    unsigned last = byte;
    while (last + 1 < 256 && set[last + 1]) ++last;
    AppendByte(out, byte);
    if (last > byte) {
      out += '-';
      AppendByte(out, last);
    }
    byte = last + 1;
  }
  out += ']';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rewrites a pattern that std::regex has accepted (ECMAScript grammar as
// libstdc++ reads it) into PCRE2 syntax with the same meaning:
// - every literal is written as a byte escape: libstdc++ reads "\cX" as X, "\v"
//   as the vertical tab and any other escaped letter as the letter itself, where
//   PCRE2 has control characters, classes and anchors;
// - ".", "\d", "\s", "\w" and bracket expressions become explicit byte classes
//   ("." excludes only "\n" and "\r"; "[]" matches nothing, "[^]" anything);
// - "^" and "$" become \A and \z: no multi-line mode, and "$" never matches
//   before a final newline;
// - stacked quantifiers ("a*+", "a{2}?*") repeat the quantified atom where PCRE2
//   would read a possessive or an error, so they are grouped first;
// - back-references become \g{N}, never octal escapes;
// - inside a lookahead libstdc++ starts a fresh match at the lookahead's
//   position, so "^" is true there and "\b" sees no word character before it.
//   Each lookahead records its position in an extra empty group; a "^", "\b" or
//   "\B" inside it asks a callout whether the match still stands there. (Even
//   right after the lookahead's opening this is not known in advance: a repeated
//   group comes back to the same "^" at later positions.) Back-references are
//   renumbered around the extra groups.
// Refused rather than reproduced: a back-reference to a group captured inside a
// lookahead. The two engines keep such a capture differently. libstdc++ keeps it
// after the match backtracks out of the lookahead, so a back-reference in a later
// alternative still sees it ("(?=(a))b|a\1" matches "aa" there, not in PCRE2);
// and inside a repeat, PCRE2 keeps the capture of an earlier iteration where
// libstdc++ reads the latest one ("(?:(?=(.))..)*.\1" matches "abba" in PCRE2
// only, which would allow an address std::regex refuses). No allow-list needs
// such a pattern, so every back-reference into a lookahead fails closed.
class Translator {
 public:
  explicit Translator(const std::string& pattern) : p_(pattern) {}

  // Whether the rewritten pattern uses callouts.
  bool has_callouts() const { return has_callouts_; }

  // False when the pattern holds something the rewriting does not cover;
  // detail() then says what.
  bool Run(std::string& out) {
    Disjunction();
    if (ok_ && i_ != p_.size()) Fail("unexpected \")\" at offset " + std::to_string(i_));
    out = std::move(out_);
    return ok_;
  }

  const std::string& detail() const { return detail_; }

 private:
  void Fail(std::string detail) {
    if (ok_) detail_ = std::move(detail);
    ok_ = false;
  }

  bool AtEnd() const { return i_ >= p_.size(); }
  char Peek(size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }

  // Recurses once per nesting level: CheckPatternLimits has bounded the depth,
  // and the translator keeps its own count so that it never relies on that.
  void Disjunction() {
    if (++depth_ > kMaxNestingDepth + 1) {  // the pattern itself is the outermost level
      Fail("groups nested more than " + std::to_string(kMaxNestingDepth) + " deep");
      --depth_;
      return;
    }
    Alternative();
    while (ok_ && !AtEnd() && Peek() == '|') {
      ++i_;
      out_ += '|';
      Alternative();
    }
    --depth_;
  }

  void Alternative() {
    while (ok_ && !AtEnd() && Peek() != '|' && Peek() != ')') Term();
  }

  void Term() {
    const char c = Peek();
    if (c == '^') {
      ++i_;
      if (markers_.empty()) {
        out_ += "\\A";
      } else {
        AppendCallout('a');
      }
      return;
    }
    if (c == '$') {
      ++i_;
      out_ += "\\z";
      return;
    }
    if (c == '\\' && (Peek(1) == 'b' || Peek(1) == 'B')) {
      const bool negative = Peek(1) == 'B';
      i_ += 2;
      std::string at_start = negative ? "(?!" : "(?=";
      AppendClass(at_start, WordBytes());
      at_start += ')';
      const char* elsewhere = negative ? "\\B" : "\\b";
      if (markers_.empty()) {
        out_ += elsewhere;
      } else {
        out_ += "(?:";
        AppendCallout('a');
        out_ += at_start + '|';
        AppendCallout('n');
        out_ += elsewhere;
        out_ += ')';
      }
      return;
    }
    if (c == '(' && Peek(1) == '?' && (Peek(2) == '=' || Peek(2) == '!')) {
      // The position group comes before the alternatives, so that every one of
      // them sees it set.
      out_ += Peek(2) == '=' ? "(?=()(?:" : "(?!()(?:";
      i_ += 3;
      markers_.push_back(++groups_);
      Disjunction();
      markers_.pop_back();
      out_ += ')';
      Close();
      return;
    }

    const size_t atom_start = out_.size();
    Atom();
    for (int count = 0; ok_ && Quantifier(atom_start, count); ++count) {
    }
  }

  void Close() {
    if (AtEnd() || Peek() != ')') {
      Fail("an unclosed group");
      return;
    }
    ++i_;
    out_ += ')';
  }

  void Atom() {
    const char c = p_[i_++];
    switch (c) {
      case '.': {
        static const ByteSet any = BytesOf(".");
        AppendClass(out_, any);
        return;
      }
      case '(':
        if (Peek() == '?' && Peek(1) == ':') {
          i_ += 2;
          out_ += "(?:";
        } else {
          out_ += '(';
          group_numbers_.push_back(++groups_);
          in_lookahead_.push_back(!markers_.empty());
        }
        Disjunction();
        Close();
        return;
      case '[':
        Bracket(i_ - 1);
        return;
      case '\\':
        Escape();
        return;
      case '*':
      case '+':
      case '?':
      case '{':
      case ')':
      case '|':
      case '^':
      case '$':
        Fail("a repeat or anchor out of place");
        return;
      default:
        AppendByte(out_, static_cast<unsigned char>(c));
        return;
    }
  }

  void Escape() {
    if (AtEnd()) {
      Fail("a \\ at the end");
      return;
    }
    const char e = p_[i_++];
    switch (e) {
      case '0':
        AppendByte(out_, 0x00);
        return;
      case 'f':
        AppendByte(out_, 0x0c);
        return;
      case 'n':
        AppendByte(out_, 0x0a);
        return;
      case 'r':
        AppendByte(out_, 0x0d);
        return;
      case 't':
        AppendByte(out_, 0x09);
        return;
      case 'v':
        AppendByte(out_, 0x0b);
        return;
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W': {
        static const std::unordered_map<char, ByteSet> classes = {
            {'d', BytesOf("\\d")}, {'D', BytesOf("\\D")}, {'s', BytesOf("\\s")},
            {'S', BytesOf("\\S")}, {'w', BytesOf("\\w")}, {'W', BytesOf("\\W")}};
        AppendClass(out_, classes.at(e));
        return;
      }
      case 'c':
        if (AtEnd()) {
          Fail("an unfinished \\c escape");
          return;
        }
        AppendByte(out_, static_cast<unsigned char>(p_[i_++]));
        return;
      case 'x':
      case 'u': {
        const size_t digits = e == 'x' ? 2 : 4;
        unsigned value = 0;
        for (size_t k = 0; k < digits; ++k) {
          const int digit = HexValue(Peek());
          if (AtEnd() || digit < 0) {
            Fail("an unfinished hexadecimal escape");
            return;
          }
          value = value * 16 + static_cast<unsigned>(digit);
          ++i_;
        }
        // libstdc++ stores the value in one char: only the low byte remains.
        AppendByte(out_, value & 0xff);
        return;
      }
      default:
        break;
    }
    if (IsDigit(e)) {
      unsigned long number = static_cast<unsigned long>(e - '0');
      while (!AtEnd() && IsDigit(Peek())) {
        number = number * 10 + static_cast<unsigned long>(p_[i_++] - '0');
        if (number > group_numbers_.size()) break;
      }
      if (number == 0 || number > group_numbers_.size()) {
        Fail("a back-reference to a group that does not exist yet");
        return;
      }
      if (in_lookahead_[number - 1]) {
        Fail("a back-reference to a group captured inside a lookahead");
        return;
      }
      out_ += "\\g{" + std::to_string(group_numbers_[number - 1]) + "}";
      return;
    }
    AppendByte(out_, static_cast<unsigned char>(e));
  }

  // Finds the end of a bracket expression by libstdc++'s scanning rules and
  // lets std::regex say which bytes it matches.
  void Bracket(size_t start) {
    const size_t end = FindBracketEnd(p_, start);
    if (end == std::string::npos) {
      Fail("an unclosed bracket expression");
      return;
    }
    i_ = end;
    try {
      AppendClass(out_, BytesOf(p_.substr(start, i_ - start)));
    } catch (const std::regex_error&) {
      Fail("a bracket expression the standard library refuses");
    }
  }

  bool ReadCount(unsigned long& value) {
    if (AtEnd() || !IsDigit(Peek())) return false;
    value = 0;
    while (!AtEnd() && IsDigit(Peek())) {
      value = value * 10 + static_cast<unsigned long>(p_[i_++] - '0');
      if (value > kMaxRepeat) return false;
    }
    return true;
  }

  bool Quantifier(size_t atom_start, int count) {
    if (AtEnd()) return false;
    std::string quantifier;
    const char c = Peek();
    if (c == '*' || c == '+' || c == '?') {
      quantifier = c;
      ++i_;
    } else if (c == '{') {
      ++i_;
      unsigned long low = 0;
      unsigned long high = 0;
      if (!ReadCount(low)) {
        Fail("a repeat count above " + std::to_string(kMaxRepeat) +
             ", the matching engine's limit");
        return false;
      }
      quantifier = "{" + std::to_string(low);
      if (Peek() == ',') {
        ++i_;
        quantifier += ',';
        if (IsDigit(Peek())) {
          if (!ReadCount(high)) {
            Fail("a repeat count above " + std::to_string(kMaxRepeat) +
                 ", the matching engine's limit");
            return false;
          }
          quantifier += std::to_string(high);
        }
      }
      if (Peek() != '}') {
        Fail("an unclosed repeat count");
        return false;
      }
      ++i_;
      quantifier += '}';
    } else {
      return false;
    }
    if (!AtEnd() && Peek() == '?') {
      quantifier += '?';
      ++i_;
    }
    if (count > 0) {
      out_.insert(atom_start, "(?:");
      out_ += ')';
    }
    out_ += quantifier;
    return true;
  }

  // A callout that lets the match go on only where the innermost lookahead
  // started ('a') or only elsewhere ('n').
  void AppendCallout(char kind) {
    has_callouts_ = true;
    out_ += "(?C\"";
    out_ += kind;
    out_ += std::to_string(markers_.back());
    out_ += "\")";
  }

  const std::string& p_;
  size_t i_ = 0;
  int groups_ = 0;                  // PCRE2 groups so far, extra ones included
  std::vector<int> group_numbers_;  // PCRE2 number of each group of the pattern
  std::vector<bool> in_lookahead_;  // whether each group of the pattern is inside one
  std::vector<int> markers_;        // the position group of each open lookahead
  bool has_callouts_ = false;
  std::string out_;
  bool ok_ = true;
  std::string detail_;
  int depth_ = 0;
};

}  // namespace

Translation TranslateRegexp(const std::string& pattern) {
  Translation result;
  Translator translator(pattern);
  result.ok = translator.Run(result.pcre2);
  result.has_callouts = translator.has_callouts();
  result.detail = translator.detail();
  return result;
}

// The callouts of lookaheads: "a<group>" holds only at the position recorded
// by that group, "n<group>" only elsewhere. Non-zero makes the engine backtrack.
int OnLookaheadCallout(pcre2_callout_block* block, void*) {
  if (block->callout_string == nullptr || block->callout_string_length < 2) return 1;
  const auto* text = reinterpret_cast<const char*>(block->callout_string);
  const unsigned long group = std::stoul(std::string(text + 1, block->callout_string_length - 1));
  if (group >= block->capture_top) return 1;
  const bool at_start = block->offset_vector[2 * group] == block->current_position;
  return (text[0] == 'a') == at_start ? 0 : 1;
}

}  // namespace opl
