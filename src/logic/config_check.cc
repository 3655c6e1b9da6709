/*
 * Judges an exam configuration against this machine and reports what will not work or what allows
 * more than it seems to. CheckConfig reads and parses the file, merges the reader's remarks with
 * those of FindConfigProblems, and finally asks Processor whether start windows can be found.
 * FindConfigProblems hands one shared list of warnings to a row of small checks, and each appends
 * its remarks under the JSON pointer of the value concerned. The checks leave the configuration
 * unchanged, but many look at files, PATH, environment variables and the account list, so the
 * answer holds for the machine and the account that run them.
 */
#include "logic/config_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "logic/keyboard_layouts.h"
#include "logic/match.h"
#include "logic/processor.h"
#include "logic/quit_password.h"
#include "logic/regexp.h"
#include "logic/zoom.h"
#include "util/bubblewrap.h"
#include "util/i18n.h"
#include "util/landlock.h"
#include "util/text.h"

namespace opl {
namespace {

// A host no exam belongs to, for probing patterns.
constexpr char kForeignHost[] = "evil.example";

// An address split into the pieces ProbePattern recombines into addresses of other hosts. User
// information is not kept, and the port is held without its colon.
struct Address {
  std::string scheme;  // "https"
  std::string host;    // "exam.example.edu", "[::1]"
  std::string port;    // "" or "8443"
  std::string rest;    // path, query and fragment; "" when the text ends after the host

  std::string Origin() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }
};

// scheme://[userinfo@]host[:port][rest]; nullopt for anything else.
std::optional<Address> ParseAddress(const std::string& text) {
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Address address;
  address.scheme = text.substr(0, colon);
  const size_t start = colon + 3;
  // find_first_of gives npos when nothing follows the host; min turns that into the end of the
  // text, so rest becomes "".
  const size_t end = std::min(text.find_first_of("/?#", start), text.size());
  std::string authority = text.substr(start, end - start);
  address.rest = text.substr(end);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t bracket = authority.rfind(']');
  const size_t port = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: in "[::1]" the last colon stands before
  // "]" and there is no port, while "[::1]:8443" splits into "[::1]" and "8443".
  if (port != std::string::npos && (bracket == std::string::npos || port > bracket)) {
    address.port = authority.substr(port + 1);
    authority.erase(port);
  }
  address.host = authority;
  if (address.host.empty() || address.host.back() == '.' || address.host.back() == '-')
    return std::nullopt;
  return address;
}

// The text every match of the pattern starts with, as far as it is plain
// characters: "https://exam\.example\.edu/.*" gives "https://exam.example.edu/".
std::string LiteralPrefix(const std::string& pattern) {
  std::string prefix;
  // A leading "^" is only an anchor and adds no character to the prefix; anywhere else it ends the
  // prefix.
  size_t i = pattern.size() > 0 && pattern[0] == '^' ? 1 : 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // A backslash before a letter or digit is a class, an assertion or a back reference, as in
      // "\d" or "\b", and so no plain character. Before punctuation it stands for that character,
      // and ++i steps over both.
      if (i + 1 >= pattern.size() || std::isalnum(static_cast<unsigned char>(pattern[i + 1])))
        break;
      prefix += pattern[++i];
      continue;
    }
    // strchr also finds the terminating zero of its list, so a NUL character in the pattern ends
    // the prefix as well.
    if (std::strchr(".[](){}*+?|^$", c) != nullptr) {
      // A repeat that allows zero makes the character before it optional.
      if ((c == '*' || c == '?' || c == '{') && !prefix.empty()) prefix.pop_back();
      break;
    }
    prefix += c;
  }
  return prefix;
}

// The JSON pointer of a list element: "/startUrls" and 2 give "/startUrls/2". The parent must
// already be escaped.
std::string ElementPointer(const std::string& parent, size_t index) {
  return parent + "/" + std::to_string(index);
}

// The JSON pointer of a map entry. Keys here are often addresses or patterns full of slashes, and
// without the escaping each slash would read as a further level: "a/b" under "/urlWindows" gives
// "/urlWindows/a~1b".
std::string KeyPointer(const std::string& parent, const std::string& key) {
  return parent + "/" + JsonPointerToken(key);
}

// Addresses the configuration names outright.
std::vector<std::string> NamedAddresses(const Config& config) {
  // Copies into strings of their own, since allowedUrls keeps its entries in one block. Duplicates
  // stay; they cost a repeated probe, not a repeated warning.
  std::vector<std::string> addresses = config.startUrls;
  addresses.insert(addresses.end(), config.allowedUrls.begin(), config.allowedUrls.end());
  for (const auto& entry : config.urlWindows) addresses.push_back(entry.first);
  return addresses;
}

// A pattern that does not pin scheme and host also matches addresses of other
// hosts made from the ones it is meant for. The probes: the host followed by a
// foreign label, the host as user information in front of a foreign host, another
// port, and a foreign host with the address in its path.
void ProbePattern(const std::string& pointer, const std::string& pattern, const Config& config,
                  std::vector<ConfigNote>& warnings) {
  const std::shared_ptr<const Regexp> regexp = Regexp::Get(pattern);
  // An error code of 0 or more means the pattern did not compile. There is nothing to probe then,
  // so this is its only warning.
  if (regexp->error_code() >= 0) {
    warnings.push_back(
        {pointer, StringFormat("not a valid regular expression (code %d); it never matches",
                               regexp->error_code())});
    return;
  }
  std::vector<Address> samples;
  // Samples come from two sources: the pattern's own fixed beginning, and the configured addresses
  // it matches. The second still gives samples when the pattern starts with a group or a wildcard
  // and has no usable prefix.
  if (const auto address = ParseAddress(LiteralPrefix(pattern))) samples.push_back(*address);
  for (const std::string& named : NamedAddresses(config)) {
    if (!regexp->Match(named)) continue;
    if (const auto address = ParseAddress(named)) samples.push_back(*address);
  }

  using Probe = std::string (*)(const Address&);
  // Each probe builds one kind of foreign address from a sample. A missing rest becomes "/", so
  // that the probe looks like an address with a path. The lambdas capture nothing, which lets them
  // convert to the plain function pointer Probe.
  const Probe probes[] = {
      [](const Address& a) {
        return a.scheme + "://" + a.host + "." + kForeignHost +
               (a.port.empty() ? "" : ":" + a.port) + (a.rest.empty() ? "/" : a.rest);
      },
      [](const Address& a) {
        // With a port in the sample, "exam.example.edu:8443" in front of the "@" reads as user
        // name and password; the request would go to the foreign host.
        return a.Origin() + "@" + kForeignHost + (a.rest.empty() ? "/" : a.rest);
      },
      [](const Address& a) {
        // The port has to differ from the sample's own, or the probe would be the permitted
        // address itself: a sample on 8443 is probed with 8444, any other with 8443.
        return a.scheme + "://" + a.host + ":" + (a.port == "8443" ? "8444" : "8443") +
               (a.rest.empty() ? "/" : a.rest);
      },
      [](const Address& a) {
        return a.scheme + "://" + kForeignHost + "/" + a.host + (a.rest.empty() ? "/" : a.rest);
      },
  };
  for (const Probe probe : probes) {
    for (const Address& sample : samples) {
      const std::string probe_address = probe(sample);
      if (regexp->Match(probe_address)) {
        warnings.push_back(
            {pointer, "does not pin scheme and host: also matches " + probe_address});
        // One example per kind of probe is enough, so a pattern gets at most four of these
        // warnings, however many samples there are.
        break;
      }
    }
  }
}

// Could a request that a page of an allowed address makes ever match this
// loaded pattern? The pattern's fixed beginning must agree with an allowed
// address or with the fixed beginning of an allowed pattern.
bool LoadedPatternCanMatchAllowed(const std::string& pattern, const Config& config) {
  const std::shared_ptr<const Regexp> regexp = Regexp::Get(pattern);
  // A direct match settles the question. Only after it come the comparisons of fixed beginnings,
  // which can show disagreement but never prove a match.
  for (const std::string_view url : config.allowedUrls) {
    if (regexp->Match(url)) return true;
  }
  const std::string prefix = LiteralPrefix(pattern);
  const auto agrees = [&prefix](std::string_view other) {
    const size_t n = std::min(prefix.size(), other.size());
    return prefix.compare(0, n, other, 0, n) == 0;
  };
  for (const std::string_view url : config.allowedUrls) {
    if (agrees(url)) return true;
  }
  for (const std::string_view allowed : config.allowedUrlRegexps) {
    if (Regexp::Get(allowed)->error_code() >= 0) continue;  // never matches
    if (agrees(LiteralPrefix(std::string(allowed)))) return true;
  }
  return false;
}

// Checks the addresses and patterns that mark a window's page as loaded against what the allow
// lists let through. The pointer names the window descriptor and is extended to the single list
// element.
void CheckLoaded(const std::string& pointer, const WindowConfig& window, const Config& config,
                 std::vector<ConfigNote>& warnings) {
  for (size_t i = 0; i < window.loadedUrls.size(); ++i) {
    // A plain address can be put through the same allow-list match as a real one; for the patterns
    // below, the comparison of beginnings has to do.
    if (!MatchUrl(config.allowedUrls, config.allowedUrlRegexps, window.loadedUrls[i])) {
      warnings.push_back(
          {ElementPointer(pointer + "/loadedUrls", i),
           "no allowed address matches it; only a resource request can mark the page loaded"});
    }
  }
  for (size_t i = 0; i < window.loadedUrlRegexps.size(); ++i) {
    const std::string& pattern = window.loadedUrlRegexps[i];
    const std::string item = ElementPointer(pointer + "/loadedUrlRegexps", i);
    // A broken pattern is reported for that alone, and the question whether it can match an
    // allowed address is not asked.
    const int code = Regexp::Get(pattern)->error_code();
    if (code >= 0) {
      warnings.push_back(
          {item, StringFormat("not a valid regular expression (code %d); it never matches", code)});
    } else if (!LoadedPatternCanMatchAllowed(pattern, config)) {
      warnings.push_back(
          {item,
           "no allowed address can match it; only a resource request can mark the page loaded"});
    }
  }
}

// The nearest folder above path that exists, or "" when none is one.
std::string ExistingAncestor(std::string path) {
  while (!path.empty()) {
    // Cuts the last component before the first look, so path itself is not tested: "/home/a/b" is
    // tried as "/home/a", then "/home", then "/". A relative path runs out of slashes and gives
    // "".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    // The first thing that exists decides. If it is a file, no folder can be made below it, so the
    // search does not go on upwards.
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? path : "";
    if (path == "/") return "";
  }
  return "";
}

// Tells a folder that will be made at start (a note) from one that cannot be used (a warning).
// access answers for the account running the check, which need not be the exam account.
void CheckFolder(const std::string& pointer, const std::string& folder,
                 std::vector<ConfigNote>& warnings, std::vector<ConfigNote>& notes) {
  if (folder.empty()) return;  // the user's Downloads folder, found at start-up
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    // A home on a tmpfs has none of its folders before the first login; the
    // browser makes a missing one at start, where the folder above lets it.
    const std::string ancestor = folder[0] == '/' ? ExistingAncestor(folder) : std::string();
    // Making an entry in a folder takes both write and search permission on it.
    if (!ancestor.empty() && access(ancestor.c_str(), W_OK | X_OK) == 0) {
      notes.push_back({pointer, "folder " + folder + " does not exist yet; it is made at start"});
    } else {
      warnings.push_back(
          {pointer, "folder " + folder + " does not exist" +
                        (ancestor.empty() ? std::string() : " and cannot be made in " + ancestor)});
    }
  } else if (!S_ISDIR(info.st_mode)) {
    warnings.push_back({pointer, folder + " is not a folder"});
  } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
    warnings.push_back({pointer, "folder " + folder + " is not writable"});
  }
}

// The folder with every link resolved; as written when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
  // Given a null buffer, realpath allocates the result itself, so it is copied and freed here. A
  // folder that does not exist yet cannot be resolved and is compared as it is written.
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return folder;
  std::string result = real;
  std::free(real);
  return result;
}

// Is the home folder inside (or the same as) the folder?
bool Holds(const std::string& folder, const std::string& home) {
  if (folder == home) return true;
  // The added slash keeps the comparison to whole components: "/home/ann" holds "/home/ann/x" but
  // not "/home/anna". The root already ends in its slash.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return home.compare(0, prefix.size(), prefix) == 0;
}

// The home folders of the people who could sit an exam here: this account's,
// and every ordinary account's (the check is often run by an administrator,
// not by the exam account).
std::vector<std::pair<std::string, std::string>> HomeFolders() {
  std::vector<std::pair<std::string, std::string>> homes;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    // This entry goes first, so CheckNotHome speaks of "this account" even when the same home
    // turns up again in the account list. The text is also compared there and must stay the same
    // in both places.
    homes.emplace_back("this account", RealFolder(home));
  }
  setpwent();
  while (const passwd* entry = getpwent()) {
    // Ordinary accounts on Debian start at 1000, and 65534 is nobody; system accounts are passed
    // over.
    if (entry->pw_uid < 1000 || entry->pw_uid >= 65534 || entry->pw_dir == nullptr) continue;
    homes.emplace_back(entry->pw_name, RealFolder(entry->pw_dir));
  }
  endpwent();
  return homes;
}

// A program for a download may write into its folder: a folder that is a home
// folder, or holds one, lets it plant files that run at the next login.
void CheckNotHome(const std::string& pointer, const std::string& folder,
                  std::vector<ConfigNote>& warnings) {
  if (folder.empty()) return;
  // Both sides are compared with their links resolved, so a link that leads to a home folder is
  // noticed too. The warning still shows the folder as the configuration has it.
  const std::string real = RealFolder(folder);
  for (const auto& [owner, home] : HomeFolders()) {
    if (home == "/" || !Holds(real, home)) continue;
    const std::string whose = owner == "this account" ? "of this account" : "of " + owner;
    std::string text = "folder " + folder;
    text += real == home ? " is the home folder " : " holds the home folder ";
    text += whose;
    text += "; use a folder of its own for downloads";
    warnings.push_back({pointer, std::move(text)});
    // One home is enough for a warning; "/home" would otherwise bring one for every account on the
    // machine.
    return;
  }
}

// The test for a regular file matters because folders usually carry the execute permission too,
// where it means search.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program is started as execvp would: a name with a slash as it stands, a
// bare name searched on PATH.
void CheckProgram(const std::string& pointer, const std::string& program,
                  std::vector<ConfigNote>& warnings) {
  if (program.empty()) {
    warnings.push_back({pointer, "the program is empty"});
    return;
  }
  if (program.find('/') != std::string::npos) {
    struct stat info {};
    if (stat(program.c_str(), &info) != 0) {
      warnings.push_back({pointer, "program " + program + " not found"});
    } else if (!IsExecutableFile(program)) {
      warnings.push_back({pointer, "program " + program + " is not executable"});
    }
    return;
  }
  const char* path_variable = std::getenv("PATH");
  const std::string path =
      path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets an empty last element count: "/usr/bin:" is tried as "/usr/bin" and then, with
  // start equal to the size, as ".". An empty element of PATH means the current folder.
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    std::string candidate = folder;
    candidate.append("/").append(program);
    if (IsExecutableFile(candidate)) return;
    start = end + 1;
  }
  warnings.push_back({pointer, "program " + program + " not found on PATH"});
}

// Checks the first word of each command. The pointer ends in "/0" because that word is what the
// warning is about: the key "a/b" of downloadCmds gives "/downloadCmds/a~1b/0".
void CheckPrograms(const std::string& pointer,
                   const std::map<std::string, std::vector<std::string>>& commands,
                   std::vector<ConfigNote>& warnings) {
  for (const auto& [name, command] : commands) {
    if (command.empty()) continue;  // deliberately no program
    CheckProgram(ElementPointer(KeyPointer(pointer, name), 0), command[0], warnings);
  }
}

// Warns about a hash that is weak or that no password can match. An empty hash and a crypt string
// pass without a remark.
void CheckQuitPasswordHash(const std::string& hash, std::vector<ConfigNote>& warnings) {
  if (IsSha256Hash(hash)) {
    warnings.push_back({"/quitPasswordHash",
                        "an unsalted SHA-256: a short password is found from it in moments; "
                        "make a salted hash with orvanta-pallock --hash-password"});
    return;
  }
  if (hash.empty() || IsCryptHash(hash)) return;
  std::string lower = hash;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text =
      "neither 64 lowercase hexadecimal digits nor a crypt string; no password matches it";
  // The lowered copy serves only this hint; the hash itself is judged as written, so one in
  // capitals still counts as matching nothing.
  if (IsSha256Hash(lower)) text += " (write it in lower case)";
  warnings.push_back({"/quitPasswordHash", text});
}

// Pages are zoomed within the range the candidate's keys keep to as well.
void CheckZoomFactor(double factor, std::vector<ConfigNote>& warnings) {
  // Written as a test for being inside the range, so that a NaN, for which both comparisons are
  // false, is reported as well. A factor of 5 reads "5 is outside 0.5 to 3".
  if (factor >= kMinZoom && factor <= kMaxZoom) return;
  warnings.push_back({"/zoomFactor", StringFormat("%g is outside %g to %g; pages are zoomed to %g",
                                                  factor, kMinZoom, kMaxZoom, ClampZoom(factor))});
}

// Engine switches that hand the candidate the engine's developer tools or let
// pages read local files. The second group are the Chromium names an older
// configuration may carry: ignored by this engine, still a sign of a mistake.
struct RiskySwitch {
  const char* name;
  bool boolean;  // a setting that a value of "false" or "0" turns off
  const char* text;
};
constexpr RiskySwitch kRiskySwitches[] = {
    {"enable-developer-extras", true, "opens the engine's developer tools to the candidate"},
    {"allow-file-access-from-file-urls", true, "lets pages read local files"},
    {"allow-universal-access-from-file-urls", true, "lets pages read local files"},
    {"remote-debugging-port", false, "would open the developer tools to other programs"},
    {"remote-debugging-pipe", false, "would open the developer tools to other programs"},
    {"auto-open-devtools-for-tabs", false, "would open the developer tools"},
    {"allow-file-access-from-files", false, "would let pages read local files"},
    {"allow-file-access", false, "would let pages read local files"},
    {"disable-web-security", false, "would let pages read local files and other sites' data"},
};

// Compares each configured switch with the table. A boolean one is harmless with "false" or "0";
// for the others the value plays no part and their presence alone brings the warning.
void CheckEngineSwitches(const std::map<std::string, std::string>& switches,
                         std::vector<ConfigNote>& warnings) {
  for (const auto& [name, value] : switches) {
    for (const RiskySwitch& risky : kRiskySwitches) {
      if (name != risky.name) continue;
      if (risky.boolean && (value == "false" || value == "0")) continue;
      warnings.push_back({KeyPointer("/cefArgs", name), risky.text});
    }
  }
}

// 0 is the documented way to turn recovery off and passes silently; only a negative number is
// taken for a mistake.
void CheckCrashRecovery(int32_t minutes, std::vector<ConfigNote>& warnings) {
  if (minutes >= 0) return;
  warnings.push_back(
      {"/crashRecoveryMinutes",
       StringFormat("%d is negative; taken as 0: nothing is recovered after a crash", minutes)});
}

// The engine checks with enchant, which finds Debian's hunspell dictionaries
// here; a language without one is not checked at all.
void CheckSpelling(const Config& config, std::vector<ConfigNote>& warnings) {
  if (!config.spellCheck) return;
  for (size_t i = 0; i < config.spellCheckLanguages.size(); ++i) {
    const std::string& language = config.spellCheckLanguages[i];
    const std::string dictionary = "/usr/share/hunspell/" + language + ".dic";
    struct stat info {};
    // A name with a slash would lead out of the dictionary folder, so it counts as having no
    // dictionary, whatever file the path reaches. "en_US" is looked up as
    // "/usr/share/hunspell/en_US.dic".
    if (language.find('/') == std::string::npos && stat(dictionary.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      continue;
    }
    std::string text = "no dictionary " + dictionary;
    text += "; words are not checked in ";
    text += language;
    warnings.push_back({ElementPointer("/spellCheckLanguages", i), std::move(text)});
  }
}

// An entry with an empty command deliberately runs nothing, so a map made only of such entries
// counts as having no program.
bool HasProgram(const std::map<std::string, std::vector<std::string>>& commands) {
  return std::any_of(commands.begin(), commands.end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

// Reports what weakens the confinement of programs and what would keep them from starting.
void CheckConfinement(const Config& config, std::vector<ConfigNote>& warnings) {
  if (!config.confinePrograms) {
    warnings.push_back({"/confinePrograms",
                        "off: programs for downloads run with the whole account (its home "
                        "folder, the network, the session bus) and may outlive the session"});
    // The remaining keys only shape the confinement, so with it off there is nothing more to say
    // about them.
    return;
  }
  // Without any program to start, the state of bubblewrap and Landlock makes no difference, and
  // the machine is not asked about them.
  if (!HasProgram(config.downloadCmds) && !HasProgram(config.downloadRegexpCmds) &&
      config.toolbarPrograms.empty()) {
    return;
  }
  // The question depends on programNetwork, so the answer is for the kind of confinement this
  // configuration asks for. The checks below go on even after a problem, and several warnings can
  // come together.
  if (const std::optional<std::string> problem = FindBubblewrapProblem(config.programNetwork)) {
    warnings.push_back(
        {"/confinePrograms", "bubblewrap cannot run here (" + *problem +
                                 "); programs for downloads and of the toolbar will not start"});
  }
  if (config.programDisplay == ProgramDisplay::kTrusted) {
    warnings.push_back({"/programDisplay",
                        "\"trusted\": a program for a download can see, type into and end the "
                        "exam's windows and its window manager"});
  }
  if (!config.programExecRestriction) {
    warnings.push_back({"/programExecRestriction",
                        "off: a program for a download can run anything it can read, also what "
                        "it wrote itself"});
  } else if (const std::string problem = FindLandlockProblem(); !problem.empty()) {
    warnings.push_back(
        {"/programExecRestriction", problem + "; programs for downloads will not start"});
  }
}

// Each button's program, and its picture: one that cannot be read leaves the
// button with its title as text.
void CheckToolbarPrograms(const std::vector<ToolbarProgram>& programs,
                          std::vector<ConfigNote>& warnings) {
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string pointer = ElementPointer("/toolbarPrograms", i);
    // Reads the first word without a test, so every toolbar program must come here with a command
    // that is not empty.
    CheckProgram(ElementPointer(pointer + "/command", 0), programs[i].command[0], warnings);
    const std::string& icon = programs[i].icon;
    if (icon.empty()) continue;
    struct stat info {};
    if (stat(icon.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      warnings.push_back(
          {pointer + "/icon", "icon " + icon + " not found; the button shows the title"});
    } else if (access(icon.c_str(), R_OK) != 0) {
      warnings.push_back(
          {pointer + "/icon", "icon " + icon + " is not readable; the button shows the title"});
    }
  }
}

// Two things can go wrong, with different results: a text that is no locale name leaves the
// session's locale in charge, while a valid one without a catalog leaves the texts in English.
void CheckLanguage(const std::string& language, std::vector<ConfigNote>& warnings) {
  if (language.empty()) return;
  const std::string chosen = LanguageOfLocale(language);
  if (chosen.empty()) {
    warnings.push_back({"/language", "\"" + Printable(language) +
                                         "\" is not a locale name such as \"de_DE.UTF-8\" or "
                                         "\"fr\"; the texts follow the session's locale"});
    return;
  }
  if (!HasCatalogFor(chosen)) {
    warnings.push_back({"/language", "no catalog for " + chosen + " here; the texts stay English"});
  }
}

// Checks the layouts first and the input method after them; neither result affects the other.
void CheckKeyboard(const Config& config, std::vector<ConfigNote>& warnings) {
  const std::string problem = FindKeyboardLayoutsProblem(config.keyboardLayouts);
  // A problem with the list stops the check of single layouts, since the layouts are then not
  // changed at all.
  if (!problem.empty()) {
    warnings.push_back({"/keyboardLayouts", Printable(problem) + "; the layouts stay as they are"});
  } else {
    for (size_t i = 0; i < config.keyboardLayouts.size(); ++i) {
      const std::optional<KeyboardLayout> layout = ParseKeyboardLayout(config.keyboardLayouts[i]);
      // The optional is used without a test because FindKeyboardLayoutsProblem has just accepted
      // the list; the two must agree on what a valid entry is. Only the layout goes into the file
      // name, so a missing variant is not noticed here.
      const std::string file = std::string(kXkbSymbolsFolder) + "/" + layout->layout;
      struct stat info {};
      if (stat(file.c_str(), &info) != 0) {
        warnings.push_back({ElementPointer("/keyboardLayouts", i),
                            "no keyboard layout " + layout->layout + " on this machine (" + file +
                                " is missing)"});
      }
    }
    // setxkbmap is looked for only when there are layouts to set; an empty list keeps the present
    // ones.
    if (!config.keyboardLayouts.empty()) {
      CheckProgram("/keyboardLayouts", "setxkbmap", warnings);
    }
  }
  const std::optional<InputMethod> method = ParseInputMethod(config.inputMethod);
  // No value means the text was not recognised. A recognised value other than the two below needs
  // no program and passes silently.
  if (!method) {
    warnings.push_back({"/inputMethod", "\"" + Printable(config.inputMethod) +
                                            "\" is neither \"ibus\" nor \"fcitx\"; no input "
                                            "method starts"});
  } else if (*method == InputMethod::kIbus) {
    CheckProgram("/inputMethod", "ibus-daemon", warnings);
  } else if (*method == InputMethod::kFcitx) {
    CheckProgram("/inputMethod", "fcitx5", warnings);
  }
}

}  // namespace

// Runs the checks on a configuration that is already converted. Warnings come back in the order of
// the checks, not sorted; notes, which need no action, are appended to the caller's list.
std::vector<ConfigNote> FindConfigProblems(const Config& config, std::vector<ConfigNote>* notes) {
  std::vector<ConfigNote> warnings;
  std::vector<ConfigNote> ignored;
  // A caller that passes null gets no notes; they go into a local list, so the checks need no test
  // of their own.
  std::vector<ConfigNote>& kept_notes = notes != nullptr ? *notes : ignored;
  CheckQuitPasswordHash(config.quitPasswordHash, warnings);
  for (size_t i = 0; i < config.allowedUrlRegexps.size(); ++i) {
    // The list yields views into its one block, while ProbePattern takes a string, hence the copy.
    ProbePattern(ElementPointer("/allowedUrlRegexps", i), std::string(config.allowedUrlRegexps[i]),
                 config, warnings);
  }
  for (const auto& [pattern, window] : config.urlRegexpWindows) {
    ProbePattern(KeyPointer("/urlRegexpWindows", pattern), pattern, config, warnings);
  }
  for (const auto& [url, window] : config.urlWindows) {
    CheckLoaded(KeyPointer("/urlWindows", url), window, config, warnings);
  }
  for (const auto& [pattern, window] : config.urlRegexpWindows) {
    CheckLoaded(KeyPointer("/urlRegexpWindows", pattern), window, config, warnings);
  }
  CheckFolder("/downloadDir", config.downloadDir, warnings, kept_notes);
  CheckFolder("/downloadCmdDir", config.downloadCmdDir, warnings, kept_notes);
  CheckNotHome("/downloadDir", config.downloadDir, warnings);
  CheckNotHome("/downloadCmdDir", config.downloadCmdDir, warnings);
  CheckEngineSwitches(config.cefArgs, warnings);
  CheckConfinement(config, warnings);
  CheckPrograms("/downloadCmds", config.downloadCmds, warnings);
  CheckPrograms("/downloadRegexpCmds", config.downloadRegexpCmds, warnings);
  CheckToolbarPrograms(config.toolbarPrograms, warnings);
  CheckZoomFactor(config.zoomFactor, warnings);
  CheckCrashRecovery(config.crashRecoveryMinutes, warnings);
  CheckSpelling(config, warnings);
  CheckLanguage(config.language, warnings);
  CheckKeyboard(config, warnings);
  return warnings;
}

// The administrator's check of a file, following the steps of LoadConfig but gathering remarks
// instead of logging them. An unreadable file gives just the error, a file that fails to convert
// also its key and the unknown keys, and any other the full set of warnings.
ConfigCheck CheckConfig(const std::string& path) {
  ConfigCheck check;
  Result<std::string> bytes = ReadConfigFile(path);
  if (!bytes.ok()) {
    check.error = bytes.error();
    return check;
  }
  // Taken from the raw bytes before parsing, so the key is there even when the file turns out to
  // be invalid.
  check.config_key = ConfigKeyOf(bytes.value());
  ConfigReading reading = ReadConfigBytes(bytes.value());
  if (!reading.config.ok()) {
    check.error = WrapError(reading.config.error(), path);
    check.error_pointer = reading.error_pointer;
    check.error_reason = reading.config.error().Root().detail;
    // The unknown keys are kept on failure because a misspelt key is often the reason a required
    // one is missing.
    check.warnings = reading.unknown_keys;
    return check;
  }
  const Config& config = reading.config.value();
  check.warnings = reading.unknown_keys;
  check.warnings.insert(check.warnings.end(), reading.clamped.begin(), reading.clamped.end());
  check.warnings.insert(check.warnings.end(), reading.cut.begin(), reading.cut.end());
  const std::vector<ConfigNote> problems = FindConfigProblems(config, &check.notes);
  check.warnings.insert(check.warnings.end(), problems.begin(), problems.end());
  // Brings remarks about the same place together, and being stable keeps those with equal pointers
  // in the order they were found. The order is that of text, so "/startUrls/10" comes before
  // "/startUrls/2".
  std::stable_sort(check.warnings.begin(), check.warnings.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.pointer < b.pointer; });

  // Asked last, so that a configuration without usable start windows still shows its warnings
  // beside the error. The result holds pointers to window descriptors, which is why config must
  // outlive it.
  const Result<std::vector<const WindowConfig*>> windows = Processor::FindStartWindows(config);
  if (!windows.ok()) check.error = WrapError(windows.error(), "failed to create processor");
  return check;
}

}  // namespace opl
