// The layouts are XKB's: the server keeps up to four groups, named by the
// rules names of its root window (_XKB_RULES_NAMES: rules, model, layouts,
// variants, options, each comma-separated), and one of them is locked as the
// active group. setxkbmap sets them the way every desktop does; the group is
// read and locked with XKBlib on private connections, so nothing here shares
// the toolkit's connection or its error handler's idea of it.
#include "platform/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>
#include <libintl.h>

#include <sstream>

#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

constexpr char kSetXkbMap[] = "setxkbmap";
// The catalog of the layouts' names (xkeyboard-config's own).
constexpr char kLayoutNamesDomain[] = "xkeyboard-config";

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A null name opens the display that DISPLAY names. The caller owns the connection, which closes
// when the DisplayPtr goes.
Result<DisplayPtr> OpenXkbDisplay() {
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  int reason = 0;
  Display* display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
  if (display == nullptr) {
    return Error(Error::kFailedToLockDownDisplay,
                 reason == XkbOD_NonXkbServer ? "the X server has no keyboard extension (XKB)"
                                              : "cannot open the display for its keyboard");
  }
  return DisplayPtr(display);
}

// Keeps empty fields, since a field's position ties a variant to its layout: ",nodeadkeys" gives
// "" and "nodeadkeys". getline drops an empty field after a last separator, so that one is added
// by hand: "nodeadkeys," also gives two. An empty text gives no fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// rules, model, layout, variant, options; empty when the server has none.
std::vector<std::string> ReadRulesNames(Display* display) {
  // True asks only for an existing atom: None means that nobody on this server has ever named the
  // property.
  const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
  if (property == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes are read.
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024,
                                        False, XA_STRING, &type, &format, &count, &after, &data);
  std::vector<std::string> names;
  if (status == Success && type == XA_STRING && format == 8 && data != nullptr) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    // Each name ends at a NUL. Running on to i == count also takes a last name that has none.
    for (size_t i = 0; i <= count && names.size() < 5; ++i) {
      if (i == count || text[i] == '\0') {
        names.emplace_back(text + start, i - start);
        start = i + 1;
      }
    }
  }
  if (data != nullptr) XFree(data);
  if (names.empty()) return {};
  // A list that is not empty has exactly five entries, so callers may index 0 to 4 once they have
  // checked for empty.
  names.resize(5);
  return names;
}

// Waits for setxkbmap to end. A failed start and a bad exit status both become an error, the
// latter with what the program wrote to stderr.
Error RunSetXkbMap(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kSetXkbMap));
  // The pointers lead into `arguments`, which outlives the call because the spawn is synchronous.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* error_output = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran =
      g_spawn_sync(nullptr, argv.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, &error_output, &status, &error);
  std::string detail;
  if (!ran) {
    detail = error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, &error)) {
    detail = error->message;
    g_error_free(error);
    if (error_output != nullptr && *error_output != '\0') {
      std::string said = error_output;
      while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
      detail += ": " + said;
    }
  }
  g_free(error_output);
  if (detail.empty()) return Error::Ok();
  return Error(Error::kFailedToLockDownDisplay, "setxkbmap: " + Printable(detail));
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : ",") + parts[i];
  return joined;
}

}  // namespace

// Joins two sources by index: codes and variants from the root window's property, readable names
// from the server's group names. With layouts "us,de" and variants ",nodeadkeys", entry 1 is de
// with nodeadkeys. Without the property the list is empty and that is no error.
Result<ServerLayouts> ReadServerLayouts() {
  // The names go to the toolkit, which speaks UTF-8 whatever the locale.
  bind_textdomain_codeset(kLayoutNamesDomain, "UTF-8");
  Result<DisplayPtr> opened = OpenXkbDisplay();
  if (!opened.ok()) return opened.error();
  Display* display = opened.value().get();
  const std::vector<std::string> rules = ReadRulesNames(display);
  ServerLayouts result;
  const std::vector<std::string> codes =
      rules.empty() ? std::vector<std::string>() : Split(rules[2], ',');
  const std::vector<std::string> variants =
      rules.empty() ? std::vector<std::string>() : Split(rules[3], ',');
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (keyboard != nullptr) XkbGetNames(display, XkbGroupNamesMask, keyboard);
  for (size_t i = 0; i < codes.size() && i < XkbNumKbdGroups; ++i) {
    ServerLayout layout;
    layout.code = codes[i];
    layout.variant = i < variants.size() ? variants[i] : "";
    // The code serves as the name when the server gives none for this group.
    layout.name = layout.code;
    if (keyboard != nullptr && keyboard->names != nullptr && keyboard->names->groups[i] != None) {
      if (char* name = XGetAtomName(display, keyboard->names->groups[i])) {
        // dgettext returns the very pointer it was given when the catalog lacks the name, so XFree
        // has to come after the assignment.
        layout.name = dgettext(kLayoutNamesDomain, name);
        XFree(name);
      }
    }
    result.layouts.push_back(std::move(layout));
  }
  if (keyboard != nullptr) XkbFreeKeyboard(keyboard, 0, True);
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) result.active = state.group;
  // The locked group can lie beyond the layouts listed, for example group 2 with two layouts (0
  // and 1). The first then counts as active.
  if (result.active >= static_cast<int>(result.layouts.size())) result.active = 0;
  return result;
}

// `index` is the XKB group, counted from 0 like the entries of ReadServerLayouts.
Error ActivateLayout(int index) {
  Result<DisplayPtr> opened = OpenXkbDisplay();
  if (!opened.ok()) return opened.error();
  Display* display = opened.value().get();
  if (!XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(index))) {
    return Error(Error::kFailedToLockDownDisplay, "the X server refused to switch the layout");
  }
  // XkbLockGroup only queues its request. XSync sends it and waits until the server has handled
  // it, so the switch is done on return.
  XSync(display, False);
  return Error::Ok();
}

KeyboardLayoutSession::~KeyboardLayoutSession() { Restore(); }

// An empty previous_ means there is nothing to put back: Apply has not run, it failed, or the
// layouts were restored already.
void KeyboardLayoutSession::Restore() {
  if (previous_.empty()) return;
  // setxkbmap adds options to those in force, so the empty -option clears them before the old ones
  // are set.
  std::vector<std::string> arguments = {
      "-rules",     previous_[0], "-model",     previous_[1], "-layout",
      previous_[2], "-variant",   previous_[3], "-option",    ""};
  if (!previous_[4].empty()) arguments.insert(arguments.end(), {"-option", previous_[4]});
  // Cleared before the run, so a later call, the destructor's included, does not try again even if
  // this one fails. The arguments hold their own copies.
  previous_.clear();
  const Error restored = RunSetXkbMap(arguments);
  if (!restored.ok()) {
    LogWarning("cannot put the keyboard layouts back: %s", restored.detail.c_str());
  }
}

// Reads the names in force first, because setxkbmap overwrites them and Restore needs them. With
// no codes the keyboard is left alone.
Error KeyboardLayoutSession::Apply(const Layouts& layouts) {
  if (layouts.codes.empty()) return Error::Ok();
  {
    Result<DisplayPtr> opened = OpenXkbDisplay();
    if (!opened.ok()) return opened.error();
    previous_ = ReadRulesNames(opened.value().get());
  }
  std::vector<std::string> arguments = {
      "-layout", Join(layouts.codes), "-variant", Join(layouts.variants), "-option", ""};
  // The options the session set stay (the exam session's srvrkeys:none keeps
  // the X server's own keys off); only a layout switch of its own is replaced.
  std::string kept;
  size_t start = 0;
  const std::string& options = previous_.size() > 4 ? previous_[4] : std::string();
  // From "grp:alt_shift_toggle,srvrkeys:none" the first option is dropped and "srvrkeys:none" is
  // kept.
  while (start < options.size()) {
    size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string option = options.substr(start, end - start);
    if (!option.empty() && option.rfind("grp:", 0) != 0) kept += (kept.empty() ? "" : ",") + option;
    start = end + 1;
  }
  if (!kept.empty()) arguments.insert(arguments.end(), {"-option", kept});
  if (!layouts.switch_option.empty()) {
    arguments.insert(arguments.end(), {"-option", layouts.switch_option});
  }
  Error applied = RunSetXkbMap(arguments);
  if (!applied.ok()) previous_.clear();  // nothing changed, nothing to put back
  return applied;
}

// Lives on the heap, so the pointer given to the main loop stays valid when ownership moves into
// the LayoutWatch.
struct LayoutWatch::State {
  DisplayPtr display;
  int event_base = 0;
  guint source = 0;
  std::function<void()> changed;
};

LayoutWatch::LayoutWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

LayoutWatch::~LayoutWatch() {
  // This runs before state_ is destroyed, so the main loop stops watching the connection before it
  // closes.
  if (state_->source != 0) g_source_remove(state_->source);
}

// `changed` is called from GLib's default main loop, so it needs that loop running.
Result<std::unique_ptr<LayoutWatch>> LayoutWatch::Start(std::function<void()> changed) {
  Result<DisplayPtr> opened = OpenXkbDisplay();
  if (!opened.ok()) return opened.error();
  auto state = std::make_unique<State>();
  state->display = std::move(opened.value());
  state->changed = std::move(changed);
  Display* display = state->display.get();
  int opcode = 0;
  int error_base = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  XkbQueryExtension(display, &opcode, &state->event_base, &error_base, &major, &minor);
  // Of the state changes only the group's are asked for; otherwise each press of Shift would wake
  // the watch.
  XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                        XkbGroupStateMask);
  // These report a new keyboard description or new names, as when the layouts themselves are
  // replaced.
  XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbNamesNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbNamesNotifyMask);
  // Without the flush the selections could stay in Xlib's buffer, and the server would send
  // nothing to wake the source.
  XFlush(display);
  State* raw = state.get();
  state->source = g_unix_fd_add(
      ConnectionNumber(display), G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<State*>(data);
        bool keyboard_event = false;
        // Xlib may read several events from the socket at once, after which the descriptor stays
        // quiet. The queue is therefore emptied here, and a burst of events leads to one call of
        // `changed`.
        while (XPending(watch->display.get()) > 0) {
          XEvent event;
          XNextEvent(watch->display.get(), &event);
          // All XKB events share the one type event_base; other events are read and dropped.
          keyboard_event = keyboard_event || event.type == watch->event_base;
        }
        if (keyboard_event && watch->changed) watch->changed();
        return G_SOURCE_CONTINUE;
      },
      raw);
  return std::unique_ptr<LayoutWatch>(new LayoutWatch(std::move(state)));
}

}  // namespace opl
