// BringProcessWindowsToTop against real windows. A small Xlib program
// (test_windows_program.c) plays the program the exam launched; the desktop is
// the one of scripts/test-env with openbox, or a private Xvfb without any window
// manager that the test starts itself. The window manager reacts after the call
// returns, so results are awaited (with a generous limit), never timed.
#include "platform/other_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/log_capture.h"

// After the C++ headers: Xlib's macros (None, Bool, Status) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace opl {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::LogCapture;
// A limit for failures; a condition that comes true ends the wait at once.
constexpr auto kPatience = std::chrono::seconds(20);
// Common start of the success message. Counting it shows how many windows were reported, whatever
// their titles.
constexpr const char* kLogPrefix = "brought to top window '";

// Polls every 20 ms. The condition is tried before the deadline is looked at, so it runs at least
// once.
bool WaitFor(const std::function<bool()>& condition) {
  const Clock::time_point deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The test program with the windows it announced ("main", "dialog", ...).
struct Program {
  std::unique_ptr<ChildProcess> child;
  // Window ids by the names the program printed for them.
  std::map<std::string, Window> windows;
  long pid() const { return child->pid(); }
  // An unknown name gives None, so a window that was not announced shows up in a comparison
  // instead of throwing.
  Window window(const std::string& name) const {
    const auto found = windows.find(name);
    return found == windows.end() ? None : found->second;
  }
};

// Xlib's default handler ends the process on a protocol error. With this one a query for a
// vanished window simply fails, and the helpers below report it as absent.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class OtherWindowsTest : public ::testing::Test {
 protected:
  // The order matters: the programs and the test's own connection are clients of the private
  // server, so they go before it. DISPLAY is put back last, and only if a private server had
  // replaced a value.
  void TearDown() override {
    programs_.clear();
    if (x_ != nullptr) XCloseDisplay(x_);
    x_ = nullptr;
    xvfb_.reset();  // after every client of it has gone
    if (saved_display_) setenv("DISPLAY", saved_display_->c_str(), 1);
  }

  // The desktop of scripts/test-env, with its window manager.
  void UseSharedDesktop() {
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr) << "no X display: run the tests through scripts/test-env";
    XSetErrorHandler(IgnoreXError);  // the test's own queries may name windows that have gone
    // A window manager that follows the EWMH standard sets this property on the root window; its
    // absence means that nobody would act on the requests these tests send.
    ASSERT_NE(Property(DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW), None)
        << "no window manager on this display: run the tests through scripts/test-env";
  }

  // A display of our own that no window manager ever manages.
  void UsePrivateServerWithoutWindowManager() {
    // With -displayfd Xvfb picks a free display number itself and writes it to descriptor 3 once
    // it is ready. Reading that line therefore also waits for the server, and parallel runs do not
    // compete for a fixed number.
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp"},
        ChildProcess::Options{"/dev/null", 3});
    const std::optional<std::string> number = xvfb_->ReadLine(kPatience);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    if (const char* old = getenv("DISPLAY")) saved_display_ = old;
    // The programs launched later and the XOpenDisplay(nullptr) below both find the server through
    // this variable.
    setenv("DISPLAY", (":" + *number).c_str(), 1);
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    XSetErrorHandler(IgnoreXError);
    ASSERT_EQ(Property(DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW), None);
  }

  // Starts the test program (on the current DISPLAY) and waits for its windows
  // to exist on the server.
  const Program& Launch(std::vector<std::string> args) {
    args.insert(args.begin(), OPL_TEST_WINDOWS_PROGRAM);
    auto program = std::make_unique<Program>();
    program->child = std::make_unique<ChildProcess>(args, ChildProcess::Options{"", 1});
    // Lines have the form "name hex-id" until "ready". "main 1c00003", for instance, files
    // 0x1c00003 under "main". If the program ends or stays silent, the loop stops too and the
    // names not announced read as None.
    while (const std::optional<std::string> line = program->child->ReadLine(kPatience)) {
      if (*line == "ready") break;
      const size_t space = line->find(' ');
      if (space != std::string::npos) {
        program->windows[line->substr(0, space)] =
            std::strtoul(line->c_str() + space + 1, nullptr, 16);
      }
    }
    // The vector holds pointers, so a Program keeps its address when a later Launch makes the
    // vector grow. The returned references, target_ and cover_ depend on that.
    programs_.push_back(std::move(program));
    return *programs_.back();
  }

  // False means that the atom is created if the server does not know it yet, so the result can be
  // compared without a check for None.
  Atom Intern(const char* name) { return XInternAtom(x_, name, False); }

  // Reads a list property and returns it empty if it is absent, of another type or not in 32-bit
  // format.
  std::vector<unsigned long> Properties(Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> result;
    if (XGetWindowProperty(x_, window, Intern(name), 0, 1 << 16, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && actual == type && format == 32) {
      // Xlib delivers 32-bit items as an array of long, which has 8 bytes per item on 64-bit
      // Linux; reading them as 32-bit integers would give wrong values.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      result.assign(items, items + count);
    }
    // Xlib may allocate the buffer even when the type does not fit, so it is freed outside the
    // check above.
    if (data != nullptr) XFree(data);
    return result;
  }
  // First item, or 0 if there is none. For window properties 0 is None, which lets callers compare
  // directly.
  unsigned long Property(Window window, const char* name, Atom type) {
    const std::vector<unsigned long> items = Properties(window, name, type);
    return items.empty() ? 0 : items.front();
  }

  Window Root() { return DefaultRootWindow(x_); }
  Window ActiveWindow() { return Property(Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW); }
  // The window manager lists the windows it has taken over on the root window. Before that, a
  // request to activate one may be ignored.
  bool Managed(Window window) {
    const std::vector<unsigned long> clients = Properties(Root(), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
  }
  // The property's type is WM_STATE itself. A missing property gives -1, which stays distinct from
  // WithdrawnState, whose value is 0.
  long WmState(Window window) {
    const Atom wm_state = Intern("WM_STATE");
    const std::vector<unsigned long> state = Properties(window, "WM_STATE", wm_state);
    return state.empty() ? -1 : static_cast<long>(state.front());
  }
  bool Hidden(Window window) {
    const std::vector<unsigned long> states = Properties(window, "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), Intern("_NET_WM_STATE_HIDDEN")) != states.end();
  }
  // Viewable means mapped together with all its ancestors, so a window inside an unmapped frame
  // does not count.
  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x_, window, &attributes) && attributes.map_state == IsViewable;
  }
  // The server's own input focus. It works without a window manager, where nobody maintains
  // _NET_ACTIVE_WINDOW.
  Window Focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    return focus;
  }

  // True when `upper` is stacked above `lower` in a bottom-to-top list.
  static bool StackedAbove(const std::vector<unsigned long>& bottom_to_top, Window upper,
                           Window lower) {
    const auto up = std::find(bottom_to_top.begin(), bottom_to_top.end(), upper);
    const auto low = std::find(bottom_to_top.begin(), bottom_to_top.end(), lower);
    // A later position is higher up. Both windows must be in the list, otherwise the answer is
    // false rather than a comparison with end().
    return up != bottom_to_top.end() && low != bottom_to_top.end() && up > low;
  }
  bool ManagedAbove(Window upper, Window lower) {
    return StackedAbove(Properties(Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW), upper, lower);
  }
  // XQueryTree also lists children from bottom to top. This suits the private server, where the
  // programs' windows stay direct children of the root; a window manager may put them inside
  // frames, for which ManagedAbove is the right question.
  bool RootChildAbove(Window upper, Window lower) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x_, Root(), &root, &parent, &children, &count)) return false;
    const std::vector<unsigned long> order(children, children + count);
    if (children != nullptr) XFree(children);
    return StackedAbove(order, upper, lower);
  }

  // What a click on the window does: the window manager activates it.
  void ActivateAsUser(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Source 2 stands for a direct user action in the EWMH standard, which window managers tend to
    // follow more readily than a request from an application.
    event.xclient.data.l[0] = 2;
    // The event goes to the root window with these masks because that is where the window manager
    // listens for such requests.
    XSendEvent(x_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x_);
  }

  // Two programs, the second in front: the exam's program behind another one.
  void LaunchBehindCover(std::vector<std::string> args) {
    // A failing ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The
    // target must be managed before the cover starts, and the final check confirms that the target
    // really is behind; without it a call that does nothing could pass.
    target_ = &Launch(std::move(args));
    ASSERT_NE(target_->window("main"), None);
    ASSERT_TRUE(WaitFor([&] { return Managed(target_->window("main")); }));
    cover_ = &Launch({"--title", "Cover", "--only", "main"});
    ASSERT_TRUE(WaitFor([&] { return Managed(cover_->window("main")); }));
    ActivateAsUser(cover_->window("main"));
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == cover_->window("main"); }));
    ASSERT_TRUE(ManagedAbove(cover_->window("main"), target_->window("main")));
  }

  // The test's own connection, apart from any that the tested code opens.
  Display* x_ = nullptr;
  std::unique_ptr<ChildProcess> xvfb_;
  std::optional<std::string> saved_display_;
  std::vector<std::unique_ptr<Program>> programs_;
  // These two point into programs_ and own nothing; LaunchBehindCover sets them.
  const Program* target_ = nullptr;
  const Program* cover_ = nullptr;
};

class WithWindowManager : public OtherWindowsTest {
 protected:
  void SetUp() override { UseSharedDesktop(); }
};

// Raising covers all the windows of the program, but the keyboard goes to one, and one log line
// names it. Further calls with the program in front must not take the keyboard away from the
// window the user chose.
TEST_F(WithWindowManager, RaisesEveryWindowOfTheProgramAndGivesItsDialogTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(LaunchBehindCover({"--title", "Data sheet"}));
  const Window main = target_->window("main");
  const Window dialog = target_->window("dialog");
  const Window untitled = target_->window("untitled");
  const Window cover = cover_->window("main");
  // LaunchBehindCover waits for the main windows only; the other two may still be on their way.
  ASSERT_TRUE(WaitFor([&] { return Managed(untitled) && Managed(dialog); }));
  LogCapture log;

  const Error error = BringProcessWindowsToTop(target_->pid());

  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  // The dialog above its main window takes the keyboard, not the main window
  // and not the untitled helper.
  EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == dialog; }));
  EXPECT_TRUE(WaitFor([&] {
    return ManagedAbove(main, cover) && ManagedAbove(untitled, cover) && ManagedAbove(dialog, main);
  }));
  EXPECT_TRUE(log.Contains("brought to top window 'Data sheet dialog'\n")) << log.Text();
  EXPECT_EQ(log.Count(kLogPrefix), 1u) << log.Text();

  // In front now: the next rounds leave the keyboard where it is.
  ActivateAsUser(main);
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
  // The call is made repeatedly, and the count of 1 after these three rounds shows that they
  // brought nothing to the top.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(BringProcessWindowsToTop(target_->pid()).code, Error::kOk);
  }
  EXPECT_EQ(ActiveWindow(), main);
  EXPECT_EQ(log.Count(kLogPrefix), 1u) << log.Text();
}

// A minimised window has to be mapped again as well as raised and activated, so the state, the
// mapping and the focus are checked separately.
TEST_F(WithWindowManager, RestoresAMinimisedWindow) {
  ASSERT_NO_FATAL_FAILURE(LaunchBehindCover({"--title", "Spreadsheet", "--minimised"}));
  const Window main = target_->window("main");
  ASSERT_TRUE(WaitFor([&] { return WmState(main) == IconicState; }));
  LogCapture log;

  const Error error = BringProcessWindowsToTop(target_->pid());

  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  EXPECT_TRUE(WaitFor([&] { return WmState(main) == NormalState && Viewable(main); }));
  EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
  EXPECT_FALSE(Hidden(main));
  EXPECT_TRUE(ManagedAbove(main, cover_->window("main")));
  EXPECT_TRUE(log.Contains("brought to top window 'Spreadsheet'\n")) << log.Text();
}

TEST_F(WithWindowManager, FindsTheProcessOfAWindowWithoutPidProperty) {
  ASSERT_NO_FATAL_FAILURE(
      LaunchBehindCover({"--title", "Plain Xlib", "--no-pid", "--only", "main"}));
  // Makes sure the usual link from window to process is really missing, so the call has to find
  // the owner another way.
  ASSERT_EQ(Properties(target_->window("main"), "_NET_WM_PID", XA_CARDINAL).size(), 0u);
  LogCapture log;

  const Error error = BringProcessWindowsToTop(target_->pid());

  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == target_->window("main"); }));
  EXPECT_TRUE(log.Contains("brought to top window 'Plain Xlib'\n")) << log.Text();
}

// Which window gets the keyboard depends on the latest use, not on the order in which the windows
// were created.
TEST_F(WithWindowManager, TheWindowUsedLastKeepsTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(
      LaunchBehindCover({"--title", "Viewer", "--second-title", "Notes", "--only", "main"}));
  const Window main = target_->window("main");
  const Window second = target_->window("second");
  const Window cover = cover_->window("main");
  ASSERT_TRUE(WaitFor([&] { return Managed(second); }));
  const struct {
    Window used;
    const char* title;
  } cases[] = {{second, "Notes"}, {main, "Viewer"}, {second, "Notes"}};
  for (const auto& c : cases) {
    // The candidate works in one window, then clicks into another program.
    ActivateAsUser(c.used);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == c.used; }));
    ActivateAsUser(cover);
    // Waits for the stacking as well as the focus, since the window manager may update the two at
    // different moments.
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == cover && ManagedAbove(cover, c.used); }));
    LogCapture log;

    EXPECT_EQ(BringProcessWindowsToTop(target_->pid()).code, Error::kOk);

    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == c.used; })) << c.title;
    EXPECT_TRUE(WaitFor([&] { return ManagedAbove(main, cover) && ManagedAbove(second, cover); }))
        << c.title;
    EXPECT_TRUE(log.Contains(std::string("Info: brought to top window '") + c.title + "'\n"))
        << log.Text();
    EXPECT_EQ(log.Count(kLogPrefix), 1u) << log.Text();
  }
}

// The opposite of the covered case below: with nothing in the way the call succeeds without
// touching or logging anything.
TEST_F(WithWindowManager, LeavesAnAlreadyActiveWindowAsItIs) {
  const Program& program = Launch({"--title", "In front", "--only", "main"});
  const Window main = program.window("main");
  ASSERT_TRUE(WaitFor([&] { return Managed(main); }));
  ActivateAsUser(main);
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
  LogCapture log;

  const Error error = BringProcessWindowsToTop(program.pid());

  // Found, so no failure; nothing was brought, so nothing is logged.
  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  EXPECT_EQ(log.Count(kLogPrefix), 0u) << log.Text();
  EXPECT_EQ(ActiveWindow(), main);
}

TEST_F(WithWindowManager, RaisesTheActiveWindowWhenAnotherProgramCoversIt) {
  ASSERT_NO_FATAL_FAILURE(LaunchBehindCover({"--title", "Behind", "--only", "main"}));
  const Window main = target_->window("main");
  const Window cover = cover_->window("main");
  // The program's window holds the focus, but the other program's window is
  // stacked above it (raised without being activated).
  ActivateAsUser(main);
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == main; }));
  // Raising changes the stacking but not the focus. The window manager handles the request, so the
  // new order is awaited and the focus is then checked to be unchanged.
  XRaiseWindow(x_, cover);
  XFlush(x_);
  ASSERT_TRUE(WaitFor([&] { return ManagedAbove(cover, main); }));
  ASSERT_EQ(ActiveWindow(), main);
  LogCapture log;

  const Error error = BringProcessWindowsToTop(target_->pid());

  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  EXPECT_TRUE(WaitFor([&] { return ManagedAbove(main, cover); }));
  EXPECT_EQ(ActiveWindow(), main);
  EXPECT_TRUE(log.Contains("brought to top window 'Behind'\n")) << log.Text();
}

// Say the screen is 800 high: the area ends at 700, and the window is requested at y = 550 with
// height 300, so it would reach 850. It has to move up until its frame ends at 700.
TEST_F(WithWindowManager, KeepsTheProgramsWindowsInsideTheArea) {
  const int width = DisplayWidth(x_, DefaultScreen(x_));
  const int height = DisplayHeight(x_, DefaultScreen(x_));
  // The strip of a toolbar at the bottom stays free; the window reaches into it.
  const FitArea area{0, 0, width, height - 100};
  const std::string geometry = "400x300+200+" + std::to_string(height - 250);
  const Program& program = Launch({"--title", "Low", "--only", "main", "--geometry", geometry});
  const Window main = program.window("main");
  ASSERT_TRUE(WaitFor([&] { return Managed(main); }));

  EXPECT_EQ(BringProcessWindowsToTop(program.pid(), area).code, Error::kOk);

  // Bottom edge of the frame in root coordinates. Inside a frame the window's own y is relative to
  // its parent, hence the translation; the fourth frame extent is the bottom border.
  const auto frame_bottom = [&] {
    int x = 0, y = 0;
    Window child = None;
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, main, &attributes);
    XTranslateCoordinates(x_, main, Root(), 0, 0, &x, &y, &child);
    std::vector<unsigned long> extents = Properties(main, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // If the window manager gives no extents, the borders count as 0 instead of being read past
    // the end.
    extents.resize(4, 0);
    return y + attributes.height + static_cast<int>(extents[3]);
  };
  // The area starts at y = 0, so its height is also its bottom edge.
  EXPECT_TRUE(WaitFor([&] { return frame_bottom() == area.height; })) << frame_bottom();
  XWindowAttributes attributes{};
  XGetWindowAttributes(x_, main, &attributes);
  EXPECT_EQ(attributes.width, 400) << "moved, not resized: it fits";
  EXPECT_EQ(attributes.height, 300);
}

// The program itself reports that the request arrived by printing "closed", so the test sees more
// than a successful return value.
TEST_F(WithWindowManager, AsksTheProgramToCloseThroughItsWindow) {
  Program& program = const_cast<Program&>(Launch({"--title", "Unsaved", "--only", "main"}));
  ASSERT_TRUE(WaitFor([&] { return Managed(program.window("main")); }));
  // The request names the program by its id and by the list of its processes; here both hold the
  // one process launched.
  ProgramProcesses processes;
  processes.id = program.pid();
  processes.pids = {program.pid()};
  LogCapture log;

  EXPECT_EQ(AskProgramWindowsToClose(processes).code, Error::kOk);

  std::optional<std::string> line;
  // Stops at "closed" or when no further line comes, in which case the comparison below fails with
  // an empty value.
  do {
    line = program.child->ReadLine(kPatience);  // focus lines may come first
  } while (line && *line != "closed");
  EXPECT_EQ(line, std::optional<std::string>("closed"));
  EXPECT_TRUE(log.Contains("Info: asked window 'Unsaved' to close\n")) << log.Text();
}

// With nothing but an untitled window there is nobody to ask, and the caller has to learn that
// from an error instead of waiting for a program that got no request.
TEST_F(WithWindowManager, AProgramWithoutAWindowToAskIsAnError) {
  const Program& program = Launch({"--only", "untitled"});
  ProgramProcesses processes;
  processes.id = program.pid();
  processes.pids = {program.pid()};
  const Error error = AskProgramWindowsToClose(processes);
  EXPECT_EQ(error.code, Error::kFailedToCloseApp);
  EXPECT_EQ(error.detail,
            "no window of PID " + std::to_string(program.pid()) + " can be asked to close");
}

class WithoutWindowManager : public OtherWindowsTest {
 protected:
  void SetUp() override { UsePrivateServerWithoutWindowManager(); }
};

// Without a window manager there is no client list and no active window property, so stacking and
// focus are read from the server itself.
TEST_F(WithoutWindowManager, RaisesTheProgramsWindowsAndFocusesItsDialog) {
  const Program& target = Launch({"--title", "Data sheet"});
  const Window main = target.window("main");
  ASSERT_TRUE(WaitFor([&] { return Viewable(main) && Viewable(target.window("untitled")); }));
  const Program& cover = Launch({"--title", "Cover", "--only", "main"});
  const Window covering = cover.window("main");
  // X refuses the input focus to a window that is not viewable, and the error handler would
  // swallow that, so this wait has to come before XSetInputFocus.
  ASSERT_TRUE(WaitFor([&] { return Viewable(covering); }));
  XRaiseWindow(x_, covering);
  XSetInputFocus(x_, covering, RevertToParent, CurrentTime);
  // A round trip: once it returns, the server has handled the raise and the focus change, and both
  // can be checked without waiting.
  XSync(x_, False);
  ASSERT_TRUE(RootChildAbove(covering, main));
  ASSERT_EQ(Focus(), covering);
  LogCapture log;

  const Error error = BringProcessWindowsToTop(target.pid());

  EXPECT_EQ(error.code, Error::kOk) << error.detail;
  const Window dialog = target.window("dialog");
  // The three conditions are tested together, so they must hold at the same moment and not merely
  // one after the other.
  EXPECT_TRUE(WaitFor([&] {
    return RootChildAbove(main, covering) && RootChildAbove(dialog, covering) && Focus() == dialog;
  }));
  EXPECT_TRUE(log.Contains("brought to top window 'Data sheet dialog'\n")) << log.Text();
  EXPECT_EQ(log.Count(kLogPrefix), 1u) << log.Text();
}

// Programs with no window a person would call their main window.
struct NoMainWindowCase {
  const char* name;
  // Chooses the shared desktop or the private server in SetUp.
  bool window_manager;
  const char* only;    // what the program shows
  const char* window;  // the window that must be on screen before the call; "" for none
};

// googletest finds this function by the argument's type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const NoMainWindowCase& c, std::ostream* out) { *out << c.name; }

class NoMainWindow : public OtherWindowsTest,
                     public ::testing::WithParamInterface<NoMainWindowCase> {
 protected:
  void SetUp() override {
    if (GetParam().window_manager) {
      UseSharedDesktop();
    } else {
      UsePrivateServerWithoutWindowManager();
    }
  }
};

// An untitled window, an owned dialog alone and no window at all are refused alike, and the detail
// has to match word for word, including the PID.
TEST_P(NoMainWindow, FailsWithTheExactDetail) {
  const NoMainWindowCase& c = GetParam();
  const Program& program = Launch({"--title", "Helper", "--only", c.only});
  // The case without windows has an empty name here and nothing to wait for.
  if (*c.window != '\0') {
    const Window shown = program.window(c.window);
    ASSERT_NE(shown, None);
    // Only a window that is really on the desktop makes the refusal mean something.
    ASSERT_TRUE(WaitFor([&] { return c.window_manager ? Managed(shown) : Viewable(shown); }));
  }
  LogCapture log;

  const Error error = BringProcessWindowsToTop(program.pid());

  EXPECT_EQ(error.code, Error::kFailedToBringAppToTop);
  EXPECT_EQ(error.detail, "failed to find main window for PID " + std::to_string(program.pid()));
  EXPECT_EQ(log.Count(kLogPrefix), 0u) << log.Text();
}

// The last argument turns the case name into the end of the test name, so the names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoMainWindow,
    ::testing::Values(
        NoMainWindowCase{"UntitledWindow", true, "untitled", "untitled"},
        NoMainWindowCase{"OwnedDialog", true, "owned", "dialog"},
        NoMainWindowCase{"NoWindows", true, "none", ""},
        NoMainWindowCase{"UntitledWindowWithoutWindowManager", false, "untitled", "untitled"},
        NoMainWindowCase{"OwnedDialogWithoutWindowManager", false, "owned", "dialog"}),
    [](const ::testing::TestParamInfo<NoMainWindowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace opl
