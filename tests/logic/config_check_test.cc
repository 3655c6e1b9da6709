// The administrator's check: what start-up would stop with, where, and the
// findings that would not stop it.
#include "logic/config_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "util/sha256.h"

namespace opl {
namespace {

// Runs CheckConfig on small configuration texts and compares the whole outcome: error code, detail
// and pointer, the warnings with their order, and the key computed from the file's bytes. Texts go
// through Check, which puts them into a temporary file, and Lines flattens the warnings into one
// string, so a table row can state its full expectation. The tables cover texts that cannot be
// used, unreadable ones whose key names are still examined, and sound ones with findings. Two
// tests lean on the process environment: one swaps HOME for a folder of its own, the other needs
// OPL_SOURCE_DIR to find the schema.
class TempFile {
 public:
  // Creates the file under a unique name and has the content completely written when it returns,
  // so the path can be handed on at once.
  explicit TempFile(const std::string& content) {
    // Has to be a writable array, because mkstemp replaces the six X characters in place; path_ is
    // copied from it afterwards.
    char name[] = "/tmp/opl-check-XXXXXX";
    const int fd = mkstemp(name);
    // The descriptor is not needed, since the content is written by name below; closing it leaves
    // the file in place.
    close(fd);
    path_ = name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Binary
    // mode keeps the bytes exactly as given, which the comparisons with Sha256Hex depend on.
    std::ofstream(path_, std::ios::binary) << content;
  }
  // Ties the file's life to the object: the path is good only while the TempFile exists.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The temporary TempFile lives until the end of the full expression, so the file is there for the
// whole of CheckConfig and is gone once Check has returned. Results must therefore be judged from
// the returned value, not by reading the file again.
ConfigCheck Check(const std::string& content) { return CheckConfig(TempFile(content).path()); }

// Joins the notes in the order received, each as "pointer: text" and a newline. No warnings give
// "", so comparing with "" asserts that nothing was found, and a changed order fails a test just
// as a changed text does.
std::string Lines(const std::vector<ConfigNote>& warnings) {
  std::string text;
  for (const ConfigNote& note : warnings) text += note.pointer + ": " + note.text + "\n";
  return text;
}

// A sound exam: one start page in a window of its own, pinned patterns.
constexpr char kSound[] = R"({
  "$schema": "../docs/config.schema.json",
  "startUrls": ["https://exam.example.edu/start"],
  "allowedUrlRegexps": ["https://exam\\.example\\.edu/.*"],
  "urlWindows": {"https://exam.example.edu/start": {"left": 0, "top": 0, "width": 1, "height": 1,
                 "loadedUrls": ["https://exam.example.edu/ready"],
                 "loadedUrlRegexps": ["https://exam\\.example\\.edu/done.*"], "loadedTimeout": 30000}},
  "urlRegexpWindows": {"https://exam\\.example\\.edu/popup/.*": {"left": 0, "top": 0, "width": 1, "height": 1}},
  "quitPasswordHash": "$y$j9T$cWfgWZdU5ii0ZrR6lYujU0$eWy7Gn/whAHUbDSwvmrU2DolEGWXz0TnYSj6rUn37g2",
  "downloadDir": "/tmp",
  "downloadCmds": {"notes.txt": ["sh", "-c", "true"], "none.txt": []}
})";

// Also holds that "$schema" is no unknown key, that an empty command list such as the one for
// none.txt is no finding, and that the key is the SHA-256 of the text as written, so even a change
// of white space gives another key.
TEST(CheckConfig, ASoundFileHasNoFindingsAndItsKey) {
  const ConfigCheck check = Check(kSound);
  EXPECT_TRUE(check.error.ok()) << ToString(check.error);
  EXPECT_EQ(Lines(check.warnings), "");
  EXPECT_EQ(check.config_key, Sha256Hex(kSound));
}

TEST(CheckConfig, ErrorsAsAtStartUpWithThePointerOfTheValue) {
  struct Case {
    const char* content;
    Error::Code code;
    const char* detail;   // the start of the fatal line's detail after the path
    const char* pointer;  // "" when there is none
  };
  // Rows with kFailedToParseJson fail while the text is read. The two with
  // kInconsistentConfiguration have well-formed values that do not fit together, and these carry
  // no pointer. Texts that are no JSON, or whose top level is an array, have none either.
  const Case cases[] = {
      {R"({"startUrls": [], "headless": 1})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be boolean, but is number", "/headless"},
      {R"({"startUrls": [], "urlWindows": {"https://a/b": {"left": 0, "top": 0, "width": "1", "height": 1}}})",
       Error::kFailedToParseJson, "[json.exception.type_error.302] type must be number",
       "/urlWindows/https:~1~1a~1b/width"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": 0, "top": 0, "width": 1}}})",
       Error::kFailedToParseJson, "[json.exception.out_of_range.403] key 'height' not found",
       "/urlWindows/a/height"},
      {R"({"startUrls": [], "urlRegexpWindows": {"a": []}})", Error::kFailedToParseJson,
       "[json.exception.type_error.304] cannot use at() with array", "/urlRegexpWindows/a"},
      {R"({"startUrls": ["a", 2]})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be string, but is number", "/startUrls/1"},
      {R"({"startUrls": [], "allowedUrls": ["https://a/", "https://b/", 3]})",
       Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be string, but is number", "/allowedUrls/2"},
      {R"({"startUrls": [], "allowedUrlRegexps": [["a"]]})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be string, but is array", "/allowedUrlRegexps/0"},
      {R"({"startUrls": [], "allowedUrlRegexps": {"a": "b"}})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be array, but is object", "/allowedUrlRegexps"},
      {R"({"startUrls": [], "downloadCmds": {"x~y": ["a", null]}})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be string, but is null", "/downloadCmds/x~0y/1"},
      {R"({"startUrls": [], "cefArgs": []})", Error::kFailedToParseJson,
       "[json.exception.type_error.302] type must be object, but is array", "/cefArgs"},
      {R"({"allowedUrls": []})", Error::kFailedToParseJson,
       "[json.exception.out_of_range.403] key 'startUrls' not found", "/startUrls"},
      {R"([])", Error::kFailedToParseJson, "[json.exception.type_error.304]", ""},
      {R"({"startUrls": [], // no comments
          })",
       Error::kFailedToParseJson, "[json.exception.parse_error.101]", ""},
      {R"({"startUrls": ["https://a/"]})", Error::kInconsistentConfiguration,
       "failed to create processor: forbidden start URL https://a/", ""},
      {R"({"startUrls": ["https://a/"], "allowedUrls": ["https://a/"]})",
       Error::kInconsistentConfiguration,
       "failed to create processor: failed to find window for start URL https://a/", ""},
  };
  for (const Case& c : cases) {
    const ConfigCheck check = Check(c.content);
    EXPECT_EQ(check.error.code, c.code) << c.content;
    // Rebuilds how the detail places an error: the first row gives "/headless: " before the
    // exception's text, and a row without a pointer adds nothing, not even the colon.
    const std::string place = c.pointer[0] != '\0' ? std::string(c.pointer) + ": " : "";
    // The place is expected only for reading errors; the details of an inconsistent configuration
    // are matched as they stand in the table.
    const std::string detail =
        c.code == Error::kFailedToParseJson ? place + c.detail : std::string(c.detail);
    // A search rather than an equality, because the file's path comes before this part and the
    // table may give just the start of the message.
    EXPECT_NE(check.error.detail.find(detail), std::string::npos) << check.error.detail;
    if (c.code == Error::kFailedToParseJson) {
      // rfind with position 0 tests for a prefix. The rest of the file name is random, so no more
      // than its fixed start can be compared.
      EXPECT_EQ(check.error.detail.rfind("/tmp/opl-check-", 0), 0u) << check.error.detail;
      // error_reason is the same message without path and pointer, so it has to begin directly
      // with the exception's text.
      EXPECT_EQ(check.error_reason.rfind(c.detail, 0), 0u) << check.error_reason;
    }
    // Compared for both error codes, so a pointer that turns up where the row has "" fails as
    // well.
    EXPECT_EQ(check.error_pointer, c.pointer) << c.content;
    // The key is expected even for text that is not JSON, since it depends on the bytes and not on
    // their meaning.
    EXPECT_EQ(check.config_key, Sha256Hex(c.content));
  }

  // With no file there are no bytes to hash, so the key must be absent rather than the hash of
  // nothing. The path is fixed here, which allows the whole detail to be compared.
  const ConfigCheck missing = CheckConfig("/nonexistent/opl/exam.json");
  EXPECT_EQ(missing.error.code, Error::kFailedToOpenFile);
  EXPECT_EQ(missing.error.detail, "/nonexistent/opl/exam.json: No such file or directory");
  EXPECT_FALSE(missing.config_key.has_value());
}

// A misspelt required key is what makes it missing; the check names the typo
// even though reading stopped before it would have seen every key.
TEST(CheckConfig, AFileItCannotReadStillNamesItsUnknownKeys) {
  // The warnings field is the complete expected text, so a row also asserts that its correctly
  // spelt keys, such as quitUrl in the first one, are not reported.
  struct Case {
    const char* content;
    const char* warnings;
  };
  // A suggestion appears when a known key is close: starturls leads to startUrls, while zoom gets
  // none. The last two rows stay silent because one text cannot be parsed at all and the other has
  // an array at the top, whose inner objects are not searched for keys.
  const Case cases[] = {
      {R"({"starturls": ["https://a/"], "quitUrl": "https://a/q", "userAgent": ""})",
       "/starturls: unknown key, ignored; did you mean startUrls?\n"},
      {R"({"startUrls": [], "urlWindows": {"a": {"left": 0, "top": 0, "width": 1, "hieght": 1}}})",
       "/urlWindows/a/hieght: unknown key, ignored; did you mean height?\n"},
      {R"({"startUrls": [], "headless": 1, "zoom": 2, "$schema": "x"})",
       "/zoom: unknown key, ignored\n"},
      {R"({"starturls": [)", ""},
      {R"([{"starturls": []}])", ""},
  };
  for (const Case& c : cases) {
    const ConfigCheck check = Check(c.content);
    // Makes sure that each row really is a text that cannot be read; otherwise it would belong in
    // the table of findings below.
    EXPECT_EQ(check.error.code, Error::kFailedToParseJson) << c.content;
    EXPECT_EQ(Lines(check.warnings), c.warnings) << c.content;
  }
}

// Every row must load without an error, so what it adds may cause warnings but may not forbid the
// start address or take away its window.
TEST(CheckConfig, EachFindingWithItsPointer) {
  struct Case {
    const char* extra;     // keys added to a sound start
    const char* expected;  // the warnings, one a line
  };
  // One character over the limit of 1024, the smallest length that is cut. It is a named string
  // because Case holds plain pointers: the row's c_str() stays valid only as long as long_agent
  // does.
  const std::string long_agent = R"("userAgent": ")" + std::string(1025, 'a') + "\"";
  // Where a row has several findings they are expected sorted by key, not in the order of the
  // text: downloadCmdDir comes before downloadDir although it is written second. Rows expecting ""
  // mark the edges of a rule, for instance zoomFactor 3, which is still in range, or a missing
  // dictionary while spellCheck is off.
  const Case cases[] = {
      {R"("quitURL": "https://exam.example.edu/end")",
       "/quitURL: unknown key, ignored; did you mean quitUrl?\n"},
      {R"("alowedUrls": [], "examName": "Physics")",
       "/alowedUrls: unknown key, ignored; did you mean allowedUrls?\n/examName: unknown key, "
       "ignored\n"},
      {R"("urlRegexpWindows": {"https://exam\\.example\\.edu/p/.*": {"left": 0, "top": 0, "width": 1, "height": 1, "titel": ""}})",
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu~1p~1.*/titel: unknown key, ignored; did "
       "you mean title?\n"},
      {R"("allowedUrlRegexps": ["https://exam\\.example\\.edu.*"])",
       "/allowedUrlRegexps/0: does not pin scheme and host: also matches "
       "https://exam.example.edu.evil.example/\n"
       "/allowedUrlRegexps/0: does not pin scheme and host: also matches "
       "https://exam.example.edu@evil.example/\n"
       "/allowedUrlRegexps/0: does not pin scheme and host: also matches "
       "https://exam.example.edu:8443/\n"},
      {R"("allowedUrlRegexps": ["https://exam\\.example\\.edu(:\\d+)?/.*"])",
       "/allowedUrlRegexps/0: does not pin scheme and host: also matches "
       "https://exam.example.edu:8443/\n"},
      {R"("allowedUrlRegexps": [".*exam\\.example\\.edu/.*"])",
       "/allowedUrlRegexps/0: does not pin scheme and host: also matches "
       "https://evil.example/exam.example.edu/start\n"},
      {R"("allowedUrlRegexps": ["https://exam\\.example\\.edu/.*", "(unclosed"])",
       "/allowedUrlRegexps/1: not a valid regular expression (code 5); it never matches\n"},
      {R"("urlRegexpWindows": {"https://exam\\.example\\.edu.*": {"left": 0, "top": 0, "width": 1, "height": 1}})",
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu.*: does not pin scheme and host: also "
       "matches "
       "https://exam.example.edu.evil.example/\n"
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu.*: does not pin scheme and host: also "
       "matches "
       "https://exam.example.edu@evil.example/\n"
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu.*: does not pin scheme and host: also "
       "matches "
       "https://exam.example.edu:8443/\n"},
      {R"("quitPasswordHash": "4D382D8FD6DC81F9B5F9AE9857D7CAA2E01D6A2E5992C3F65CAD4ECEAAE11ACF")",
       "/quitPasswordHash: neither 64 lowercase hexadecimal digits nor a crypt string; no password "
       "matches it "
       "(write it in lower case)\n"},
      {R"("quitPasswordHash": "4d382d8fd6dc81f9b5f9ae9857d7caa2e01d6a2e5992c3f65cad4eceaae11acf")",
       "/quitPasswordHash: an unsalted SHA-256: a short password is found from it in moments; make "
       "a salted hash with orvanta-pallock --hash-password\n"},
      {R"("cefArgs": {"enable-developer-extras": "", "allow-file-access-from-file-urls": "false",
                      "allow-universal-access-from-file-urls": "true", "remote-debugging-port": "9222",
                      "disable-web-security": "", "disable-gpu": ""})",
       "/cefArgs/allow-universal-access-from-file-urls: lets pages read local files\n"
       "/cefArgs/disable-web-security: would let pages read local files and other sites' data\n"
       "/cefArgs/enable-developer-extras: opens the engine's developer tools to the candidate\n"
       "/cefArgs/remote-debugging-port: would open the developer tools to other programs\n"},
      {R"("confinePrograms": false, "programNetwork": true)",
       "/confinePrograms: off: programs for downloads run with the whole account (its home folder, "
       "the network, the session bus) and may outlive the session\n"},
      {R"("confinePrograms": true, "downloadCmds": {"a.pdf": ["sh"]})", ""},
      {R"("programDisplay": "trusted", "programExecRestriction": false,
          "downloadCmds": {"a.pdf": ["sh"]})",
       "/programDisplay: \"trusted\": a program for a download can see, type into and end the "
       "exam's windows and its window manager\n"
       "/programExecRestriction: off: a program for a download can run anything it can read, also "
       "what it wrote itself\n"},
      // Without a program to start there is nothing to warn about.
      {R"("programDisplay": "trusted", "programExecRestriction": false)", ""},
      {R"("quitPasswordHash": "exam-over")",
       "/quitPasswordHash: neither 64 lowercase hexadecimal digits nor a crypt string; no password "
       "matches it\n"},
      {R"("quitPasswordHash": "$y$j9T$cWfgWZdU5ii0ZrR6lYujU0$eWy7Gn/whAHUbDSwvmrU2DolEGWXz0TnYSj6rUn37g2")",
       ""},
      // Under a file no folder can be made; /etc/hostname is one everywhere.
      {R"("downloadDir": "/etc/hostname/opl/files", "downloadCmdDir": "/etc/hostname")",
       "/downloadCmdDir: /etc/hostname is not a folder\n/downloadDir: folder "
       "/etc/hostname/opl/files does not exist\n"},
      {R"("downloadCmds": {"a.pdf": ["no-such-viewer-opl", "$FILE"]},
          "downloadRegexpCmds": {".*\\.txt": ["/etc/passwd"], ".*\\.odt": ["/nonexistent/opl/viewer"]})",
       "/downloadCmds/a.pdf/0: program no-such-viewer-opl not found on PATH\n"
       "/downloadRegexpCmds/.*\\.odt/0: program /nonexistent/opl/viewer not found\n"
       "/downloadRegexpCmds/.*\\.txt/0: program /etc/passwd is not executable\n"},
      {R"("urlRegexpWindows": {"https://exam\\.example\\.edu/p/.*": {"left": 0, "top": 0, "width": 1, "height": 1,
          "loadedUrls": ["https://cdn.example.org/ready.png", "https://exam.example.edu/p/ok"],
          "loadedUrlRegexps": ["https://cdn\\.example\\.org/.*", "https://exam\\.example\\.edu/p/done", "(x"],
          "loadedTimeout": 1e12}})",
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu~1p~1.*/loadedTimeout: clamped to "
       "2147483647\n"
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu~1p~1.*/loadedUrlRegexps/0: no allowed "
       "address can match "
       "it; only a resource request can mark the page loaded\n"
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu~1p~1.*/loadedUrlRegexps/2: not a valid "
       "regular "
       "expression (code 5); it never matches\n"
       "/urlRegexpWindows/https:~1~1exam\\.example\\.edu~1p~1.*/loadedUrls/0: no allowed address "
       "matches it; "
       "only a resource request can mark the page loaded\n"},
      {long_agent.c_str(), "/userAgent: longer than 1024 characters, cut\n"},
      {R"("zoomFactor": 0.25, "allowZoom": true)",
       "/zoomFactor: 0.25 is outside 0.5 to 3; pages are zoomed to 0.5\n"},
      {R"("zoomFactor": 4)", "/zoomFactor: 4 is outside 0.5 to 3; pages are zoomed to 3\n"},
      {R"("zoomFactor": 3, "allowZoom": false)", ""},
      {R"("crashRecoveryMinutes": -5)",
       "/crashRecoveryMinutes: -5 is negative; taken as 0: nothing is recovered after a crash\n"},
      {R"("crashRecoveryMinutes": 0, "keepLocalStorage": false)", ""},
      {R"("spellCheck": true, "spellCheckLanguages": ["xx_XX", "../../etc/passwd"])",
       "/spellCheckLanguages/0: no dictionary /usr/share/hunspell/xx_XX.dic; words are not "
       "checked in xx_XX\n"
       "/spellCheckLanguages/1: no dictionary /usr/share/hunspell/../../etc/passwd.dic; words "
       "are not checked in ../../etc/passwd\n"},
      {R"("spellCheck": false, "spellCheckLanguages": ["xx_XX"])", ""},
      {R"("language": "", "keyboardLayouts": [], "inputMethod": "")", ""},
      {R"("language": "en_GB.UTF-8")", ""},
      {R"("language": "German")",
       "/language: no catalog for German here; the texts stay English\n"},
      {R"("language": "de DE")",
       "/language: \"de DE\" is not a locale name such as \"de_DE.UTF-8\" or \"fr\"; the texts "
       "follow the session's locale\n"},
      {R"json("keyboardLayouts": ["us", "de(nodeadkeys)"])json", ""},
      {R"("keyboardLayouts": ["us", "xx-nowhere"])",
       "/keyboardLayouts/1: no keyboard layout xx-nowhere on this machine "
       "(/usr/share/X11/xkb/symbols/xx-nowhere is missing)\n"},
      {R"("keyboardLayouts": ["us", "us"])",
       "/keyboardLayouts: \"us\" is listed twice; the layouts stay as they are\n"},
      {R"("inputMethod": "scim")",
       "/inputMethod: \"scim\" is neither \"ibus\" nor \"fcitx\"; no input method starts\n"},
  };
  // The content is the sound start plus the row's keys, so any warning can be traced to what the
  // row added.
  for (const Case& c : cases) {
    // Complete and free of findings by itself: the pattern allows the start address and urlWindows
    // gives it a window. It must end in "}" with nothing after it, because that last character is
    // cut off to append the extra keys; "zoomFactor": 4 makes the text end in , "zoomFactor": 4}.
    std::string content = R"({"startUrls": ["https://exam.example.edu/start"],
        "allowedUrlRegexps": ["https://exam\\.example\\.edu/.*"],
        "urlWindows": {"https://exam.example.edu/start": {"left": 0, "top": 0, "width": 1, "height": 1}}})";
    // A later key of the same name replaces the sound one.
    content = content.substr(0, content.size() - 1) + ", " + c.extra + "}";
    const ConfigCheck check = Check(content);
    // Checked besides the warnings, because a row whose pattern no longer allowed the start
    // address would fail here with a forbidden start URL.
    EXPECT_TRUE(check.error.ok()) << ToString(check.error);
    EXPECT_EQ(Lines(check.warnings), c.expected) << c.extra;
  }
}

// The account's home folder, with a folder inside it.
class HomeFolder {
 public:
  // Points HOME at a fresh folder for as long as the object lives. The variable belongs to the
  // whole process, so nothing else that reads HOME may run alongside.
  HomeFolder() {
    char name[] = "/tmp/opl-home-XXXXXX";
    // mkdtemp fills in the name, creates the folder and returns the same buffer, which is copied
    // into path_.
    path_ = mkdtemp(name);
    mkdir((path_ + "/Downloads").c_str(), 0700);
    const char* home = std::getenv("HOME");
    // Copied before setenv below, which may invalidate the pointer from getenv. old_ stays empty
    // when HOME was not set, which is not the same as being set to an empty text.
    if (home != nullptr) old_ = home;
    setenv("HOME", path_.c_str(), 1);
  }
  // Puts the environment back first and then removes the folders, so HOME does not name a folder
  // that is already gone.
  ~HomeFolder() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      // Without an earlier value the variable has to vanish again; setting it to an empty text
      // would leave later tests with a different environment.
      unsetenv("HOME");
    }
    // rmdir takes only empty folders, so the inner one goes first. A test that leaves a file in
    // either would leave the folders behind.
    rmdir((path_ + "/Downloads").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

TEST(CheckConfig, DownloadFoldersThatAreOrHoldTheHomeFolder) {
  // A named object, because HOME has to stay redirected until the last row has been checked; it
  // must also exist before the table, whose texts contain its path.
  const HomeFolder home;
  // An empty startUrls needs neither an allowed address nor a window, so the rows can concentrate
  // on the folders. The text stays open after the comma, and the loop adds the row's keys and the
  // closing brace.
  const std::string start = R"({"startUrls": [], )";
  // Strings instead of the pointers used in the other tables, since the rows are put together at
  // run time from the random folder name.
  struct Case {
    std::string folders;
    std::string expected;
  };
  // A folder inside the home folder is fine, the home folder itself or one above it is not. The
  // comparison must see through a trailing slash and through "..", as Downloads/.. is home again,
  // while the warning quotes the folder as the configuration wrote it.
  const Case cases[] = {
      {R"("downloadDir": ")" + home.path() + R"(/Downloads/")", ""},
      {R"("downloadDir": ")" + home.path() + R"(/")",
       "/downloadDir: folder " + home.path() +
           "/ is the home folder of this account; use a folder of its own for downloads\n"},
      {R"("downloadDir": ")" + home.path() + R"(/Downloads", "downloadCmdDir": "/tmp")",
       "/downloadCmdDir: folder /tmp holds the home folder of this account; use a folder of its "
       "own for downloads\n"},
      {R"("downloadDir": ")" + home.path() + R"(/Downloads/..")",
       "/downloadDir: folder " + home.path() +
           "/Downloads/.. is the home folder of this account; use a folder of its own for "
           "downloads\n"},
  };
  for (const Case& c : cases) {
    const ConfigCheck check = Check(start + c.folders + "}");
    EXPECT_TRUE(check.error.ok()) << ToString(check.error);
    EXPECT_EQ(Lines(check.warnings), c.expected) << c.folders;
  }
}

// Keeps the published schema and the reader's list of keys in step: a key added to one of them
// alone fails here.
TEST(CheckConfig, TheSchemaHasTheReadersKeys) {
  const char* source = std::getenv("OPL_SOURCE_DIR");
  // Has to be an ASSERT, which ends the test: building a std::string from a null pointer on the
  // next line would be undefined behaviour.
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/docs/config.schema.json");
  ASSERT_TRUE(in.is_open());
  const nlohmann::json schema = nlohmann::json::parse(in);
  // Collects just the names of the properties, as a set, so neither their order nor their types
  // and descriptions matter to the comparison.
  const auto keys = [](const nlohmann::json& properties) {
    std::set<std::string> names;
    for (const auto& item : properties.items()) names.insert(item.key());
    return names;
  };
  std::set<std::string> top_level = keys(schema.at("properties"));
  // The schema describes "$schema" so that editors accept it, but the reader's list does not
  // contain it; it is dropped so that the sets can be equal.
  top_level.erase("$schema");
  const KnownKeys known = GetKnownConfigKeys();
  EXPECT_EQ(top_level, known.top_level);
  // The keys of a window are defined once under "$defs" and compared with the reader's one set for
  // windows.
  EXPECT_EQ(keys(schema.at("$defs").at("window").at("properties")), known.window);
  // Equal sets could also both be empty, so one key that must exist is looked up in each.
  EXPECT_TRUE(known.top_level.count("startUrls") != 0 && known.window.count("loadedTimeout") != 0);
}

}  // namespace
}  // namespace opl
