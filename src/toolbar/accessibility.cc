#include "toolbar/accessibility.h"

#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <cmath>

namespace opl {
namespace {

struct Search {
  GType type;
  GtkWidget* found = nullptr;
};

void SearchIn(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<Search*>(data);
  if (search->found != nullptr) return;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, search->type)) {
    search->found = widget;
    return;
  }
  // forall, not foreach: a control's own parts are internal children.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), SearchIn, data);
}

AtkObject* AccessibleOf(wxWindow& window) {
  GtkWidget* widget = window.GetHandle();
  return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

// The texts before each field, as they read from top to bottom.
void NameFieldsIn(wxWindow& parent, std::string& label) {
  for (wxWindow* child : parent.GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      const std::string line = text->GetLabel().utf8_string();
      if (!line.empty()) label += (label.empty() ? "" : " ") + line;
    } else if (dynamic_cast<wxTextCtrl*>(child) != nullptr ||
               dynamic_cast<wxListBox*>(child) != nullptr ||
               dynamic_cast<wxChoice*>(child) != nullptr) {
      if (!label.empty()) SetAccessibleName(*child, label);
      label.clear();
    } else {
      NameFieldsIn(*child, label);
    }
  }
}

// GTK names a message dialog after its kind ("Information", "Error"); its
// title says what it is about ("Connection Succeeded").
gboolean OnMap(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (object == nullptr || !GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
  const gchar* title = gtk_window_get_title(GTK_WINDOW(object));
  if (title != nullptr && *title != '\0') {
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(object)), title);
  }
  return TRUE;  // stays connected
}

gboolean OnEvent(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->type != GDK_KEY_PRESS) return FALSE;
  return (*static_cast<KeyFilter*>(data))(event->key) ? TRUE : FALSE;
}

}  // namespace

GtkWidget* FindWidget(wxWindow& window, GType type) {
  Search search{type};
  if (GtkWidget* widget = window.GetHandle()) SearchIn(widget, &search);
  return search.found;
}

void SetAccessibleName(wxWindow& window, const std::string& name) {
  if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_name(accessible, name.c_str());
}

void SetAccessibleDescription(wxWindow& window, const std::string& description) {
  if (AtkObject* accessible = AccessibleOf(window)) {
    atk_object_set_description(accessible, description.c_str());
  }
}

void UpdateAccessibleName(AtkObject& accessible, const std::string& name) {
  const char* current = atk_object_get_name(&accessible);
  if (current == nullptr || name != current) atk_object_set_name(&accessible, name.c_str());
}

void UpdateAccessibleName(wxWindow& window, const std::string& name) {
  if (AtkObject* accessible = AccessibleOf(window)) UpdateAccessibleName(*accessible, name);
}

void UpdateAccessibleDescription(wxWindow& window, const std::string& description) {
  AtkObject* accessible = AccessibleOf(window);
  if (accessible == nullptr) return;
  const char* current = atk_object_get_description(accessible);
  if (current == nullptr || description != current) {
    atk_object_set_description(accessible, description.c_str());
  }
}

void SetAccessibleRole(wxWindow& window, AtkRole role) {
  if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_role(accessible, role);
}

void NameDialogFields(wxWindow& dialog) {
  std::string label;
  NameFieldsIn(dialog, label);
}

void FilterKeys(wxTopLevelWindow& window, KeyFilter filter) {
  GtkWidget* widget = window.GetHandle();
  if (widget == nullptr) return;
  // "event" comes before "key-press-event", where wxWidgets hands the key to
  // the focused control first (a page takes every key it is given).
  g_signal_connect_data(
      widget, "event", G_CALLBACK(OnEvent), new KeyFilter(std::move(filter)),
      [](gpointer data, GClosure*) { delete static_cast<KeyFilter*>(data); }, GConnectFlags(0));
}

bool HandlingKeyboardEvent() {
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return false;
  const bool keyboard = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
  gdk_event_free(event);
  return keyboard;
}

double DesktopTextScale() {
  // The setting, not the screen's resolution: GTK scales its fonts by the
  // setting however it was set (the settings daemon or settings.ini), but
  // passes only the daemon's value on to the screen.
  GtkSettings* settings = gtk_settings_get_default();
  gint dpi = -1;
  if (settings != nullptr) g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

void NameMessageDialogsByTitle() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMap, nullptr, nullptr);
}

void MoveFocusTo(wxTopLevelWindow& window, wxWindow* control) {
  GtkWidget* widget = window.GetHandle();
  if (widget == nullptr) return;
  // The time of the key that asked for the move: the window manager gives the
  // focus to a request at least as new as the candidate's last input.
  gtk_window_present_with_time(GTK_WINDOW(widget), gtk_get_current_event_time());
  gtk_window_set_focus_visible(GTK_WINDOW(widget), TRUE);
  if (control != nullptr) control->SetFocus();
}

}  // namespace opl
