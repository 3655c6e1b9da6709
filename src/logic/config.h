// The configuration of one exam session, read once at start-up from a JSON file
// and immutable afterwards (read from several threads without locks).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/string_list.h"

namespace opl {

struct WindowConfig {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  std::string title;
  bool noResize = false;
  bool noTitleBar = false;
  bool noClose = false;
  std::vector<std::string> loadedUrls;
  std::vector<std::string> loadedUrlRegexps;
  int32_t loadedTimeout = 0;  // milliseconds; 0 disables the retry offer
};

// How the engine reaches the network.
struct ProxyConfig {
  enum class Mode {
    kSystem,  // the machine's settings: environment variables, then GSettings
    kNone,    // every request goes straight to its server
    kCustom,  // url, except for ignoreHosts
  };
  Mode mode = Mode::kSystem;
  std::string url;                       // "http://host:port" (also https, socks, socks4, socks5)
  std::vector<std::string> ignoreHosts;  // host names, "*.domain", addresses or networks
};

// Which display the exam windows go on: the primary one by default, or the one
// at an index of the desktop's list, or the one with an output's name
// ("HDMI-1"). Every other display is covered.
struct DisplayChoice {
  int index = -1;    // -1: not chosen by index
  std::string name;  // empty: not chosen by name
  bool primary() const { return index < 0 && name.empty(); }
};

// A permitted tool with a button of its own on the toolbar.
struct ToolbarProgram {
  std::string title;                 // the button's name
  std::string icon;                  // an image file; empty: the title as text
  std::vector<std::string> command;  // the program and its arguments
};
// The most characters a text of the configuration that the toolkit or the
// engine takes as it is may have (window titles, the user agent); a longer one
// is cut, with a warning.
inline constexpr size_t kMaxConfigTextCharacters = 1024;

// The zoom range of pages, for the configured factor and the candidate's keys.
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;

// How a confined program reaches the X display: with an authorization of its
// own that the X server's SECURITY extension marks untrusted, or with the
// display's own cookies and every right they give.
enum class ProgramDisplay { kUntrusted, kTrusted };

// Reference material a confined program does not see unless the configuration
// says otherwise.
inline const std::vector<std::string> kDefaultProgramHiddenPaths = {
    "/usr/share/doc", "/usr/share/help", "/usr/share/info", "/usr/share/man"};
// The web browsers and terminals of Debian that a confined program cannot start
// (besides the desktop's alternatives for them, which it never can).
inline const std::vector<std::string> kDefaultProgramDeniedExecutables = {
    "chromium",
    "/usr/lib/chromium/chromium",
    "firefox",
    "/usr/lib/firefox/firefox",
    "firefox-esr",
    "/usr/lib/firefox-esr/firefox-esr",
    "epiphany-browser",
    "konqueror",
    "falkon",
    "midori",
    "qutebrowser",
    "surf",
    "links",
    "links2",
    "elinks",
    "lynx",
    "w3m",
    "xterm",
    "uxterm",
    "lxterm",
    "gnome-terminal",
    "gnome-terminal.wrapper",
    "konsole",
    "xfce4-terminal",
    "lxterminal",
    "mate-terminal",
    "terminator",
    "tilix",
    "kitty",
    "alacritty",
    "urxvt",
    "rxvt-unicode",
    "sakura",
    "qterminal",
    "stterm",
    "terminology",
    "guake",
    "tilda",
    "kgx"};

struct Config {
  bool allowCapture = false;
  // In one block each: an allow list may have tens of thousands of entries.
  StringList allowedUrlRegexps;
  StringList allowedUrls;
  std::map<std::string, std::string> cefArgs;
  bool confinePrograms = true;  // programs for downloads run under bubblewrap
  // After an unclean end, the next start within this many minutes keeps the
  // pages' storage; 0 turns that off.
  int32_t crashRecoveryMinutes = 30;
  std::string downloadCmdDir;
  std::map<std::string, std::vector<std::string>> downloadCmds;
  DisplayChoice display;
  std::string downloadDir;
  std::map<std::string, std::vector<std::string>> downloadRegexpCmds;
  // Escape leaves a page's full screen (otherwise every key goes to the page).
  bool escapeLeavesFullscreen = false;
  bool headless = false;
  // The pages' local storage survives a clean end (everything else goes).
  bool keepLocalStorage = true;
  bool keepAppOnTop = false;
  bool kioskMode = false;
  // Browser windows open at once, start windows included; a pop-up beyond it
  // is refused. Below 1 counts as 1.
  int32_t maxWindows = 16;
  bool noDefaultCefArgs = false;
  bool noToolbar = false;
  std::vector<std::string> programDeniedExecutables = kDefaultProgramDeniedExecutables;
  ProgramDisplay programDisplay = ProgramDisplay::kUntrusted;
  bool programExecRestriction = true;  // a confined program runs only the system's programs
  std::vector<std::string> programHiddenPaths = kDefaultProgramHiddenPaths;
  bool programNetwork = false;  // a confined program keeps the network
  ProxyConfig proxy;
  std::string quitPasswordHash;
  std::string quitUrl;
  bool sendConfigKey = false;
  bool shareContent = false;
  bool spellCheck = false;  // the engine underlines misspelt words
  // Dictionaries for spellCheck ("en_US", ...); empty: the session's language.
  std::vector<std::string> spellCheckLanguages;
  std::vector<std::string> startUrls;
  std::vector<ToolbarProgram> toolbarPrograms;
  std::map<std::string, WindowConfig> urlRegexpWindows;
  std::map<std::string, WindowConfig> urlWindows;
  std::string userAgent;
  std::string userAgentProduct;
  double zoomFactor = 1.0;  // the pages' zoom; used within kMinZoom..kMaxZoom
  bool allowZoom = false;   // the candidate may zoom with Ctrl+plus, Ctrl+minus, Ctrl+0
  std::string language;     // a locale name for the candidate's texts; "" = the session's
  std::vector<std::string> keyboardLayouts;  // XKB layouts ("us", "de(nodeadkeys)"); empty = keep
  std::string inputMethod;                   // "", "ibus" or "fcitx"

  // Not a key of the file: ConfigKeyOf the file's bytes exactly as LoadConfig
  // read them, filled by LoadConfig.
  std::string configKey;
  // Not a key of the file either: the file LoadConfig read, as an absolute path
  // ("" when the configuration came from bytes).
  std::string configPath;
};

// The configuration key: the SHA-256 of the configuration file's bytes exactly
// as they were read (BOM, comments-free JSON and trailing text included).
std::string ConfigKeyOf(std::string_view file_bytes);

// Reads and checks the file; all or nothing. kFailedToOpenFile or
// kFailedToParseJson, with the path and, for a value of the wrong kind, its
// JSON pointer in front of the reason: "/etc/x.json: /startUrls: type must
// be array, but is number". Keys the reader does not know stay ignored and
// are logged as warnings.
Result<Config> LoadConfig(const std::string& path);

// The steps of LoadConfig, for the administrator's check of a file.

// The file's bytes exactly as read; kFailedToOpenFile ("path: reason").
Result<std::string> ReadConfigFile(const std::string& path);

// A remark about one place of the document: its JSON pointer and what is amiss.
struct ConfigNote {
  std::string pointer;
  std::string text;
};

struct ConfigReading {
  Result<Config> config;      // as LoadConfig returns it, without the path
  std::string error_pointer;  // where a conversion failed; empty for syntax errors
  // Ignored keys, with the known key most likely meant; also when the reading
  // failed (a missing required key is often a misspelt one).
  std::vector<ConfigNote> unknown_keys;
  std::vector<ConfigNote> clamped;  // numbers clamped into their field's range
  std::vector<ConfigNote> cut;      // texts cut to kMaxConfigTextCharacters
};

// Parses and converts as LoadConfig does, without logging.
ConfigReading ReadConfigBytes(const std::string& bytes);

// The keys the reader looks up at the top of the file and in a window descriptor.
struct KnownKeys {
  std::set<std::string> top_level;
  std::set<std::string> window;
};
KnownKeys GetKnownConfigKeys();

// Why a proxy address cannot be used; empty when it can.
std::string ProxyUrlProblem(const std::string& url);

// A key escaped as one token of a JSON pointer ("~" as "~0", "/" as "~1").
std::string JsonPointerToken(const std::string& key);

// Start-up completion of the engine switches (default switches, "headless").
void CompleteEngineArgs(Config& config);

// Start-up completion of the download folders; the platform's Downloads folder
// comes in from the shell.
void CompleteDownloadDirs(Config& config, const std::string& user_downloads_dir);

}  // namespace opl
