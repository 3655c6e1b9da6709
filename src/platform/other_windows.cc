// Raising another program's windows on X11. The caller is the Processor's
// monitor thread while the toolkit owns its own connection on the user-interface
// thread, so every call opens a private connection, keeps all state on the
// stack and closes the connection before it returns. Xlib's error handler is
// process-wide (the toolkit installs its own), so errors on the private
// connection are absorbed per connection instead (XESetWireToError): windows of
// other programs may vanish between two requests, and each request's own return
// value already says what failed.
#include "platform/other_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/log.h"
#include "util/text.h"

// Part of Xlib's documented interface for extensions, but declared only in
// Xlibint.h, whose min/max macros break the C++ library headers.
extern "C" {
using WireToErrorFunction = Bool (*)(Display*, XErrorEvent*, xError*);
WireToErrorFunction XESetWireToError(Display* display, int error_number,
                                     WireToErrorFunction function);
}

namespace opl {
namespace {

// _NET_ACTIVE_WINDOW source indication of a pager: the window manager honours
// it without focus-stealing checks and restores a minimised window.
constexpr long kSourcePager = 2;
// Upper bound for one property read, in 32-bit units (a client list of a
// million windows).
constexpr long kMaxPropertyLength = 1 << 20;
// How deep below a top-level frame the client window is looked for.
constexpr int kMaxClientDepth = 4;

enum AtomIndex {
  kNetClientList,
  kNetClientListStacking,
  kNetSupportingWmCheck,
  kNetActiveWindow,
  kNetWmPid,
  kNetWmName,
  kNetWmState,
  kNetWmStateHidden,
  kNetWmStateAbove,
  kNetWmWindowType,
  kNetWmWindowTypeDock,
  kUtf8String,
  kWmState,
  kAtomCount,
};
constexpr const char* kAtomNames[kAtomCount] = {
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "UTF8_STRING",
    "WM_STATE",
};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct XFreeDeleter {
  void operator()(void* data) const {
    if (data != nullptr) XFree(data);
  }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

Bool AbsorbError(Display*, XErrorEvent* event, xError*) {
  LogDebug("X error %d on request %d.%d for resource 0x%lx", event->error_code, event->request_code,
           event->minor_code, event->resourceid);
  return False;  // handled: the process-wide handler never sees it
}

// One private connection with the atoms it needs.
struct Connection {
  std::unique_ptr<Display, DisplayCloser> owner;
  Display* display = nullptr;
  Window root = None;
  Atom atoms[kAtomCount] = {};
  std::optional<bool> has_xres;  // asked once, when first needed
};

std::optional<Connection> Connect() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  Connection connection;
  connection.owner.reset(display);
  connection.display = display;
  // Error code 0 is never sent; every other code, core or extension, is absorbed.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, AbsorbError);
  connection.root = DefaultRootWindow(display);
  if (!XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, connection.atoms)) {
    return std::nullopt;
  }
  return connection;
}

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  XData data;
};

// The property when it exists with the wanted type (AnyPropertyType: any).
std::optional<Property> ReadProperty(const Connection& c, Window window, Atom name, Atom type) {
  Property property;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(c.display, window, name, 0, kMaxPropertyLength, False, type,
                         &property.type, &property.format, &property.count, &bytes_after, &data);
  property.data.reset(data);
  if (status != Success || property.type == None || property.data == nullptr) return std::nullopt;
  if (type != AnyPropertyType && property.type != type) return std::nullopt;
  return property;
}

// The items of a 32-bit property (Xlib hands them over as longs).
std::vector<unsigned long> ReadLongs(const Connection& c, Window window, Atom name, Atom type) {
  const std::optional<Property> property = ReadProperty(c, window, name, type);
  if (!property || property->format != 32) return {};
  const auto* items = reinterpret_cast<const unsigned long*>(property->data.get());
  return std::vector<unsigned long>(items, items + property->count);
}

std::optional<unsigned long> ReadLong(const Connection& c, Window window, Atom name, Atom type) {
  const std::vector<unsigned long> items = ReadLongs(c, window, name, type);
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::string Latin1ToUtf8(const unsigned char* text, size_t length) {
  std::string result;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = text[i];
    if (byte < 0x80) {
      result += static_cast<char>(byte);
    } else {
      result += static_cast<char>(0xC0 | (byte >> 6));
      result += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return result;
}

// The title in UTF-8: the EWMH name, else the ICCCM name in its own encoding.
std::string ReadTitle(const Connection& c, Window window) {
  if (const std::optional<Property> name =
          ReadProperty(c, window, c.atoms[kNetWmName], c.atoms[kUtf8String]);
      name && name->format == 8 && name->count > 0) {
    return std::string(reinterpret_cast<const char*>(name->data.get()), name->count);
  }
  XTextProperty text{};
  if (!XGetWMName(c.display, window, &text)) return {};
  const XData owned(text.value);
  if (text.value == nullptr || text.format != 8 || text.nitems == 0) return {};
  if (text.encoding == XA_STRING) return Latin1ToUtf8(text.value, text.nitems);
  if (text.encoding == c.atoms[kUtf8String]) {
    return std::string(reinterpret_cast<const char*>(text.value), text.nitems);
  }
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(c.display, &text, &list, &count) < Success) return {};
  std::string title = count > 0 && list[0] != nullptr ? list[0] : "";
  if (list != nullptr) XFreeStringList(list);
  return title;
}

bool HasXRes(Connection& c) {
  if (!c.has_xres) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    c.has_xres = XResQueryExtension(c.display, &event_base, &error_base) &&
                 XResQueryVersion(c.display, &major, &minor) &&
                 (major > 1 || (major == 1 && minor >= 2));
    if (!*c.has_xres)
      LogDebug("the X server has no X-Resource 1.2; only _NET_WM_PID names processes");
  }
  return *c.has_xres;
}

std::optional<long> ReadServerPid(Connection& c, Window window);

// The process behind a window: what the program says (_NET_WM_PID), else what
// the X server knows about the connection that created the window.
std::optional<long> ReadPid(Connection& c, Window window) {
  if (const std::optional<unsigned long> pid =
          ReadLong(c, window, c.atoms[kNetWmPid], XA_CARDINAL)) {
    return static_cast<long>(*pid);
  }
  return ReadServerPid(c, window);
}

// Does the window belong to the program? For a program in a namespace of its
// own the server's word counts first: its own numbers mean nothing here.
bool IsOwnedBy(Connection& c, Window window, const ProgramProcesses& program) {
  if (!program.own_namespace) {
    const std::optional<long> pid = ReadPid(c, window);
    return pid && program.pids.count(*pid) != 0;
  }
  if (HasXRes(c)) {
    const std::optional<long> pid = ReadServerPid(c, window);
    return pid && program.pids.count(*pid) != 0;
  }
  const std::optional<unsigned long> own = ReadLong(c, window, c.atoms[kNetWmPid], XA_CARDINAL);
  return own && program.inner.count(static_cast<long>(*own)) != 0;
}

// What the X server knows about the connection that created the window.
std::optional<long> ReadServerPid(Connection& c, Window window) {
  if (!HasXRes(c)) return std::nullopt;
  XResClientIdSpec client_id{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(c.display, 1, &client_id, &count, &values) != Success) return std::nullopt;
  std::optional<long> result;
  for (long i = 0; i < count; ++i) {
    // -1 for an answer that is not a process id.
    const pid_t pid = XResGetClientPid(&values[i]);
    if (pid > 0) result = pid;
  }
  XResClientIdsDestroy(count, values);
  return result;
}

// A top-level entry of the desktop: the frame is the child of the root that
// stacks it (the client itself when nothing reparents it).
struct TopLevel {
  Window frame = None;
  Window client = None;
};

std::vector<Window> Children(const Connection& c, Window window, Window* parent = nullptr) {
  Window root = None, parent_window = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(c.display, window, &root, &parent_window, &children, &count)) return {};
  std::vector<Window> result(children, children + count);  // bottom to top
  if (children != nullptr) XFree(children);
  if (parent != nullptr) *parent = parent_window;
  return result;
}

bool HasWmState(const Connection& c, Window window) {
  return ReadProperty(c, window, c.atoms[kWmState], c.atoms[kWmState]).has_value();
}

// The window below a frame that carries WM_STATE (left behind by a window
// manager that has gone); the frame itself when there is none.
Window FindClient(const Connection& c, Window frame) {
  std::vector<Window> level = {frame};
  for (int depth = 0; depth <= kMaxClientDepth && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (const Window window : level) {
      if (HasWmState(c, window)) return window;
      for (const Window child : Children(c, window)) next.push_back(child);
    }
    level = std::move(next);
  }
  return frame;
}

// A window manager is running when its check window names itself; a property
// left behind by one that has gone points to a window that no longer does.
bool HasWindowManager(const Connection& c) {
  const std::optional<unsigned long> check =
      ReadLong(c, c.root, c.atoms[kNetSupportingWmCheck], XA_WINDOW);
  if (!check) return false;
  const std::optional<unsigned long> self =
      ReadLong(c, *check, c.atoms[kNetSupportingWmCheck], XA_WINDOW);
  if (!self || *self != *check) return false;
  return ReadProperty(c, c.root, c.atoms[kNetClientList], XA_WINDOW).has_value();
}

std::vector<TopLevel> ManagedClients(const Connection& c) {
  std::vector<TopLevel> result;
  for (const unsigned long window : ReadLongs(c, c.root, c.atoms[kNetClientList], XA_WINDOW)) {
    result.push_back({window, window});
  }
  return result;
}

std::vector<TopLevel> UnmanagedTopLevels(const Connection& c) {
  std::vector<TopLevel> result;
  for (const Window frame : Children(c, c.root)) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, frame, &attributes)) continue;
    // Menus, tooltips and other override-redirect pop-ups are not program windows.
    if (attributes.override_redirect || attributes.c_class == InputOnly) continue;
    result.push_back({frame, FindClient(c, frame)});
  }
  return result;
}

enum class Visibility { kWithdrawn, kNormal, kMinimised };

Visibility ReadVisibility(const Connection& c, Window window, const XWindowAttributes& attributes) {
  if (const std::optional<unsigned long> state =
          ReadLong(c, window, c.atoms[kWmState], c.atoms[kWmState])) {
    if (*state == WithdrawnState) return Visibility::kWithdrawn;
    if (*state == IconicState) return Visibility::kMinimised;
    return Visibility::kNormal;
  }
  for (const unsigned long atom : ReadLongs(c, window, c.atoms[kNetWmState], XA_ATOM)) {
    if (atom == c.atoms[kNetWmStateHidden]) return Visibility::kMinimised;
  }
  return attributes.map_state == IsUnmapped ? Visibility::kWithdrawn : Visibility::kNormal;
}

struct Candidate {
  TopLevel window;
  std::string title;
  bool minimised = false;
};

// A window of the process that a person would call its main window: no owner,
// shown (minimised counts), with a size and a title.
std::optional<Candidate> Qualify(Connection& c, const TopLevel& window,
                                 const ProgramProcesses& program) {
  if (!IsOwnedBy(c, window.client, program)) return std::nullopt;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(c.display, window.client, &attributes)) return std::nullopt;
  if (attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
  Window owner = None;
  if (XGetTransientForHint(c.display, window.client, &owner) && owner != None) return std::nullopt;
  const Visibility visibility = ReadVisibility(c, window.client, attributes);
  if (visibility == Visibility::kWithdrawn) return std::nullopt;
  std::string title = ReadTitle(c, window.client);
  if (title.empty()) return std::nullopt;
  return Candidate{window, std::move(title), visibility == Visibility::kMinimised};
}

Window ActiveWindow(const Connection& c) {
  return ReadLong(c, c.root, c.atoms[kNetActiveWindow], XA_WINDOW).value_or(None);
}

// Panels and always-on-top windows stay above every normal window whatever is
// raised, so they do not count as covering one.
bool StaysOnTop(const Connection& c, Window window) {
  for (const unsigned long atom : ReadLongs(c, window, c.atoms[kNetWmState], XA_ATOM)) {
    if (atom == c.atoms[kNetWmStateAbove]) return true;
  }
  for (const unsigned long atom : ReadLongs(c, window, c.atoms[kNetWmWindowType], XA_ATOM)) {
    if (atom == c.atoms[kNetWmWindowTypeDock]) return true;
  }
  return false;
}

// The active window can still lie below another program's window (a window
// manager may focus a new window without raising it): then it is not in front.
bool CoveredByAnotherProgram(Connection& c, Window client, const ProgramProcesses& program) {
  const std::vector<unsigned long> stacking =
      ReadLongs(c, c.root, c.atoms[kNetClientListStacking], XA_WINDOW);  // bottom to top
  auto it = std::find(stacking.begin(), stacking.end(), client);
  if (it == stacking.end()) return false;
  for (++it; it != stacking.end(); ++it) {
    const Window window = *it;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, window, &attributes)) continue;
    if (attributes.map_state != IsViewable || StaysOnTop(c, window)) continue;
    if (IsOwnedBy(c, window, program)) continue;
    return true;
  }
  return false;
}

// Without a window manager the active window is the top-level that holds the
// keyboard focus.
Window FocusedTopLevel(const Connection& c) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(c.display, &focus, &revert);
  while (focus != None && focus != PointerRoot && focus != c.root) {
    Window parent = None;
    Children(c, focus, &parent);
    if (parent == None) return None;
    if (parent == c.root) return focus;
    focus = parent;
  }
  return None;
}

void ActivateThroughWindowManager(const Connection& c, const Candidate& candidate, Window active) {
  // Mapping an iconic client asks the window manager for the normal state.
  if (candidate.minimised) XMapWindow(c.display, candidate.window.client);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = candidate.window.client;
  event.xclient.message_type = c.atoms[kNetActiveWindow];
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourcePager;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = static_cast<long>(active);
  XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void ActivateDirectly(const Connection& c, const Candidate& candidate) {
  if (candidate.window.client != candidate.window.frame) {
    XMapWindow(c.display, candidate.window.client);
  }
  XMapRaised(c.display, candidate.window.frame);
  XSetInputFocus(c.display, candidate.window.client, RevertToParent, CurrentTime);
}

// The window's outer rectangle on the screen (its frame, when it has one).
std::optional<ScreenArea> OuterArea(const Connection& c, const TopLevel& window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(c.display, window.client, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  if (!XTranslateCoordinates(c.display, window.client, c.root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return ScreenArea{x, y, attributes.width, attributes.height};
}

bool CentreInside(const ScreenArea& window, const ScreenArea& area) {
  const int cx = window.x + window.width / 2;
  const int cy = window.y + window.height / 2;
  return cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height;
}

// Centred on the area, its top-left corner kept inside it.
void MoveInto(const Connection& c, const Candidate& candidate, const ScreenArea& window,
              const ScreenArea& area) {
  const int x = area.x + std::max(0, (area.width - window.width) / 2);
  const int y = area.y + std::max(0, (area.height - window.height) / 2);
  XMoveWindow(c.display, candidate.window.client, x, y);
  LogInfo("moved window '%s' onto the exam's display", Printable(candidate.title).c_str());
}

}  // namespace

Error BringProcessWindowsToTop(long pid) {
  ProgramProcesses program;
  program.id = pid;
  program.pids.insert(pid);
  return BringProgramWindowsToTop(program);
}

Error BringProgramWindowsToTop(const ProgramProcesses& program) {
  std::optional<Connection> connection = Connect();
  if (!connection) {
    const char* name = XDisplayName(nullptr);
    return Error(Error::kFailedToBringAppToTop,
                 StringFormat("failed to open display '%s'", name != nullptr ? name : ""));
  }
  Connection& c = *connection;
  const bool managed = HasWindowManager(c);
  const std::vector<TopLevel> windows = managed ? ManagedClients(c) : UnmanagedTopLevels(c);

  bool found = false;
  for (const TopLevel& window : windows) {
    const std::optional<Candidate> candidate = Qualify(c, window, program);
    if (!candidate) continue;
    found = true;
    if (program.home.has_value()) {
      const std::optional<ScreenArea> area = OuterArea(c, candidate->window);
      if (area && !CentreInside(*area, *program.home))
        MoveInto(c, *candidate, *area, *program.home);
    }
    if (managed) {
      const Window active = ActiveWindow(c);
      if (active == candidate->window.client &&
          !CoveredByAnotherProgram(c, candidate->window.client, program)) {
        continue;
      }
      ActivateThroughWindowManager(c, *candidate, active);
    } else {
      if (FocusedTopLevel(c) == candidate->window.frame) continue;
      ActivateDirectly(c, *candidate);
    }
    LogInfo("brought to top window '%s'", Printable(candidate->title).c_str());
  }
  // The requests reach the server before the connection goes away.
  XSync(c.display, False);

  if (!found) {
    return Error(Error::kFailedToBringAppToTop,
                 StringFormat("failed to find main window for PID %ld", program.id));
  }
  return Error::Ok();
}

}  // namespace opl
