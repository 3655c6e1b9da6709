// What assistive technology and the keyboard need from our windows on GTK:
// names, descriptions and roles set through ATK on a control's widget (what a
// screen reader announces; wxWidgets' own accessibility layer exists only on
// Windows), a filter that sees a window's keys before any control in it, and
// moving the keyboard focus between our top-level windows with the focus
// ring shown.
//
// Threads: user-interface thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

class wxTopLevelWindow;
class wxWindow;

namespace opl {

// The control's own widget, or the first widget of `type` inside it (a
// wxSlider is a box around its scale); null when there is none.
GtkWidget* FindWidget(wxWindow& window, GType type);

void SetAccessibleName(wxWindow& window, const std::string& name);
void SetAccessibleDescription(wxWindow& window, const std::string& description);
void SetAccessibleRole(wxWindow& window, AtkRole role);
// For states that change: set only when the text differs, since every set
// is announced to assistive technology as a change.
void UpdateAccessibleName(AtkObject& accessible, const std::string& name);
void UpdateAccessibleName(wxWindow& window, const std::string& name);
void UpdateAccessibleDescription(wxWindow& window, const std::string& description);

// From now on every message dialog of the process is announced by its title
// rather than by its kind alone. Once per process; later calls do nothing.
void NameMessageDialogsByTitle();

// Names every text field and list of a dialog after the text just before it,
// as a sighted candidate reads the dialog: the password prompts' fields are
// otherwise announced as nameless "password text".
void NameDialogFields(wxWindow& dialog);

// Called with every key pressed in the window before the control that has the
// focus sees it; true consumes the key.
using KeyFilter = std::function<bool(const GdkEventKey& key)>;
void FilterKeys(wxTopLevelWindow& window, KeyFilter filter);

// Whether the event being handled now came from the keyboard (a button
// activated with Enter or Space rather than clicked).
bool HandlingKeyboardEvent();

// The desktop's text scaling: its font resolution (GTK's gtk-xft-dpi, which
// the desktop's settings daemon or Xft.dpi sets) over the standard 96 dpi; 1
// when the desktop sets none.
double DesktopTextScale();

// Activates the window (the window manager gives it the keyboard), shows the
// focus ring in it and gives the focus to control, or to the control that last
// had it when control is null.
void MoveFocusTo(wxTopLevelWindow& window, wxWindow* control);

}  // namespace opl
