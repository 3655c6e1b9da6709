#include "shell/toolkit_modules.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/x_settings.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

struct Watch {
  Atom settings = None;  // _XSETTINGS_SETTINGS
  Atom manager = None;   // MANAGER
  std::string last_warned;
  bool check_posted = false;
};

std::string OfferedModules() {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::string modules;
  if (gdk_screen_get_setting(gdk_screen_get_default(), "gtk-modules", &value)) {
    const gchar* text = g_value_get_string(&value);
    if (text != nullptr) modules = ForeignToolkitModules(text);
  }
  g_value_unset(&value);
  return modules;
}

// After the toolkit has read the new settings.
gboolean CheckOffered(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->check_posted = false;
  const std::string modules = OfferedModules();
  if (!modules.empty() && modules != watch->last_warned) {
    LogWarning("toolkit modules offered through the display are not loaded: %s",
               Printable(modules).c_str());
  }
  watch->last_warned = modules;
  return G_SOURCE_REMOVE;
}

// Sees every X event before the toolkit: a changed settings property or a new
// settings manager.
GdkFilterReturn OnXEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const XEvent* event = static_cast<XEvent*>(native);
  const bool changed =
      (event->type == PropertyNotify && event->xproperty.atom == watch->settings) ||
      (event->type == ClientMessage && event->xclient.message_type == watch->manager);
  if (changed && !watch->check_posted) {
    watch->check_posted = true;
    g_idle_add(CheckOffered, watch);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void PinToolkitModules() {
  GtkSettings* settings = gtk_settings_get_default();
  GdkDisplay* display = gdk_display_get_default();
  if (settings == nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  // What the settings manager that ran before the browser offered is loaded by
  // now; keeping exactly that at the application's level keeps it loaded and
  // lets no later offer replace it.
  gchar* loaded = nullptr;
  g_object_get(settings, "gtk-modules", &loaded, nullptr);
  const std::string at_start = loaded != nullptr ? loaded : "";
  g_object_set(settings, "gtk-modules", loaded, nullptr);
  g_free(loaded);
  const std::string foreign = ForeignToolkitModules(at_start);
  if (!foreign.empty()) {
    LogWarning("the desktop's settings manager had toolkit modules loaded at start: %s",
               Printable(foreign).c_str());
  }

  static Watch watch;  // for the process's life, as the filter is
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  watch.settings = XInternAtom(xdisplay, "_XSETTINGS_SETTINGS", False);
  watch.manager = XInternAtom(xdisplay, "MANAGER", False);
  watch.last_warned = foreign;
  gdk_window_add_filter(nullptr, OnXEvent, &watch);
}

}  // namespace opl
