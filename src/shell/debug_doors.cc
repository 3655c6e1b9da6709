// Debugging doors in the environment and the toolkit's inspector keys (see
// debug_doors.h). The list follows the variables WebKitGTK 2.50, JavaScriptCore
// and GTK 3.24 read: the inspector servers, the sandbox switches, the injected
// bundle the web process loads, the engine's option overrides (JSC_useDollarVM
// hands pages a debugging object), the toolkit's debug flags (GTK_DEBUG=interactive
// opens its inspector), the inspector's display, and module loading into the
// toolkit other than the accessibility bridge.
#include "shell/debug_doors.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "util/log.h"

namespace opl {

namespace {

// Removed whatever their value.
constexpr const char* kRemoved[] = {
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
    "WEBKIT_INSPECTOR_PIPE",
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
    "WEBKIT_FORCE_SANDBOX",
    "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX",
    "WEBKIT_INJECTED_BUNDLE_PATH",
    "GTK_DEBUG",
    "GOBJECT_DEBUG",
    "G_DEBUG",
    "GTK_PATH",
};

// Removed for every name that starts so.
constexpr const char* kRemovedPrefixes[] = {
    "GTK_INSPECTOR",
    "WEBKIT_INSPECTOR_",
    "JSC_",
};

// Module lists, kept to these entries.
constexpr const char* kModuleLists[] = {"GTK_MODULES", "GTK3_MODULES"};
constexpr const char* kAccessibilityModules[] = {"gail", "atk-bridge"};

bool IsAccessibilityModule(const std::string& name) {
  for (const char* kept : kAccessibilityModules) {
    if (name == kept) return true;
  }
  return false;
}

// The list without the modules other than the accessibility bridge.
std::string KeepAccessibilityModules(const std::string& list) {
  std::string kept;
  std::stringstream entries(list);
  for (std::string entry; std::getline(entries, entry, ':');) {
    if (!IsAccessibilityModule(entry)) continue;
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  return kept;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The names in the environment that start with one of kRemovedPrefixes.
std::vector<std::string> PrefixedNames() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    for (const char* prefix : kRemovedPrefixes) {
      if (StartsWith(*entry, prefix)) {
        names.emplace_back(*entry, static_cast<size_t>(equals - *entry));
        break;
      }
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> CloseDebugDoorsInEnvironment() {
  std::vector<std::string> closed;
  std::vector<std::string> names = PrefixedNames();
  for (const char* name : kRemoved) {
    if (std::getenv(name) != nullptr) names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (std::getenv(name.c_str()) == nullptr) continue;  // named twice
    unsetenv(name.c_str());
    LogWarning("removed %s from the environment: it opens a debugging door", name.c_str());
    closed.push_back(name);
  }
  for (const char* name : kModuleLists) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string kept = KeepAccessibilityModules(value);
    if (kept == value) continue;
    if (kept.empty()) {
      unsetenv(name);
      LogWarning("removed %s from the environment: it loads modules into the toolkit", name);
    } else {
      setenv(name, kept.c_str(), 1);
      LogWarning("removed modules other than the accessibility bridge from %s", name);
    }
    closed.emplace_back(name);
  }
  return closed;
}

void DisableInspectorKeys() {
  // GTK 4 and later GTK 3 releases have a setting for it; where it exists, it
  // is set by the application, which outranks the user's settings.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr &&
      g_object_class_find_property(G_OBJECT_GET_CLASS(settings),
                                   "gtk-enable-inspector-keybinding") != nullptr) {
    g_object_set(settings, "gtk-enable-inspector-keybinding", FALSE, nullptr);
  }
  // GTK 3.24 asks org.gtk.Settings.Debug enable-inspector-keybinding when one of
  // the window's key bindings fires; without the bindings there is nothing to ask.
  auto* window_class = static_cast<GtkWindowClass*>(g_type_class_ref(GTK_TYPE_WINDOW));
  GtkBindingSet* bindings = gtk_binding_set_by_class(window_class);
  for (const guint key : {GDK_KEY_I, GDK_KEY_D}) {
    gtk_binding_entry_remove(bindings, key,
                             static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  }
  g_type_class_unref(window_class);
}

}  // namespace opl
