// Keeping another program's windows in front on X11, and asking them to close.
// The caller is the Processor's raising worker while the toolkit owns its own
// connection on the user-interface thread, so every call opens a private
// connection, keeps all state on the stack and closes the connection before it
// returns.
//
// Keeping in front works on the stacking order, not on the keyboard: while the
// program's topmost window is above every other normal window, nothing is
// done, so its dialogs and whichever of its windows the candidate last used
// keep the keyboard. Only when another window has come above it (the candidate
// clicked into the exam) are all its windows restacked in their own order and
// one of them activated: the one that had the keyboard, else its topmost
// titled window or dialog (the one the candidate used last). Xlib's error handler is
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
  kNetRestackWindow,
  kNetMoveresizeWindow,
  kNetFrameExtents,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmStateFullscreen,
  kWmProtocols,
  kWmDeleteWindow,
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
    "_NET_RESTACK_WINDOW",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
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

// A message to the window manager about one of its clients, from a pager
// (source indication 2): honoured without focus-stealing checks.
void SendToWindowManager(const Connection& c, Window client, Atom type, long a, long b = 0,
                         long d = 0, long e = 0, long f = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = client;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = d;
  event.xclient.data.l[3] = e;
  event.xclient.data.l[4] = f;
  XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// One window of the desktop in stacking order, as far as keeping in front cares.
struct Stacked {
  TopLevel window;
  bool mine = false;      // the program's
  bool shown = false;     // viewable
  bool on_top = false;    // a panel or an always-on-top window
  bool keyboard = false;  // one to give the keyboard to: titled, or a dialog
};

// The desktop's windows from bottom to top: the window manager's stacking
// list, or the root's children without one.
std::vector<Stacked> ReadStacking(Connection& c, bool managed, const ProgramProcesses& program) {
  std::vector<TopLevel> windows;
  if (managed) {
    for (const unsigned long window :
         ReadLongs(c, c.root, c.atoms[kNetClientListStacking], XA_WINDOW)) {
      windows.push_back({window, window});
    }
    if (windows.empty()) windows = ManagedClients(c);
  } else {
    windows = UnmanagedTopLevels(c);
  }
  std::vector<Stacked> stacking;
  for (const TopLevel& window : windows) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, window.client, &attributes)) continue;
    Stacked entry;
    entry.window = window;
    entry.mine = IsOwnedBy(c, window.client, program);
    entry.shown = attributes.map_state == IsViewable;
    entry.on_top = StaysOnTop(c, window.client);
    if (entry.mine) {
      Window owner = None;
      entry.keyboard = (XGetTransientForHint(c.display, window.client, &owner) && owner != None) ||
                       !ReadTitle(c, window.client).empty();
    }
    stacking.push_back(entry);
  }
  return stacking;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

bool Inside(const Geometry& outer, const FitArea& area) {
  return outer.x >= area.x && outer.y >= area.y && outer.x + outer.width <= area.x + area.width &&
         outer.y + outer.height <= area.y + area.height;
}

bool HasState(const Connection& c, Window window, AtomIndex state) {
  for (const unsigned long atom : ReadLongs(c, window, c.atoms[kNetWmState], XA_ATOM)) {
    if (atom == c.atoms[state]) return true;
  }
  return false;
}

// Moves a window of the program (its frame included) inside the area: a
// maximised or full-screen one fills it, a larger one shrinks to it, one that
// reaches outside moves in.
void FitWindow(const Connection& c, Window client, const FitArea& area) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(c.display, client, &attributes)) return;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(c.display, client, c.root, 0, 0, &x, &y, &child)) return;
  std::vector<unsigned long> extents = ReadLongs(c, client, c.atoms[kNetFrameExtents], XA_CARDINAL);
  extents.resize(4, 0);  // left, right, top, bottom
  const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
  const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
  const Geometry outer{x - left, y - top, attributes.width + left + right,
                       attributes.height + top + bottom};
  if (Inside(outer, area)) return;

  const bool filling = HasState(c, client, kNetWmStateMaximizedVert) ||
                       HasState(c, client, kNetWmStateMaximizedHorz) ||
                       HasState(c, client, kNetWmStateFullscreen);
  Geometry fitted{outer.x, outer.y, std::min(outer.width, area.width),
                  std::min(outer.height, area.height)};
  if (filling) {
    fitted = {area.x, area.y, area.width, area.height};
    // _NET_WM_STATE: remove (0) two states at a time, from a pager.
    SendToWindowManager(c, client, c.atoms[kNetWmState], 0, c.atoms[kNetWmStateMaximizedVert],
                        c.atoms[kNetWmStateMaximizedHorz], 2);
    SendToWindowManager(c, client, c.atoms[kNetWmState], 0, c.atoms[kNetWmStateFullscreen], 0, 2);
  }
  fitted.x = std::clamp(fitted.x, area.x, area.x + area.width - fitted.width);
  fitted.y = std::clamp(fitted.y, area.y, area.y + area.height - fitted.height);
  const int width = std::max(1, fitted.width - left - right);
  const int height = std::max(1, fitted.height - top - bottom);
  // North-west gravity: x and y place the frame's corner. Bits 8-11: x, y,
  // width and height given; bits 12-13: from a pager.
  constexpr long kFlags = NorthWestGravity | (0xF << 8) | (2 << 12);
  SendToWindowManager(c, client, c.atoms[kNetMoveresizeWindow], kFlags, fitted.x, fitted.y, width,
                      height);
  LogDebug("fitted window 0x%lx into %dx%d+%d+%d", client, fitted.width, fitted.height, fitted.x,
           fitted.y);
}

// Puts the program's shown windows above every other normal window, keeping
// their own order, and gives the keyboard to target.
void Restack(const Connection& c, bool managed, const std::vector<Stacked>& stacking,
             Window target) {
  for (const Stacked& entry : stacking) {
    if (!entry.mine || !entry.shown) continue;
    if (managed) {
      SendToWindowManager(c, entry.window.client, c.atoms[kNetRestackWindow], 2, None, Above);
    } else {
      XRaiseWindow(c.display, entry.window.frame);
    }
  }
  if (managed) {
    // Also restores a minimised window.
    SendToWindowManager(c, target, c.atoms[kNetActiveWindow], kSourcePager, CurrentTime,
                        static_cast<long>(ActiveWindow(c)));
    return;
  }
  for (const Stacked& entry : stacking) {
    if (entry.window.client == target) XMapRaised(c.display, entry.window.frame);
  }
  XSetInputFocus(c.display, target, RevertToParent, CurrentTime);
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

Error BringProcessWindowsToTop(long pid, const FitArea& area) {
  ProgramProcesses program;
  program.id = pid;
  program.pids.insert(pid);
  return BringProgramWindowsToTop(program, area);
}

Error BringProgramWindowsToTop(const ProgramProcesses& program, const FitArea& area) {
  std::optional<Connection> connection = Connect();
  if (!connection) {
    const char* name = XDisplayName(nullptr);
    return Error(Error::kFailedToBringAppToTop,
                 StringFormat("failed to open display '%s'", name != nullptr ? name : ""));
  }
  Connection& c = *connection;
  const bool managed = HasWindowManager(c);
  const std::vector<TopLevel> windows = managed ? ManagedClients(c) : UnmanagedTopLevels(c);

  std::vector<Candidate> main_windows;
  for (const TopLevel& window : windows) {
    std::optional<Candidate> candidate = Qualify(c, window, program);
    if (!candidate) continue;
    if (program.home.has_value()) {
      const std::optional<ScreenArea> area = OuterArea(c, candidate->window);
      if (area && !CentreInside(*area, *program.home)) {
        MoveInto(c, *candidate, *area, *program.home);
      }
    }
    main_windows.push_back(std::move(*candidate));
  }
  if (main_windows.empty()) {
    return Error(Error::kFailedToBringAppToTop,
                 StringFormat("failed to find main window for PID %ld", program.id));
  }

  // A minimised main window comes back (mapping an iconic client asks the
  // window manager for the normal state) and takes the keyboard.
  std::optional<Candidate> restored;
  for (const Candidate& candidate : main_windows) {
    if (!candidate.minimised) continue;
    XMapWindow(c.display, candidate.window.client);
    restored = candidate;
  }

  std::vector<Stacked> stacking = ReadStacking(c, managed, program);
  if (restored) {
    Restack(c, managed, stacking, restored->window.client);
    XSync(c.display, False);
    LogInfo("brought to top window '%s'", Printable(restored->title).c_str());
    return Error::Ok();
  }
  if (area.width > 0 && area.height > 0) {
    for (const Stacked& entry : stacking) {
      if (entry.mine && entry.shown && !entry.on_top) FitWindow(c, entry.window.client, area);
    }
  }

  // Is the program in front? Its topmost shown window has no normal window of
  // anybody else above it, and the keyboard is not with a window below it.
  const Window active = managed ? ActiveWindow(c) : FocusedTopLevel(c);
  std::optional<size_t> topmost;
  std::optional<size_t> topmost_for_keyboard;
  std::optional<size_t> keyboard;
  for (size_t i = 0; i < stacking.size(); ++i) {
    const Stacked& entry = stacking[i];
    if (entry.mine && entry.shown) topmost = i;
    if (entry.mine && entry.shown && entry.keyboard) topmost_for_keyboard = i;
    const Window window = managed ? entry.window.client : entry.window.frame;
    if (active != None && window == active) keyboard = i;
  }
  if (!topmost) {
    XSync(c.display, False);
    return Error::Ok();
  }
  bool covered = false;
  for (size_t i = *topmost + 1; i < stacking.size(); ++i) {
    const Stacked& entry = stacking[i];
    if (!entry.mine && entry.shown && !entry.on_top) covered = true;
  }
  const bool keyboard_mine = keyboard && stacking[*keyboard].mine;
  const bool keyboard_below =
      keyboard && !keyboard_mine && !stacking[*keyboard].on_top && *keyboard < *topmost;
  if (!covered && !keyboard_below) {
    XSync(c.display, False);
    return Error::Ok();
  }

  // The window that had the keyboard keeps it; else the topmost that takes it
  // (a helper window without a title does not).
  const size_t chosen = keyboard_mine ? *keyboard : topmost_for_keyboard.value_or(*topmost);
  const Window target = stacking[chosen].window.client;
  Restack(c, managed, stacking, target);
  // The requests reach the server before the connection goes away.
  XSync(c.display, False);

  std::string title = ReadTitle(c, target);
  if (title.empty()) title = main_windows.front().title;
  LogInfo("brought to top window '%s'", Printable(title).c_str());
  return Error::Ok();
}

Error AskProgramWindowsToClose(const ProgramProcesses& program) {
  std::optional<Connection> connection = Connect();
  if (!connection) return Error(Error::kFailedToCloseApp, "no display");
  Connection& c = *connection;
  const bool managed = HasWindowManager(c);
  const std::vector<TopLevel> windows = managed ? ManagedClients(c) : UnmanagedTopLevels(c);
  int asked = 0;
  for (const TopLevel& window : windows) {
    const std::optional<Candidate> candidate = Qualify(c, window, program);
    if (!candidate) continue;
    Atom* protocols = nullptr;
    int count = 0;
    bool deletable = false;
    if (XGetWMProtocols(c.display, window.client, &protocols, &count)) {
      deletable =
          std::find(protocols, protocols + count, c.atoms[kWmDeleteWindow]) != protocols + count;
      XFree(protocols);
    }
    if (!deletable) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.client;
    event.xclient.message_type = c.atoms[kWmProtocols];
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(c.atoms[kWmDeleteWindow]);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(c.display, window.client, False, NoEventMask, &event);
    LogInfo("asked window '%s' to close", Printable(candidate->title).c_str());
    ++asked;
  }
  XSync(c.display, False);
  if (asked == 0) {
    return Error(Error::kFailedToCloseApp,
                 StringFormat("no window of PID %ld can be asked to close", program.id));
  }
  return Error::Ok();
}

}  // namespace opl
