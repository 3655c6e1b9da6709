// The sandbox's command line and environment, as bubblewrap receives them, and
// the copy of the display's cookies.
#include "platform/sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility_bus.h"
#include "platform/x_display_access.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

// The base plan that the command and environment tests change one aspect at a time. It names no
// resolved program file, guard, cookies, network or hidden paths, so a test that needs one of
// these sets it on its own copy.
SandboxPlan Plan() {
  SandboxPlan plan;
  plan.program = "calc";
  plan.args = {"--view", "/srv/exam/files/data.csv"};
  plan.writable_folder = "/srv/exam/files";
  plan.home = "/home/candidate";
  plan.path = "/usr/bin:/bin";
  // Each pair is a path and a link target. An empty target makes a read-only bind of the path onto
  // itself; a target makes a symlink, so the last pair becomes "--symlink usr/bin /bin".
  plan.system_folders = {{"/usr", ""}, {"/etc", ""}, {"/bin", "usr/bin"}};
  plan.x = XDisplayAccess{":7", "/tmp/.X11-unix/X7", ""};
  plan.locale = {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "C"}};
  return plan;
}

// Where in the command an option with its operands stands; npos when absent.
size_t Find(const Strings& command, const Strings& option) {
  // The operands must follow their option directly and in order, so the match is one unbroken run
  // of whole strings: "--" does not match "--view".
  const auto it = std::search(command.begin(), command.end(), option.begin(), option.end());
  // npos is the largest size_t. A missing option therefore fails EXPECT_LT on the left side but
  // would pass on the right, which is why the tests check the right-hand one for npos as well.
  return it == command.end() ? std::string::npos : static_cast<size_t>(it - command.begin());
}

// Used only for failure messages, where the trailing space does no harm.
std::string Join(const Strings& strings) {
  std::string text;
  for (const std::string& s : strings) text += s + " ";
  return text;
}

TEST(Sandbox, TheProgramRunsLastWithItsArgumentsUnchanged) {
  const Strings command = SandboxCommand(Plan());
  EXPECT_EQ(command.front(), "/usr/bin/bwrap");
  const size_t end = Find(command, {"--", "calc", "--view", "/srv/exam/files/data.csv"});
  ASSERT_NE(end, std::string::npos) << Join(command);
  // The match is four strings long, "--", the program and its two arguments, so nothing may follow
  // them.
  EXPECT_EQ(end + 4, command.size());
  for (const Strings& option :
       {Strings{"--die-with-parent"}, Strings{"--new-session"}, Strings{"--cap-drop", "ALL"},
        Strings{"--unshare-pid"}, Strings{"--unshare-ipc"}, Strings{"--unshare-net"},
        Strings{"--ro-bind", "/usr", "/usr"}, Strings{"--ro-bind", "/etc", "/etc"},
        Strings{"--symlink", "usr/bin", "/bin"}, Strings{"--tmpfs", "/tmp"},
        Strings{"--tmpfs", "/run"}, Strings{"--tmpfs", "/home/candidate"},
        Strings{"--bind", "/srv/exam/files", "/srv/exam/files"},
        Strings{"--ro-bind", "/tmp/.X11-unix/X7", "/tmp/.X11-unix/X7"},
        Strings{"--chdir", "/srv/exam/files"}, Strings{"--info-fd", "3"}}) {
    // bubblewrap takes what follows "--" as the program's command, so an option placed there would
    // reach the program instead of the sandbox. A missing option gives npos and fails here too.
    EXPECT_LT(Find(command, option), end) << Join(option) << " in " << Join(command);
  }
  // Only a read-only bind of the whole folder is ruled out. The writable folder below /srv is
  // still there, through its own "--bind".
  for (const char* hidden : {"/", "/home", "/srv", "/media", "/mnt", "/opt"}) {
    EXPECT_EQ(Find(command, {"--ro-bind", hidden, hidden}), std::string::npos) << hidden;
  }
}

TEST(Sandbox, HiddenDeniedAndOwnFilesAndTheGuard) {
  SandboxPlan plan = Plan();
  // With the program file set, the command runs that path and no longer the name "calc".
  plan.program_file = "/tmp/build/tests/viewer";
  plan.own_files = {"/tmp/build/tests/viewer", "/tmp/build/orvanta-pallock-exec"};
  plan.hidden_folders_ro = {"/usr/share/doc", "/etc/orvanta-pallock"};
  plan.hidden_files = {"/etc/exam.json"};
  plan.denied_files = {"/usr/bin/chromium"};
  plan.exec_guard = "/tmp/build/orvanta-pallock-exec";
  plan.exec_allowed = {"/usr", "/tmp/build/tests/viewer"};
  const Strings command = SandboxCommand(plan);
  const size_t usr = Find(command, {"--ro-bind", "/usr", "/usr"});
  const size_t etc = Find(command, {"--ro-bind", "/etc", "/etc"});
  // Later mounts cover earlier ones, so a cover must come after the bind of the folder it lies in.
  // Placed before it, the bind of /usr would bring the hidden content back.
  for (const Strings& option :
       {Strings{"--tmpfs", "/usr/share/doc", "--remount-ro", "/usr/share/doc"},
        Strings{"--ro-bind", "/dev/null", "/usr/bin/chromium"}}) {
    const size_t at = Find(command, option);
    ASSERT_NE(at, std::string::npos) << Join(option) << " in " << Join(command);
    EXPECT_LT(usr, at) << Join(command);
  }
  // The same order for what lies below /etc. A folder is covered by an empty tmpfs that is then
  // made read-only, a single file by /dev/null.
  for (const Strings& option :
       {Strings{"--tmpfs", "/etc/orvanta-pallock", "--remount-ro", "/etc/orvanta-pallock"},
        Strings{"--ro-bind", "/dev/null", "/etc/exam.json"}}) {
    const size_t at = Find(command, option);
    ASSERT_NE(at, std::string::npos) << Join(option) << " in " << Join(command);
    EXPECT_LT(etc, at) << Join(command);
  }
  // Inside the private /tmp, and so after it.
  const size_t tmp = Find(command, {"--tmpfs", "/tmp"});
  const size_t viewer =
      Find(command, {"--ro-bind", "/tmp/build/tests/viewer", "/tmp/build/tests/viewer"});
  ASSERT_NE(viewer, std::string::npos) << Join(command);
  EXPECT_LT(tmp, viewer);
  // There are two separators: the first ends bubblewrap's options, the second ends the guard's.
  // Each allowed path gets an "--allow" of its own, in the order of the plan.
  const size_t end =
      Find(command, {"--", "/tmp/build/orvanta-pallock-exec", "--allow", "/usr", "--allow",
                     "/tmp/build/tests/viewer", "--", "/tmp/build/tests/viewer", "--view",
                     "/srv/exam/files/data.csv"});
  ASSERT_NE(end, std::string::npos) << Join(command);
  EXPECT_EQ(end + 10, command.size());
}

TEST(Sandbox, PlanFindsWhatTheSandboxMustNotShowOrRun) {
  // This machine's own folders: the plan looks at the file system. The
  // program's folder is a fresh one of its own, so that the build folder (in a
  // clone under /tmp, say) never lies inside it.
  std::string folder = ::testing::TempDir() + "opl-plan-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so afterwards folder holds the real name.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  SandboxRules rules;
  // One path inside a shown system folder, one that does not exist and one that the sandbox does
  // not show anyway. Only the first may end up in the plan.
  rules.hidden_paths = {"/usr/share", "/no/such/folder", "/home"};
  // A denied program can be given by bare name or by full path; the second one here is the very
  // program that the plan is made for.
  rules.denied_executables = {"sh", "/usr/bin/true"};
  rules.exec_guard = "/usr/bin/env";
  const SandboxPlan plan = PlanSandbox("true", {}, folder, rules);
  EXPECT_EQ(plan.program_file, "/usr/bin/true");
  EXPECT_TRUE(plan.program_denied);
  // The shell is covered (at what /bin/sh names), the configured program not.
  EXPECT_TRUE(std::any_of(plan.denied_files.begin(), plan.denied_files.end(),
                          [](const std::string& f) { return f.find("sh") != std::string::npos; }))
      << Join(plan.denied_files);
  // The configured program is reported through program_denied instead of being covered, since a
  // cover of /dev/null would leave nothing to run.
  EXPECT_EQ(std::count(plan.denied_files.begin(), plan.denied_files.end(), "/usr/bin/true"), 0);
  // Only what would be visible is hidden.
  EXPECT_EQ(plan.hidden_folders_ro, Strings{"/usr/share"});
  EXPECT_TRUE(std::find(plan.exec_allowed.begin(), plan.exec_allowed.end(), "/usr") !=
              plan.exec_allowed.end());
  // The program's own file comes last in the allowed list, even when a folder in the list already
  // contains it.
  EXPECT_EQ(plan.exec_allowed.back(), "/usr/bin/true");
  EXPECT_TRUE(plan.own_files.empty()) << Join(plan.own_files);

  // A program outside the system's folders (this test, in the build folder) is
  // shown at its own path, its file only.
  char self[4096] = {};
  // readlink writes no terminating zero. The zeroed buffer and the size of one less keep self a
  // valid C string.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const SandboxPlan elsewhere = PlanSandbox(self, {}, folder, rules);
  EXPECT_EQ(elsewhere.own_files, Strings{self});
  EXPECT_EQ(elsewhere.exec_allowed.back(), self);
  rmdir(folder.c_str());
}

// Each case names two mounts whose paths lie one inside the other or are the same. In the wrong
// order the outer mount would cover the inner one.
TEST(Sandbox, OuterPlacesAreMountedBeforeWhatLiesInsideThem) {
  struct Case {
    const char* home;
    const char* folder;
    Strings first;
    Strings second;
  };
  const Case cases[] = {
      // The Downloads folder inside the private home: the home is emptied first.
      {"/home/candidate",
       "/home/candidate/Downloads",
       {"--tmpfs", "/home/candidate"},
       {"--bind", "/home/candidate/Downloads", "/home/candidate/Downloads"}},
      // A folder that holds the home: the home stays hidden inside it.
      {"/home/candidate", "/home", {"--bind", "/home", "/home"}, {"--tmpfs", "/home/candidate"}},
      // The home itself as the folder: the file's folder must stay reachable.
      {"/home/candidate",
       "/home/candidate",
       {"--tmpfs", "/home/candidate"},
       {"--bind", "/home/candidate", "/home/candidate"}},
      {"/home/candidate", "/tmp/exam", {"--tmpfs", "/tmp"}, {"--bind", "/tmp/exam", "/tmp/exam"}},
  };
  for (const Case& c : cases) {
    SandboxPlan plan = Plan();
    plan.home = c.home;
    plan.writable_folder = c.folder;
    const Strings command = SandboxCommand(plan);
    const size_t first = Find(command, c.first), second = Find(command, c.second);
    ASSERT_NE(first, std::string::npos) << c.folder << ": " << Join(command);
    ASSERT_NE(second, std::string::npos) << c.folder << ": " << Join(command);
    // For the folder /home, for example, the bind of /home comes first and the tmpfs on
    // /home/candidate second; the other way round, the bind would show the real home again.
    EXPECT_LT(first, second) << c.folder << ": " << Join(command);
  }
}

TEST(Sandbox, NetworkCookiesAndHiddenSockets) {
  SandboxPlan plan = Plan();
  plan.network = true;
  // This file lies below /run, which the sandbox replaces with an empty tmpfs, so its bind has to
  // come after that mount.
  plan.resolver_file = "/run/systemd/resolve/stub-resolv.conf";
  plan.x->cookies = "cookie bytes";
  plan.hidden_sockets = {"/srv/bus/session"};
  plan.hidden_folders = {"/var/lib/runtime/1000"};
  // The base plan shows nothing at /var/lib; adding it puts the hidden folder inside a folder that
  // is shown.
  plan.system_folders.push_back({"/var/lib", ""});
  const Strings command = SandboxCommand(plan);
  EXPECT_EQ(Find(command, {"--unshare-net"}), std::string::npos);
  EXPECT_NE(Find(command, {"--ro-bind", plan.resolver_file, plan.resolver_file}),
            std::string::npos);
  EXPECT_LT(Find(command, {"--tmpfs", "/run"}),
            Find(command, {"--ro-bind", plan.resolver_file, plan.resolver_file}));
  // "--perms" applies to the next operation only, so it must stand directly before
  // "--ro-bind-data". The cookies are read from descriptor 4, as 3 already carries the info
  // report, and their bytes stay off the command line.
  EXPECT_NE(Find(command, {"--perms", "0400", "--ro-bind-data", "4", "/tmp/.Xauthority"}),
            std::string::npos);
  EXPECT_NE(Find(command, {"--ro-bind", "/dev/null", "/srv/bus/session"}), std::string::npos);
  EXPECT_NE(Find(command, {"--tmpfs", "/var/lib/runtime/1000"}), std::string::npos);

  // The whole list is compared, order included, so a variable that leaks in from the caller's
  // environment fails the test.
  EXPECT_EQ(SandboxEnvironment(plan),
            (Strings{"PATH=/usr/bin:/bin", "HOME=/home/candidate", "DISPLAY=:7",
                     "XAUTHORITY=/tmp/.Xauthority", "LANG=de_DE.UTF-8", "LC_TIME=C"}));
  // Without cookies no file is made, so XAUTHORITY must go while DISPLAY stays.
  plan.x->cookies.clear();
  EXPECT_EQ(SandboxEnvironment(plan), (Strings{"PATH=/usr/bin:/bin", "HOME=/home/candidate",
                                               "DISPLAY=:7", "LANG=de_DE.UTF-8", "LC_TIME=C"}));
}

TEST(Sandbox, TheAccessibilityBusSocketIsTheOnlyPartOfTheSessionInside) {
  SandboxPlan plan = Plan();
  plan.hidden_folders = {"/run/user/1000"};
  plan.hidden_sockets = {"/srv/bus/session"};
  plan.accessibility_socket = "/run/user/1000/at-spi/bus_0";
  const Strings command = SandboxCommand(plan);
  const size_t bound =
      Find(command, {"--bind", plan.accessibility_socket, plan.accessibility_socket});
  ASSERT_NE(bound, std::string::npos) << Join(command);
  // The socket lies inside the hidden folder, so it is bound after the tmpfs; before it, the tmpfs
  // would cover the socket.
  EXPECT_LT(Find(command, {"--tmpfs", "/run/user/1000"}), bound) << "the folder stays hidden";
  EXPECT_NE(Find(command, {"--ro-bind", "/dev/null", "/srv/bus/session"}), std::string::npos);
  const Strings environment = SandboxEnvironment(plan);
  EXPECT_NE(std::find(environment.begin(), environment.end(),
                      "AT_SPI_BUS_ADDRESS=unix:path=/run/user/1000/at-spi/bus_0"),
            environment.end());
}

TEST(AccessibilityBus, OnlyASocketFileCanBeHandedIn) {
  struct Case {
    const char* address;
    std::optional<std::string> socket;
  };
  // Escapes are decoded (%20 becomes a space), keys after the comma are dropped, and of several
  // addresses split by semicolons the one with a path is taken. An abstract socket has no file to
  // bind, so it yields nothing.
  const Case cases[] = {
      {"unix:path=/run/user/1000/at-spi/bus_0", "/run/user/1000/at-spi/bus_0"},
      {"unix:path=/tmp/a%20b,guid=0123", "/tmp/a b"},
      {"unix:abstract=/tmp/dbus-XYZ,guid=0123", std::nullopt},
      {"tcp:host=localhost,port=1;unix:path=/run/a11y", "/run/a11y"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(UnixSocketOfAddress(c.address), c.socket) << c.address;
}

TEST(Sandbox, BubblewrapsReport) {
  const std::optional<SandboxInfo> info = ParseSandboxInfo(
      "{\n    \"child-pid\": 16588,\n    \"cgroup-namespace\": 4026532178,\n"
      "    \"pid-namespace\": 4026532177,\n    \"uts-namespace\": 4026532175\n}");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->child_pid, 16588);
  // The namespace number is larger than a signed 32-bit integer can hold (2147483647), so the
  // parser must not read it as a plain int.
  EXPECT_EQ(info->pid_namespace, 4026532177u);
  EXPECT_FALSE(ParseSandboxInfo("").has_value());
  // A value of the wrong type makes the whole report invalid, just as empty input does.
  EXPECT_FALSE(ParseSandboxInfo("{\"child-pid\": \"x\"}").has_value());
}

// One Xauthority entry: family, then address, number, name and data.
std::string Entry(unsigned family, const std::string& address, const std::string& number,
                  const std::string& data) {
  std::string entry;
  // High byte first, whatever the machine's own order: 256 becomes the bytes 01 00.
  const auto put16 = [&entry](size_t value) {
    entry += static_cast<char>((value >> 8) & 0xff);
    entry += static_cast<char>(value & 0xff);
  };
  put16(family);
  for (const std::string& field : {address, number, std::string("MIT-MAGIC-COOKIE-1"), data}) {
    // The family stands bare, but every other field is preceded by its length: "lab-07" is written
    // as 00 06 and then six bytes. An empty field is just 00 00.
    put16(field.size());
    entry += field;
  }
  return entry;
}

TEST(XDisplayAccess, OnlyThisDisplaysCookiesAreCopied) {
  const std::string ours = Entry(256, "lab-07", "7", std::string(16, 'a'));
  const std::string wild = Entry(65535, "", "7", std::string(16, 'b'));
  // An empty display number fits every display, so this entry is chosen for "7" and for "9" alike.
  const std::string any_display = Entry(256, "lab-07", "", std::string(16, 'c'));
  const std::string other_display = Entry(256, "lab-07", "8", std::string(16, 'd'));
  const std::string other_host = Entry(256, "teacher-pc", "7", std::string(16, 'e'));
  // The length is given because the address contains zero bytes, at the first of which a plain C
  // string would end.
  const std::string network = Entry(0, std::string("\x7f\0\0\x01", 4), "7", std::string(16, 'f'));
  const std::string file = ours + other_display + wild + other_host + network + any_display;
  // Chosen entries are copied byte for byte in the order of the file, with the rejected ones
  // between them left out.
  EXPECT_EQ(SelectCookies(file, "7", "lab-07"), ours + wild + any_display);
  EXPECT_EQ(SelectCookies(file, "9", "lab-07"), any_display);
  // A damaged end: what came before it still counts.
  EXPECT_EQ(SelectCookies(ours + other_display.substr(0, 10), "7", "lab-07"), ours);
}

TEST(XDisplayAccess, TheDisplaysSocket) {
  struct Case {
    const char* display;
    const char* socket;  // nullptr: no access at all
  };
  // A screen suffix does not change the socket (":7.0" gives X7). A display with a host name is
  // usable but has no socket file, which differs from no access at all.
  const Case cases[] = {
      {":7", "/tmp/.X11-unix/X7"},
      {":7.0", "/tmp/.X11-unix/X7"},
      {"unix:12", "/tmp/.X11-unix/X12"},
      {"lab-07:7", ""},
      {"", nullptr},
      {":x", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<XDisplayAccess> access =
        FindXDisplayAccess(c.display, "/nonexistent/opl/.Xauthority", "lab-07");
    if (c.socket == nullptr) {
      EXPECT_FALSE(access.has_value()) << c.display;
      continue;
    }
    ASSERT_TRUE(access.has_value()) << c.display;
    EXPECT_EQ(access->socket, c.socket) << c.display;
    // The display is kept as it was given, so ":7.0" keeps its screen although the socket path
    // drops it.
    EXPECT_EQ(access->display, c.display);
    // The cookie file does not exist, which leaves the cookies empty but does not refuse access.
    EXPECT_EQ(access->cookies, "");
  }
}

}  // namespace
}  // namespace opl
