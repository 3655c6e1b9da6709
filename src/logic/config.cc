#include "logic/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "util/log.h"
#include "util/sha256.h"
#include "util/text.h"

namespace opl {
namespace {

using Json = nlohmann::json;

// What one reading saw besides the values: the keys the reader looked up in each
// object (so that every other key is one it ignores), the place of the value a
// conversion failed on, and the numbers it clamped. The Read overloads below
// reach it through a pointer that ReadConfigBytes sets for the duration of one
// reading on its own thread; with no reading under way nothing is recorded.
struct Trace {
  std::map<const Json*, std::set<std::string>> visited;
  bool failed = false;
  const Json* failed_node = nullptr;
  std::optional<std::string> failed_token;  // the key or index below failed_node
  std::vector<std::pair<const Json*, std::string>> clamped;
  std::vector<std::pair<const Json*, std::string>> cut;  // texts cut to their bound
};
thread_local Trace* g_trace = nullptr;

class TraceScope {
 public:
  explicit TraceScope(Trace& trace) : outer_(g_trace) { g_trace = &trace; }
  ~TraceScope() { g_trace = outer_; }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  Trace* outer_;  // a reading inside a reading (the known keys) gives it back
};

void NoteVisit(const Json& object, const char* key) {
  if (g_trace != nullptr && object.is_object()) g_trace->visited[&object].insert(key);
}

// The innermost failure is noted first and is the one that counts.
void NoteFailure(const Json& node, std::optional<std::string> token) {
  if (g_trace == nullptr || g_trace->failed) return;
  g_trace->failed = true;
  g_trace->failed_node = &node;
  g_trace->failed_token = std::move(token);
}

void NoteClamped(const Json& value, int32_t field) {
  if (g_trace == nullptr) return;
  g_trace->clamped.emplace_back(&value, StringFormat("clamped to %d", field));
}

// The number of characters of a UTF-8 text (its bytes that start one).
size_t Utf8Characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `count` characters of a UTF-8 text.
std::string Utf8Head(const std::string& text, size_t count) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, end);
}

// Typed reads. The library's own conversions raise the exceptions whose texts
// become the error detail; numbers accept booleans as 1 and 0.
void Read(const Json& value, bool& field) { field = value.get<bool>(); }
void Read(const Json& value, float& field) { field = value.get<float>(); }
void Read(const Json& value, double& field) { field = value.get<double>(); }
void Read(const Json& value, std::string& field) { field = value.get<std::string>(); }

// Containers are read element by element, so that a failure names the element;
// a value that is not a container at all is left to the library, which words the
// error exactly as for any other type.
void Read(const Json& value, std::vector<std::string>& field) {
  if (!value.is_array()) (void)value.get<std::vector<std::string>>();
  std::vector<std::string> items(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    try {
      Read(value[i], items[i]);
    } catch (...) {
      NoteFailure(value, std::to_string(i));
      throw;
    }
  }
  field = std::move(items);
}

// Read like a list of strings, into one block: the text is reserved ahead, so
// that tens of thousands of entries cost two allocations.
void Read(const Json& value, StringList& field) {
  if (!value.is_array()) (void)value.get<std::vector<std::string>>();
  size_t characters = 0;
  for (const Json& item : value) {
    if (item.is_string()) characters += item.get_ref<const std::string&>().size();
  }
  StringList items;
  items.reserve(value.size(), characters);
  for (size_t i = 0; i < value.size(); ++i) {
    try {
      if (value[i].is_string()) {
        items.push_back(value[i].get_ref<const std::string&>());
      } else {
        std::string item;
        Read(value[i], item);  // throws the library's words for the wrong type
        items.push_back(item);
      }
    } catch (...) {
      NoteFailure(value, std::to_string(i));
      throw;
    }
  }
  field = std::move(items);
}

template <typename T>
void ReadMap(const Json& value, std::map<std::string, T>& field) {
  if (!value.is_object()) (void)value.get<std::map<std::string, std::string>>();
  std::map<std::string, T> items;
  for (const auto& [key, item] : value.items()) {
    try {
      Read(item, items[key]);
    } catch (...) {
      NoteFailure(value, key);
      throw;
    }
  }
  field = std::move(items);
}

void Read(const Json& value, std::map<std::string, std::string>& field) { ReadMap(value, field); }
void Read(const Json& value, std::map<std::string, std::vector<std::string>>& field) {
  ReadMap(value, field);
}

void Read(const Json& value, int32_t& field) {
  // Decimals are truncated toward zero. A value beyond the type's range is
  // clamped, rather than wrapped round or converted with undefined behaviour.
  bool clamped = false;
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (number > static_cast<double>(INT32_MAX)) {
      field = INT32_MAX;
      clamped = true;
    } else if (number < static_cast<double>(INT32_MIN)) {
      field = INT32_MIN;
      clamped = true;
    } else {
      field = static_cast<int32_t>(number);
    }
  } else if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    field = static_cast<int32_t>(std::min<uint64_t>(number, INT32_MAX));
    clamped = number > INT32_MAX;
  } else if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    field = static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
    clamped = number != field;
  } else {
    field = value.get<int32_t>();  // booleans as 1 and 0; other types fail
  }
  if (clamped) NoteClamped(value, field);
}

void Read(const Json& value, ProgramDisplay& field) {
  const std::string text = value.get<std::string>();
  if (text == "untrusted") {
    field = ProgramDisplay::kUntrusted;
  } else if (text == "trusted") {
    field = ProgramDisplay::kTrusted;
  } else {
    throw std::invalid_argument(R"(must be "untrusted" or "trusted", but is ")" + text + '"');
  }
}

void Read(const Json& value, WindowConfig& window);
void Read(const Json& value, std::map<std::string, WindowConfig>& field);
void Read(const Json& value, ToolbarProgram& program);
void Read(const Json& value, std::vector<ToolbarProgram>& field);
void Read(const Json& value, ProxyConfig& proxy);
void Read(const Json& value, DisplayChoice& display);

// A value of the right JSON type that still cannot be used; its text names the
// key, since the library's own texts do not.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Absent and null both leave the default in place.
template <typename T>
void ReadOptional(const Json& object, const char* key, T& field) {
  NoteVisit(object, key);
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  try {
    Read(*it, field);
  } catch (...) {
    NoteFailure(object, key);
    throw;
  }
}

template <typename T>
void ReadRequired(const Json& object, const char* key, T& field) {
  NoteVisit(object, key);
  try {
    Read(object.at(key), field);
  } catch (...) {
    // A missing key is named below its object; a value that is no object at all
    // is named itself.
    NoteFailure(object, object.is_object() ? std::optional<std::string>(key) : std::nullopt);
    throw;
  }
}

// A text that the toolkit or the engine takes as it is (a window's title, the
// user agent): one of megabytes would end the start in the X server's refusal,
// so it is cut to its first kMaxConfigTextCharacters characters.
void ReadOptionalText(const Json& object, const char* key, std::string& field) {
  ReadOptional(object, key, field);
  if (Utf8Characters(field) <= kMaxConfigTextCharacters) return;
  field = Utf8Head(field, kMaxConfigTextCharacters);
  if (g_trace != nullptr) {
    g_trace->cut.emplace_back(
        &object.at(key), StringFormat("longer than %zu characters, cut", kMaxConfigTextCharacters));
  }
}

void Read(const Json& value, WindowConfig& window) {
  ReadRequired(value, "left", window.left);
  ReadRequired(value, "top", window.top);
  ReadRequired(value, "width", window.width);
  ReadRequired(value, "height", window.height);
  ReadOptionalText(value, "title", window.title);
  ReadOptional(value, "noResize", window.noResize);
  ReadOptional(value, "noTitleBar", window.noTitleBar);
  ReadOptional(value, "noClose", window.noClose);
  ReadOptional(value, "loadedUrls", window.loadedUrls);
  ReadOptional(value, "loadedUrlRegexps", window.loadedUrlRegexps);
  ReadOptional(value, "loadedTimeout", window.loadedTimeout);
}

void Read(const Json& value, std::map<std::string, WindowConfig>& field) {
  if (!value.is_object()) {
    // Let the library word the type error exactly as for the other maps.
    (void)value.get<std::map<std::string, std::string>>();
  }
  std::map<std::string, WindowConfig> windows;
  for (const auto& [key, descriptor] : value.items()) {
    try {
      Read(descriptor, windows[key]);
    } catch (...) {
      NoteFailure(value, key);
      throw;
    }
  }
  field = std::move(windows);
}

void Read(const Json& value, ProxyConfig& proxy) {
  constexpr char kProxyForms[] = R"(proxy must be "system", "none" or an object with a "url")";
  if (value.is_string()) {
    const std::string mode = value.get<std::string>();
    if (mode == "system") {
      proxy.mode = ProxyConfig::Mode::kSystem;
    } else if (mode == "none") {
      proxy.mode = ProxyConfig::Mode::kNone;
    } else {
      throw ValueError(kProxyForms);
    }
    return;
  }
  if (!value.is_object()) throw ValueError(kProxyForms);
  proxy.mode = ProxyConfig::Mode::kCustom;
  ReadRequired(value, "url", proxy.url);
  ReadOptional(value, "ignoreHosts", proxy.ignoreHosts);
  if (const std::string problem = ProxyUrlProblem(proxy.url); !problem.empty()) {
    NoteFailure(value, "url");
    throw ValueError("proxy url \"" + Printable(proxy.url) + "\": " + problem);
  }
  for (size_t i = 0; i < proxy.ignoreHosts.size(); ++i) {
    if (!proxy.ignoreHosts[i].empty()) continue;
    NoteFailure(value["ignoreHosts"], std::to_string(i));
    throw ValueError("proxy ignoreHosts: an empty host");
  }
}

void Read(const Json& value, DisplayChoice& display) {
  constexpr char kDisplayForms[] =
      R"(display must be a display's index (0, 1, ...) or an output's name ("HDMI-1"))";
  if (value.is_number_integer() || value.is_number_unsigned()) {
    const int64_t index = value.get<int64_t>();
    if (index < 0 || index > 255) throw ValueError(kDisplayForms);
    display.index = static_cast<int>(index);
    return;
  }
  if (!value.is_string() || value.get<std::string>().empty()) throw ValueError(kDisplayForms);
  display.name = value.get<std::string>();
}

void Read(const Json& value, ToolbarProgram& program) {
  ReadRequired(value, "title", program.title);
  ReadOptional(value, "icon", program.icon);
  ReadRequired(value, "command", program.command);
  if (program.title.empty()) {
    NoteFailure(value, "title");
    throw ValueError("toolbarPrograms: a program without a title");
  }
  if (program.command.empty() || program.command[0].empty()) {
    NoteFailure(value, "command");
    throw ValueError("toolbarPrograms: \"" + Printable(program.title) + "\" names no program");
  }
}

void Read(const Json& value, std::vector<ToolbarProgram>& field) {
  if (!value.is_array()) (void)value.get<std::vector<std::string>>();
  std::vector<ToolbarProgram> programs(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    try {
      Read(value[i], programs[i]);
    } catch (...) {
      NoteFailure(value, std::to_string(i));
      throw;
    }
  }
  field = std::move(programs);
}

void Read(const Json& root, Config& config) {
  ReadOptional(root, "allowCapture", config.allowCapture);
  ReadOptional(root, "allowedUrlRegexps", config.allowedUrlRegexps);
  ReadOptional(root, "allowedUrls", config.allowedUrls);
  ReadOptional(root, "cefArgs", config.cefArgs);
  ReadOptional(root, "confinePrograms", config.confinePrograms);
  ReadOptional(root, "crashRecoveryMinutes", config.crashRecoveryMinutes);
  ReadOptional(root, "downloadCmdDir", config.downloadCmdDir);
  ReadOptional(root, "downloadCmds", config.downloadCmds);
  ReadOptional(root, "display", config.display);
  ReadOptional(root, "downloadDir", config.downloadDir);
  ReadOptional(root, "downloadRegexpCmds", config.downloadRegexpCmds);
  ReadOptional(root, "escapeLeavesFullscreen", config.escapeLeavesFullscreen);
  ReadOptional(root, "headless", config.headless);
  ReadOptional(root, "keepLocalStorage", config.keepLocalStorage);
  ReadOptional(root, "keepAppOnTop", config.keepAppOnTop);
  ReadOptional(root, "kioskMode", config.kioskMode);
  ReadOptional(root, "maxWindows", config.maxWindows);
  ReadOptional(root, "noDefaultCefArgs", config.noDefaultCefArgs);
  ReadOptional(root, "noToolbar", config.noToolbar);
  ReadOptional(root, "programDeniedExecutables", config.programDeniedExecutables);
  ReadOptional(root, "programDisplay", config.programDisplay);
  ReadOptional(root, "programExecRestriction", config.programExecRestriction);
  ReadOptional(root, "programHiddenPaths", config.programHiddenPaths);
  ReadOptional(root, "programNetwork", config.programNetwork);
  ReadOptional(root, "proxy", config.proxy);
  ReadOptional(root, "quitPasswordHash", config.quitPasswordHash);
  ReadOptional(root, "quitUrl", config.quitUrl);
  ReadOptional(root, "sendConfigKey", config.sendConfigKey);
  ReadOptional(root, "shareContent", config.shareContent);
  ReadOptional(root, "spellCheck", config.spellCheck);
  ReadOptional(root, "spellCheckLanguages", config.spellCheckLanguages);
  ReadRequired(root, "startUrls", config.startUrls);
  ReadOptional(root, "toolbarPrograms", config.toolbarPrograms);
  ReadOptional(root, "urlRegexpWindows", config.urlRegexpWindows);
  ReadOptional(root, "urlWindows", config.urlWindows);
  ReadOptionalText(root, "userAgent", config.userAgent);
  ReadOptionalText(root, "userAgentProduct", config.userAgentProduct);
  ReadOptional(root, "zoomFactor", config.zoomFactor);
  ReadOptional(root, "allowZoom", config.allowZoom);
  ReadOptional(root, "language", config.language);
  ReadOptional(root, "keyboardLayouts", config.keyboardLayouts);
  ReadOptional(root, "inputMethod", config.inputMethod);
}

// JSON pointer (RFC 6901) of every node of the document.
// Which nodes CollectPointers names: all of them (to point at the value a
// reading failed on), or all but the plain values inside arrays, which no note
// of a successful reading names and which an allow list has tens of thousands of.
enum class PointedAt { kEveryNode, kNotArrayScalars };

void CollectPointers(const Json& node, const std::string& pointer,
                     std::map<const Json*, std::string>& pointers,
                     PointedAt which = PointedAt::kEveryNode) {
  pointers.emplace(&node, pointer);
  if (node.is_object()) {
    for (const auto& [key, child] : node.items()) {
      CollectPointers(child, pointer + "/" + JsonPointerToken(key), pointers, which);
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) {
      if (which == PointedAt::kNotArrayScalars && node[i].is_primitive()) continue;
      CollectPointers(node[i], pointer + "/" + std::to_string(i), pointers, which);
    }
  }
}

// Case-insensitive edit distance (insertions, deletions, substitutions and
// swaps of neighbours) between two keys.
size_t KeyDistance(const std::string& a, const std::string& b) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string UnknownKeyText(const std::string& key, const std::set<std::string>& known) {
  // A third of the key's letters may differ (at least two): close enough for a
  // slip of the keyboard or of the letter case, far enough to stay quiet about
  // keys that were never meant to be ours.
  const size_t limit = std::max<size_t>(2, key.size() / 3);
  const std::string* best = nullptr;
  size_t best_distance = limit + 1;
  for (const std::string& candidate : known) {
    const size_t distance = KeyDistance(key, candidate);
    if (distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return "unknown key, ignored";
  return "unknown key, ignored; did you mean " + *best + "?";
}

// The keys of one object that are not among the known ones; an editor's pointer
// to the schema is expected at the top.
void AddUnknownKeys(const Json& object, const std::string& pointer,
                    const std::set<std::string>& known, bool top, std::vector<ConfigNote>& notes) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    if (known.count(key) != 0 || (top && key == "$schema")) continue;
    notes.push_back({pointer + "/" + JsonPointerToken(key), UnknownKeyText(key, known)});
  }
}

// A reading that stopped part-way saw only some keys; the unknown ones are then
// found against every key a complete reading looks up, at the top and in the
// window descriptors. A missing required key is most often a misspelt one, and
// this names it.
std::vector<ConfigNote> UnknownKeysOfPartialReading(const Json& root) {
  const KnownKeys known = GetKnownConfigKeys();
  std::vector<ConfigNote> notes;
  AddUnknownKeys(root, "", known.top_level, true, notes);
  if (!root.is_object()) return notes;
  for (const char* windows : {"urlRegexpWindows", "urlWindows"}) {
    const auto it = root.find(windows);
    if (it == root.end() || !it->is_object()) continue;
    for (const auto& [key, window] : it->items()) {
      AddUnknownKeys(window, std::string("/") + windows + "/" + JsonPointerToken(key), known.window,
                     false, notes);
    }
  }
  return notes;
}

void SortByPointer(std::vector<ConfigNote>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.pointer < b.pointer; });
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

std::string ProxyUrlProblem(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return "not an address of the form http://host:port";
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::set<std::string> kSchemes = {"http",   "https",   "socks",
                                                 "socks4", "socks4a", "socks5"};
  if (kSchemes.count(scheme) == 0) {
    return "the scheme must be http, https, socks, socks4, socks4a or socks5";
  }
  std::string authority = url.substr(colon + 3);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  if (authority.find_first_of("/?#@ ") != std::string::npos) {
    return "only a scheme, a host and a port may be given";
  }
  std::string host = authority;
  std::string port;
  const size_t bracket = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  if (port_colon != std::string::npos && (bracket == std::string::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    if (!IsDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
      return "the port must be a number from 1 to 65535";
    }
  }
  if (host.empty() || host == "[]") return "no host";
  if (host.front() == '[' && host.back() != ']') return "an IPv6 address needs its closing ]";
  return "";
}

std::string JsonPointerToken(const std::string& key) {
  std::string token;
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

std::string ConfigKeyOf(std::string_view file_bytes) { return Sha256Hex(file_bytes); }

Result<std::string> ReadConfigFile(const std::string& path) {
  const auto failed = [&path](int number) {
    return Error(Error::kFailedToOpenFile, path + ": " + std::strerror(number));
  };
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return failed(errno != 0 ? errno : ENOENT);
  // A folder opens like a file on Linux and only fails on the first read, which
  // the parser would report as empty input; name the real reason instead.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return failed(EISDIR);
  errno = 0;
  // In blocks rather than a character at a time: an allow list of tens of
  // thousands of entries is megabytes.
  std::string bytes;
  char block[64 * 1024];
  while (in.read(block, sizeof(block)) || in.gcount() > 0) {
    bytes.append(block, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return failed(errno != 0 ? errno : EIO);
  return bytes;
}

ConfigReading ReadConfigBytes(const std::string& bytes) {
  ConfigReading reading;
  Trace trace;
  Json root;
  Config config;
  TraceScope scope(trace);
  bool parsed = false;
  try {
    // operator>> reads the first complete value only and leaves the rest
    // unread; comments are refused and a leading byte-order mark skipped.
    std::istringstream in(bytes);
    in >> root;
    parsed = true;
    Read(root, config);
  } catch (const std::exception& e) {
    reading.config = Error(Error::kFailedToParseJson, e.what());
    if (trace.failed && trace.failed_node != &root) {
      std::map<const Json*, std::string> pointers;
      CollectPointers(root, "", pointers);
      reading.error_pointer = pointers[trace.failed_node];
    }
    if (trace.failed && trace.failed_token) {
      reading.error_pointer += "/" + JsonPointerToken(*trace.failed_token);
    }
    reading.config = WrapError(reading.config.error(), reading.error_pointer);
    if (parsed) {
      reading.unknown_keys = UnknownKeysOfPartialReading(root);
      SortByPointer(reading.unknown_keys);
    }
    return reading;
  }
  // The key names exactly the bytes that were parsed.
  config.configKey = ConfigKeyOf(bytes);
  reading.config = std::move(config);

  std::map<const Json*, std::string> pointers;
  CollectPointers(root, "", pointers, PointedAt::kNotArrayScalars);
  for (const auto& [value, text] : trace.clamped) {
    if (pointers.count(value) == 0) CollectPointers(root, "", pointers);  // a number in an array
  }
  for (const auto& [object, known] : trace.visited) {
    for (const auto& [key, value] : object->items()) {
      // An editor's pointer to the schema is expected at the top.
      if (known.count(key) != 0 || (object == &root && key == "$schema")) continue;
      reading.unknown_keys.push_back(
          {pointers[object] + "/" + JsonPointerToken(key), UnknownKeyText(key, known)});
    }
  }
  SortByPointer(reading.unknown_keys);
  for (const auto& [value, text] : trace.clamped)
    reading.clamped.push_back({pointers[value], text});
  for (const auto& [value, text] : trace.cut) reading.cut.push_back({pointers[value], text});
  return reading;
}

Result<Config> LoadConfig(const std::string& path) {
  Result<std::string> bytes = ReadConfigFile(path);
  if (!bytes.ok()) return bytes.error();
  ConfigReading reading = ReadConfigBytes(bytes.value());
  for (const ConfigNote& note : reading.unknown_keys) {
    LogWarning("%s: %s", Printable(note.pointer).c_str(), Printable(note.text).c_str());
  }
  for (const ConfigNote& note : reading.cut) {
    LogWarning("%s: %s", Printable(note.pointer).c_str(), note.text.c_str());
  }
  if (!reading.config.ok()) return WrapError(reading.config.error(), path);
  Config config = std::move(reading.config.value());
  char* real = realpath(path.c_str(), nullptr);
  config.configPath = real != nullptr ? real : path;
  std::free(real);
  return config;
}

KnownKeys GetKnownConfigKeys() {
  // The reader itself says which keys it looks up: read a document with one
  // window and keep the keys of both levels.
  const Json probe = Json::parse(
      R"({"startUrls": [], "urlWindows": {"u": {"left": 0, "top": 0, "width": 0, "height": 0}}})");
  Trace trace;
  Config config;
  TraceScope scope(trace);
  Read(probe, config);
  return KnownKeys{trace.visited[&probe], trace.visited[&probe["urlWindows"]["u"]]};
}

void CompleteEngineArgs(Config& config) {
  if (!config.noDefaultCefArgs) {
    config.cefArgs["disable-gpu-shader-disk-cache"] = "";
    config.cefArgs["enable-media-stream"] = "";
  }
  if (config.headless) config.cefArgs["headless"] = "";
}

void CompleteDownloadDirs(Config& config, const std::string& user_downloads_dir) {
  if (config.downloadDir.empty()) config.downloadDir = user_downloads_dir;
  if (config.downloadCmdDir.empty()) config.downloadCmdDir = config.downloadDir;
}

}  // namespace opl
