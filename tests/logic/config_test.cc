// The configuration file as an administrator writes it: what loads, with which
// values, and the exact error an administrator reads when it does not.
#include "logic/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "support/log_capture.h"
#include "support/temp_file.h"

namespace opl {
namespace {

// The temporary file exists until LoadConfig has returned and is gone when the caller examines the
// result. Success and failure both come back in the Result, so each test has to ask ok() before it
// uses the value.
Result<Config> Load(const std::string& content) {
  return LoadConfig(testing::TempFile("opl-config", content).path());
}

TEST(LoadConfig, OnlyStartUrlsKeepsEveryDefault) {
  const Result<Config> config = Load(R"({"startUrls": []})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_FALSE(config->allowCapture);
  EXPECT_TRUE(config->allowedUrlRegexps.empty());
  EXPECT_TRUE(config->allowedUrls.empty());
  EXPECT_TRUE(config->cefArgs.empty());
  EXPECT_EQ(config->downloadCmdDir, "");
  EXPECT_TRUE(config->downloadCmds.empty());
  EXPECT_EQ(config->downloadDir, "");
  EXPECT_TRUE(config->downloadRegexpCmds.empty());
  EXPECT_FALSE(config->headless);
  EXPECT_FALSE(config->keepAppOnTop);
  EXPECT_FALSE(config->kioskMode);
  EXPECT_EQ(config->maxWindows, 16);
  EXPECT_FALSE(config->noDefaultCefArgs);
  EXPECT_FALSE(config->noToolbar);
  EXPECT_EQ(config->quitPasswordHash, "");
  EXPECT_EQ(config->quitUrl, "");
  EXPECT_FALSE(config->sendConfigKey);
  EXPECT_FALSE(config->shareContent);
  EXPECT_TRUE(config->startUrls.empty());
  EXPECT_TRUE(config->urlRegexpWindows.empty());
  EXPECT_TRUE(config->urlWindows.empty());
  EXPECT_EQ(config->userAgent, "");
  EXPECT_EQ(config->userAgentProduct, "");
  EXPECT_EQ(config->zoomFactor, 1.0);
  EXPECT_FALSE(config->allowZoom);
  EXPECT_EQ(config->crashRecoveryMinutes, 30);
  EXPECT_TRUE(config->keepLocalStorage);
  EXPECT_FALSE(config->spellCheck);
  EXPECT_TRUE(config->spellCheckLanguages.empty());
  EXPECT_FALSE(config->escapeLeavesFullscreen);
  EXPECT_EQ(config->programDisplay, ProgramDisplay::kUntrusted);
  EXPECT_TRUE(config->programExecRestriction);
  EXPECT_EQ(config->programHiddenPaths,
            (std::vector<std::string>{"/usr/share/doc", "/usr/share/help", "/usr/share/info",
                                      "/usr/share/man"}));
  for (const char* denied : {"chromium", "/usr/lib/chromium/chromium", "firefox-esr", "xterm",
                             "gnome-terminal", "konsole"}) {
    EXPECT_NE(std::count(config->programDeniedExecutables.begin(),
                         config->programDeniedExecutables.end(), denied),
              0)
        << denied;
  }
}

TEST(LoadConfig, TheProgramsConfinementKeys) {
  const Result<Config> config = Load(R"({"startUrls": [], "programDisplay": "trusted",
    "programExecRestriction": false, "programHiddenPaths": [], "programDeniedExecutables": ["vlc"]})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_EQ(config->programDisplay, ProgramDisplay::kTrusted);
  EXPECT_FALSE(config->programExecRestriction);
  EXPECT_TRUE(config->programHiddenPaths.empty());
  EXPECT_EQ(config->programDeniedExecutables, std::vector<std::string>{"vlc"});
}

TEST(LoadConfig, EveryKeyIsRead) {
  const Result<Config> config = Load(R"({
    "allowCapture": true,
    "allowedUrlRegexps": ["https://exam\\.example/.*", "b"],
    "allowedUrls": ["https://exam.example/"],
    "cefArgs": {"lang": "de", "disable-gpu": ""},
    "downloadCmdDir": "/srv/cmd",
    "downloadCmds": {"sheet.xlsx": ["calc", "$FILE"]},
    "downloadDir": "/srv/dl",
    "downloadRegexpCmds": {".*\\.pdf": ["viewer", "--page=1", "$FILE"]},
    "headless": true,
    "keepAppOnTop": true,
    "kioskMode": true,
    "maxWindows": 3,
    "noDefaultCefArgs": true,
    "noToolbar": true,
    "quitPasswordHash": "abc",
    "quitUrl": "https://exam.example/quit",
    "sendConfigKey": true,
    "shareContent": true,
    "startUrls": ["https://exam.example/", "https://exam.example/two"],
    "urlRegexpWindows": {"https://exam\\.example/.*": {"left": 0, "top": 0, "width": 1, "height": 1}},
    "urlWindows": {"https://exam.example/": {
        "left": 0.1, "top": 0.25, "width": 0.5, "height": 0.75, "title": "Exam",
        "noResize": true, "noTitleBar": true, "noClose": true,
        "loadedUrls": ["https://exam.example/done"], "loadedUrlRegexps": [".*/ready"],
        "loadedTimeout": 3000}},
    "userAgent": "Agent/1",
    "userAgentProduct": "Product/2",
    "zoomFactor": 1.5,
    "allowZoom": true,
    "crashRecoveryMinutes": 5,
    "keepLocalStorage": false,
    "spellCheck": true,
    "spellCheckLanguages": ["de_DE", "en_GB"],
    "escapeLeavesFullscreen": true
  })");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_TRUE(config->allowCapture);
  EXPECT_EQ(config->allowedUrlRegexps,
            (std::vector<std::string>{"https://exam\\.example/.*", "b"}));
  EXPECT_EQ(config->allowedUrls, (std::vector<std::string>{"https://exam.example/"}));
  EXPECT_EQ(config->cefArgs,
            (std::map<std::string, std::string>{{"disable-gpu", ""}, {"lang", "de"}}));
  EXPECT_EQ(config->downloadCmdDir, "/srv/cmd");
  EXPECT_EQ(config->downloadCmds.at("sheet.xlsx"), (std::vector<std::string>{"calc", "$FILE"}));
  EXPECT_EQ(config->downloadDir, "/srv/dl");
  EXPECT_EQ(config->downloadRegexpCmds.at(".*\\.pdf"),
            (std::vector<std::string>{"viewer", "--page=1", "$FILE"}));
  EXPECT_TRUE(config->headless);
  EXPECT_TRUE(config->keepAppOnTop);
  EXPECT_TRUE(config->kioskMode);
  EXPECT_TRUE(config->noDefaultCefArgs);
  EXPECT_TRUE(config->noToolbar);
  EXPECT_EQ(config->quitPasswordHash, "abc");
  EXPECT_EQ(config->quitUrl, "https://exam.example/quit");
  EXPECT_TRUE(config->sendConfigKey);
  EXPECT_TRUE(config->shareContent);
  EXPECT_EQ(config->startUrls,
            (std::vector<std::string>{"https://exam.example/", "https://exam.example/two"}));
  ASSERT_EQ(config->urlRegexpWindows.size(), 1u);
  const WindowConfig& window = config->urlWindows.at("https://exam.example/");
  EXPECT_FLOAT_EQ(window.left, 0.1f);
  EXPECT_FLOAT_EQ(window.top, 0.25f);
  EXPECT_FLOAT_EQ(window.width, 0.5f);
  EXPECT_FLOAT_EQ(window.height, 0.75f);
  EXPECT_EQ(window.title, "Exam");
  EXPECT_TRUE(window.noResize);
  EXPECT_TRUE(window.noTitleBar);
  EXPECT_TRUE(window.noClose);
  EXPECT_EQ(window.loadedUrls, (std::vector<std::string>{"https://exam.example/done"}));
  EXPECT_EQ(window.loadedUrlRegexps, (std::vector<std::string>{".*/ready"}));
  EXPECT_EQ(window.loadedTimeout, 3000);
  EXPECT_EQ(config->userAgent, "Agent/1");
  EXPECT_EQ(config->userAgentProduct, "Product/2");
  EXPECT_EQ(config->zoomFactor, 1.5);
  EXPECT_TRUE(config->allowZoom);
  EXPECT_EQ(config->crashRecoveryMinutes, 5);
  EXPECT_FALSE(config->keepLocalStorage);
  EXPECT_TRUE(config->spellCheck);
  EXPECT_EQ(config->spellCheckLanguages, (std::vector<std::string>{"de_DE", "en_GB"}));
  EXPECT_TRUE(config->escapeLeavesFullscreen);
  EXPECT_EQ(config->maxWindows, 3);
}

TEST(LoadConfig, TextsForTheToolkitAreCutToTheirBoundWithAWarning) {
  testing::LogCapture log;
  // Characters, not bytes: a cut never splits one.
  const std::string title = std::string(kMaxConfigTextCharacters - 1, 'x') + "\u00e9\u00e9";
  const std::string agent(20'000'000, 'a');
  const Result<Config> config =
      Load(R"({"startUrls": [], "userAgent": ")" + agent + R"(", "userAgentProduct": "P/1",
               "urlWindows": {"u": {"left": 0, "top": 0, "width": 1, "height": 1,
                                    "title": ")" +
           title + R"("}}})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_EQ(config->urlWindows.at("u").title,
            std::string(kMaxConfigTextCharacters - 1, 'x') + "\u00e9");
  EXPECT_EQ(config->userAgent, std::string(kMaxConfigTextCharacters, 'a'));
  EXPECT_EQ(config->userAgentProduct, "P/1");
  EXPECT_EQ(log.Count("Warning: /urlWindows/u/title: longer than 1024 characters, cut\n"), 1u);
  EXPECT_EQ(log.Count("Warning: /userAgent: longer than 1024 characters, cut\n"), 1u);
  EXPECT_FALSE(log.Contains("userAgentProduct"));
}

TEST(LoadConfig, ProxyDisplayAndToolbarProgramsAreRead) {
  const Result<Config> defaults = Load(R"({"startUrls": []})");
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->proxy.mode, ProxyConfig::Mode::kSystem);
  EXPECT_TRUE(defaults->display.primary());
  EXPECT_TRUE(defaults->toolbarPrograms.empty());

  const Result<Config> config = Load(R"({"startUrls": [],
    "proxy": {"url": "socks5://[::1]:1080", "ignoreHosts": ["*.example.edu", "10.0.0.0/8"]},
    "display": "HDMI-1",
    "toolbarPrograms": [{"title": "Calculator", "icon": "/i/calc.png", "command": ["galculator"]},
                        {"title": "Notes", "command": ["notes", "--plain", "x"]}]})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_EQ(config->proxy.mode, ProxyConfig::Mode::kCustom);
  EXPECT_EQ(config->proxy.url, "socks5://[::1]:1080");
  EXPECT_EQ(config->proxy.ignoreHosts, (std::vector<std::string>{"*.example.edu", "10.0.0.0/8"}));
  EXPECT_EQ(config->display.name, "HDMI-1");
  EXPECT_EQ(config->display.index, -1);
  ASSERT_EQ(config->toolbarPrograms.size(), 2u);
  EXPECT_EQ(config->toolbarPrograms[0].title, "Calculator");
  EXPECT_EQ(config->toolbarPrograms[0].icon, "/i/calc.png");
  EXPECT_EQ(config->toolbarPrograms[1].icon, "");
  EXPECT_EQ(config->toolbarPrograms[1].command,
            (std::vector<std::string>{"notes", "--plain", "x"}));

  const Result<Config> none = Load(R"({"startUrls": [], "proxy": "none", "display": 1})");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->proxy.mode, ProxyConfig::Mode::kNone);
  EXPECT_EQ(none->display.index, 1);
  EXPECT_FALSE(none->display.primary());
}

TEST(ProxyUrlProblem, AcceptsSchemeHostAndPortOnly) {
  const struct {
    const char* url;
    const char* problem;
  } cases[] = {
      {"http://proxy.example.edu:3128", ""},
      {"HTTP://proxy.example.edu:3128/", ""},
      {"https://10.0.0.1", ""},
      {"socks4a://[2001:db8::1]:1080", ""},
      {"proxy.example.edu:3128", "not an address of the form http://host:port"},
      {"ftp://proxy.example.edu:21",
       "the scheme must be http, https, socks, socks4, socks4a or socks5"},
      {"http://proxy.example.edu:0", "the port must be a number from 1 to 65535"},
      {"http://proxy.example.edu:65536", "the port must be a number from 1 to 65535"},
      {"http://proxy.example.edu:31x8", "the port must be a number from 1 to 65535"},
      {"http://user:secret@proxy.example.edu:3128",
       "only a scheme, a host and a port may be given"},
      {"http://proxy.example.edu:3128/pac", "only a scheme, a host and a port may be given"},
      {"http://:3128", "no host"},
      {"http://[2001:db8::1:1080", "an IPv6 address needs its closing ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyUrlProblem(c.url), c.problem) << c.url;
}

// The order matters beyond looks: when several download patterns match a name, the first in this
// order decides which program is used. The order in the file has no influence.
TEST(LoadConfig, MapsAreOrderedByteWise) {
  const Result<Config> config = Load(R"({"startUrls": [], "downloadRegexpCmds": {
      "b": ["2"], "B": ["1"], "\u00e9": ["4"], "ba": ["3"]}})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  std::vector<std::string> keys;
  for (const auto& entry : config->downloadRegexpCmds) keys.push_back(entry.first);
  // The bytes compare as unsigned values: "B" is 0x42, "b" is 0x62, and the e with an accent
  // starts with 0xC3 once the parser has turned the escape into UTF-8. "b" comes before "ba"
  // because a prefix sorts first. A signed comparison would put 0xC3 in front.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "b", "ba", "\xC3\xA9"}));
}

// Holds for optional keys only, at the top level and inside a window. A null for a required key
// such as startUrls or height, or as an element of a list, is an error, which the table of
// failures below covers.
TEST(LoadConfig, NullMeansAbsent) {
  const Result<Config> config = Load(R"({"startUrls": ["a"], "downloadDir": null,
      "noToolbar": null, "allowedUrls": null, "cefArgs": null, "urlWindows": {"a": {
      "left": 0, "top": 0, "width": 1, "height": 1, "title": null, "loadedTimeout": null}}})");
  ASSERT_TRUE(config.ok()) << ToString(config.error());
  EXPECT_EQ(config->downloadDir, "");
  EXPECT_FALSE(config->noToolbar);
  EXPECT_TRUE(config->allowedUrls.empty());
  EXPECT_TRUE(config->cefArgs.empty());
  EXPECT_EQ(config->urlWindows.at("a").title, "");
  EXPECT_EQ(config->urlWindows.at("a").loadedTimeout, 0);
}

struct NumberCase {
  // The members left and loadedTimeout of one window, without braces; the loop adds the other
  // required members around them.
  const char* json;
  float left;
  int32_t timeout;
};

// Numbers are lenient: true counts as 1 and false as 0. A timeout loses its decimals towards zero,
// so 2500.9 gives 2500 and -2.7 gives -2, not -3. What does not fit into 32 bits stops at the
// nearest limit: 3000000000 and 1e12 both give 2147483647. Converting such a double directly would
// be undefined in C++, so the limit has to be applied before the conversion.
TEST(LoadConfig, NumbersAcceptDecimalsAndBooleans) {
  const NumberCase cases[] = {
      {R"("left": true, "loadedTimeout": 2500.9)", 1.0f, 2500},
      {R"("left": false, "loadedTimeout": true)", 0.0f, 1},
      {R"("left": 0.3333, "loadedTimeout": -2.7)", 0.3333f, -2},
      {R"("left": 2, "loadedTimeout": false)", 2.0f, 0},
      {R"("left": -0.5, "loadedTimeout": 1e12)", -0.5f, INT32_MAX},
      {R"("left": 1e-3, "loadedTimeout": -1e12)", 0.001f, INT32_MIN},
      {R"("left": 0, "loadedTimeout": 3000000000)", 0.0f, INT32_MAX},
      {R"("left": 0, "loadedTimeout": -3000000000)", 0.0f, INT32_MIN},
      {R"("left": 0, "loadedTimeout": 2147483647)", 0.0f, INT32_MAX},
  };
  for (const auto& c : cases) {
    // The first piece opens three objects, the file, urlWindows and the window w, and the "}}}" at
    // the end closes them.
    const Result<Config> config = Load(std::string(R"({"startUrls": [], "urlWindows": {"w": {)") +
                                       R"("top": 0, "width": 1, "height": 1, )" + c.json + "}}}");
    ASSERT_TRUE(config.ok()) << c.json << ": " << ToString(config.error());
    EXPECT_FLOAT_EQ(config->urlWindows.at("w").left, c.left) << c.json;
    EXPECT_EQ(config->urlWindows.at("w").loadedTimeout, c.timeout) << c.json;
  }
}

// Reading stops after the first complete value, so what follows is not even checked for syntax.
// Inside the object the grammar is strict, and a comment there is an error.
TEST(LoadConfig, TextAfterTheObjectIsIgnoredAndAByteOrderMarkAccepted) {
  // In the third text "StartUrls" differs from the real key only in case; it is ignored like
  // another unknown key, and its value 5 does not raise a type error. In the fourth the second
  // object is never used, so the result is "a" and not "b".
  const char* files[] = {
      R"({"startUrls": ["a"]} and then some words // even this)",
      "\xEF\xBB\xBF{\"startUrls\": [\"a\"]}",
      R"({"startUrls": ["a"], "someFutureKey": {"x": [1, 2]}, "StartUrls": 5})",
      "  \n\t{\"startUrls\": [\"a\"]}\n{\"startUrls\": [\"b\"]}",
  };
  for (const char* file : files) {
    const Result<Config> config = Load(file);
    ASSERT_TRUE(config.ok()) << file << ": " << ToString(config.error());
    EXPECT_EQ(config->startUrls, std::vector<std::string>{"a"}) << file;
  }
}

// The key is the SHA-256 of the bytes on disk, not of the parsed value: a
// byte-order mark, trailing text and white space all count.
TEST(LoadConfig, TheConfigurationKeyIsTheHashOfTheFilesBytes) {
  // The first two files differ by a single space before the closing brace and mean the same, yet
  // their keys differ. The third adds a byte-order mark and trailing words that the parser skips
  // but the hash includes.
  const struct {
    const char* file;
    const char* key;
  } cases[] = {
      {R"({"startUrls": []})", "8ed77838fc72971d766ca8c9589cee9dc6348fa552494660734f50a5c8260ca0"},
      {R"({"startUrls": [] })", "8636bed83d863061a9ca13f84af9b6f23013e959ee54f9d30b92eb16a8f357e4"},
      {"\xEF\xBB\xBF{\"startUrls\": []} trailing words\n",
       "93acf5521880eeb67966df3e7e1b7baf9650a2286e63c24e78a14c61e0273617"},
  };
  for (const auto& c : cases) {
    const Result<Config> config = Load(c.file);
    ASSERT_TRUE(config.ok()) << c.file << ": " << ToString(config.error());
    // The expected keys are written out and not computed with the program's own hash function, so
    // a mistake in that function would show here as well. They are in lowercase hexadecimal.
    EXPECT_EQ(config->configKey, c.key) << c.file;
  }
}

struct FailureCase {
  const char* json;
  // The whole detail, compared for equality. It has no "failed to load config: " in front, unlike
  // the detail that CheckConfig reports.
  const char* detail;
};

TEST(LoadConfig, FailuresNameTheJsonLibrarysReason) {
  const FailureCase cases[] = {
      // Syntax.
      {"",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"startUrls",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
       "while parsing value - invalid literal; last read: 's'"},
      {"{\"startUrls\": [] // no comments\n}",
       "[json.exception.parse_error.101] parse error at line 1, column 18: syntax error while "
       "parsing object - invalid literal; last read: '\"startUrls\": [] /'; expected '}'"},
      {"/* leading */ {\"startUrls\": []}",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: '/'"},
      {R"({"startUrls": [})",
       "[json.exception.parse_error.101] parse error at line 1, column 16: "
       "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
      // Wrong types.
      {R"({"startUrls": [], "noToolbar": 1})",
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {R"({"startUrls": [], "allowZoom": 1})",
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {R"({"startUrls": [], "zoomFactor": "1.5"})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"startUrls": [], "quitUrl": 7})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"startUrls": [], "programDisplay": "open"})",
       "must be \"untrusted\" or \"trusted\", but is \"open\""},
      {R"({"startUrls": [], "programDisplay": false})",
       "[json.exception.type_error.302] type must be string, but is boolean"},
      {R"({"startUrls": "a"})",
       "[json.exception.type_error.302] type must be array, but is string"},
      {R"({"startUrls": [1]})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"startUrls": [null]})",
       "[json.exception.type_error.302] type must be string, but is null"},
      {R"({"startUrls": [], "allowedUrls": ["https://a/", false]})",
       "[json.exception.type_error.302] type must be string, but is boolean"},
      {R"({"startUrls": [], "allowedUrlRegexps": "https://a/.*"})",
       "[json.exception.type_error.302] type must be array, but is string"},
      {R"({"startUrls": [], "cefArgs": {"lang": 5}})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"startUrls": [], "cefArgs": ["lang"]})",
       "[json.exception.type_error.302] type must be object, but is array"},
      {R"({"startUrls": [], "downloadCmds": {"a": "viewer"}})",
       "[json.exception.type_error.302] type must be array, but is string"},
      {R"({"startUrls": [], "urlWindows": []})",
       "[json.exception.type_error.302] type must be object, but is array"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": "0", "top": 0, "width": 1, "height": 1}}})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": 0, "top": 0, "width": 1, "height": null}}})",
       "[json.exception.type_error.302] type must be number, but is null"},
      {R"({"startUrls": [], "urlRegexpWindows": {"a": {"left": 0, "top": 0, "width": 1,
          "height": 1, "noClose": "yes"}}})",
       "[json.exception.type_error.302] type must be boolean, but is string"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": 0, "top": 0, "width": 1, "height": 1,
          "loadedTimeout": "3000"}}})",
       "[json.exception.type_error.302] type must be number, but is string"},
      // Required keys and objects.
      {R"({"starturls": []})", "[json.exception.out_of_range.403] key 'startUrls' not found"},
      {R"({"startUrls": null})", "[json.exception.type_error.302] type must be array, but is null"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": 0, "top": 0, "width": 1}}})",
       "[json.exception.out_of_range.403] key 'height' not found"},
      {R"({"startUrls": [], "urlWindows": {"a": {"top": 0, "width": 1, "height": 1}}})",
       "[json.exception.out_of_range.403] key 'left' not found"},
      {R"(["startUrls"])", "[json.exception.type_error.304] cannot use at() with array"},
      {"42", "[json.exception.type_error.304] cannot use at() with number"},
      {R"({"startUrls": [], "urlWindows": {"a": 0.5}})",
       "[json.exception.type_error.304] cannot use at() with number"},
  };
  for (const auto& c : cases) {
    const Result<Config> config = Load(c.json);
    ASSERT_FALSE(config.ok()) << c.json;
    EXPECT_EQ(config.code(), Error::kFailedToParseJson) << c.json;
    EXPECT_EQ(config.error().Root().detail, c.detail) << c.json;
  }
}

TEST(LoadConfig, AFailureNamesTheFileAndThePlaceOfTheValue) {
  const struct {
    const char* json;
    const char* place;  // between the path and the library's reason
  } cases[] = {
      {R"({"startUrls": 5})", "/startUrls: "},
      {R"({"startUrls": [], "urlWindows": {"a/b": {"left": 0, "top": "0", "width": 1,
          "height": 1}}})",
       "/urlWindows/a~1b/top: "},
      {R"({"startUrls": [] /* comment */})", ""},  // a syntax error has no place
  };
  for (const auto& c : cases) {
    const testing::TempFile file("opl-config", c.json);
    const Result<Config> config = LoadConfig(file.path());
    ASSERT_FALSE(config.ok()) << c.json;
    EXPECT_EQ(ToString(config.error()), "failed to parse JSON (" + file.path() + ": " + c.place +
                                            config.error().Root().detail + ")");
  }
  const testing::TempFile file("opl-config", R"({"startUrls": 5})");
  EXPECT_EQ(ToString(LoadConfig(file.path()).error()),
            "failed to parse JSON (" + file.path() +
                ": /startUrls: [json.exception.type_error.302] type must be array, but is number)");
}

TEST(LoadConfig, AFileThatCannotBeOpenedNamesItselfAndTheSystemsReason) {
  const Result<Config> missing = LoadConfig("/nonexistent/opl/config.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.code(), Error::kFailedToOpenFile);
  EXPECT_EQ(ToString(missing.error()),
            "failed to open file (/nonexistent/opl/config.json: No such file or directory)");

  const Result<Config> folder = LoadConfig("/tmp");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.code(), Error::kFailedToOpenFile);
  EXPECT_EQ(folder.error().detail, "/tmp: Is a directory");
}

// The default switches win over the file: enable-media-stream is "no" in the file and empty
// afterwards. Switches that are not among the defaults, such as lang, are kept.
TEST(CompleteConfig, AddsDefaultSwitchesAndFolders) {
  Result<Config> config = Load(R"({"startUrls": [], "cefArgs": {"enable-media-stream": "no",
      "lang": "de"}})");
  ASSERT_TRUE(config.ok());
  CompleteEngineArgs(*config);
  // The second argument is the fallback folder. With neither folder in the file, both end up
  // there.
  CompleteDownloadDirs(*config, "/home/candidate/Downloads");
  EXPECT_EQ(
      config->cefArgs,
      (std::map<std::string, std::string>{
          {"disable-gpu-shader-disk-cache", ""}, {"enable-media-stream", ""}, {"lang", "de"}}));
  EXPECT_EQ(config->downloadDir, "/home/candidate/Downloads");
  EXPECT_EQ(config->downloadCmdDir, "/home/candidate/Downloads");
}

// noDefaultCefArgs leaves the file's "no" for enable-media-stream in place and adds no cache
// switch. The headless switch is added all the same, because it follows from the file's own
// headless key and is not one of the defaults.
TEST(CompleteConfig, HonoursTheFilesChoices) {
  Result<Config> config = Load(R"({"startUrls": [], "noDefaultCefArgs": true, "headless": true,
      "cefArgs": {"enable-media-stream": "no"}, "downloadDir": "/srv/dl"})");
  ASSERT_TRUE(config.ok());
  CompleteEngineArgs(*config);
  CompleteDownloadDirs(*config, "/home/candidate/Downloads");
  EXPECT_EQ(config->cefArgs,
            (std::map<std::string, std::string>{{"enable-media-stream", "no"}, {"headless", ""}}));
  EXPECT_EQ(config->downloadDir, "/srv/dl");
  // A missing downloadCmdDir takes the value of downloadDir, here the one from the file, and not
  // the fallback folder that was passed in.
  EXPECT_EQ(config->downloadCmdDir, "/srv/dl");

  // With both folders given there is nothing to complete, and neither may be replaced by the
  // other.
  Result<Config> both = Load(R"({"startUrls": [], "downloadDir": "/a", "downloadCmdDir": "/b"})");
  ASSERT_TRUE(both.ok());
  CompleteDownloadDirs(*both, "/home/candidate/Downloads");
  EXPECT_EQ(both->downloadDir, "/a");
  EXPECT_EQ(both->downloadCmdDir, "/b");
}

}  // namespace
}  // namespace opl
