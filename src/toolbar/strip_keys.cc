/*
 * Installs a key filter on the strip and on each of its pop-ups when constructed, and moves the
 * focus from there. The handlers return true for a key they acted on and false for one they leave
 * alone. Both send F6 through Leave, which hides open pop-ups before the focus moves on. TakeFocus
 * records the window that Escape, and Leave without a callback, go back to.
 */
#include "toolbar/strip_keys.h"

#include <gtk/gtk.h>

#include <utility>

#include "toolbar/accessibility.h"

namespace opl {
namespace {

// Drawn only while the focus is visible, that is after the candidate has used
// the keyboard in the window: a thick ring inside the control's edge, so that
// the strip's narrow margins cannot cut it off.
constexpr char kFocusRingCss[] =
    ".opl-focus-ring button:focus, .opl-focus-ring scale:focus {"
    "  outline-color: #1c71d8; outline-style: solid; outline-width: 3px;"
    "  outline-offset: -4px; }";

// The style sheet is added once for the whole screen, but its rules match only inside windows
// given the class below, so each window needs its own call.
void AddFocusRing(wxWindow& window) {
  static bool installed = false;
  if (!installed) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kFocusRingCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference, so the style stays in force.
    g_object_unref(provider);
    installed = true;
  }
  if (GtkWidget* widget = window.GetHandle()) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "opl-focus-ring");
  }
}

// Caps Lock and Num Lock also appear in key.state; leaving them out lets Escape work while they
// are on.
constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

bool IsPaneKey(const GdkEventKey& key) {
  // F6 and Ctrl+F6 forward, with Shift back; Alt+F6 is left alone.
  return key.keyval == GDK_KEY_F6 && (key.state & (GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

int PaneDirection(const GdkEventKey& key) { return (key.state & GDK_SHIFT_MASK) != 0 ? -1 : 1; }

bool IsPlainEscape(const GdkEventKey& key) {
  return key.keyval == GDK_KEY_Escape && (key.state & kModifiers) == 0;
}

}  // namespace

StripKeys::StripKeys(wxTopLevelWindow& strip, wxWindow& first, std::vector<PopupOf> popups)
    : strip_(strip), first_(first), popups_(std::move(popups)) {
  AddFocusRing(strip_);
  FilterKeys(strip_, [this](const GdkEventKey& key) { return OnStripKey(key); });
  for (const PopupOf& popup : popups_) {
    AddFocusRing(*popup.popup);
    FilterKeys(*popup.popup,
               [this, popup](const GdkEventKey& key) { return OnPopupKey(popup, key); });
  }
}

void StripKeys::TakeFocus(wxTopLevelWindow* from) {
  // A weak reference: it turns null when that window is destroyed, and Escape in the strip is then
  // not consumed.
  if (from != nullptr) return_to_ = from;
  MoveFocusTo(strip_, &first_);
}

bool StripKeys::OnStripKey(const GdkEventKey& key) {
  if (IsPaneKey(key)) {
    Leave(PaneDirection(key));
    return true;
  }
  if (IsPlainEscape(key) && return_to_) {
    MoveFocusTo(*return_to_, nullptr);
    return true;
  }
  return false;
}

bool StripKeys::OnPopupKey(const PopupOf& popup, const GdkEventKey& key) {
  if (IsPaneKey(key)) {
    popup.popup->Show(false);
    Leave(PaneDirection(key));
    return true;
  }
  if (IsPlainEscape(key)) {
    popup.popup->Show(false);
    MoveFocusTo(strip_, popup.button);
    return true;
  }
  return false;
}

// The callback takes precedence; without one the direction is ignored, so F6 and Shift+F6 both go
// back to return_to_.
void StripKeys::Leave(int direction) {
  for (const PopupOf& popup : popups_) {
    if (popup.popup->IsShown()) popup.popup->Show(false);
  }
  if (leave_) {
    leave_(direction);
  } else if (return_to_) {
    MoveFocusTo(*return_to_, nullptr);
  }
}

}  // namespace opl
