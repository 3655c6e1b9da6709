// A modal dialog's window exists only once its ShowModal has begun (a native
// message box makes its GTK dialog there), so the hook watches the open
// dialogs: each, once shown, is kept above normal windows and activated, and
// the innermost gets the keyboard back whenever it lost it (a program's new
// window took it) until it closes. The activation says it comes from a pager,
// which the window manager honours without focus-stealing checks: the program
// in front may have had the keyboard an instant ago.
#include "shell/dialogs_in_front.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>

#include <algorithm>

#include "util/log.h"

namespace opl {
namespace {

constexpr guint kWatchMillis = 50;
constexpr long kSourcePager = 2;

void Activate(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourcePager;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace

DialogsInFront::DialogsInFront() { Register(); }

DialogsInFront::~DialogsInFront() {
  Unregister();
  if (watch_ != 0) g_source_remove(watch_);
}

int DialogsInFront::Enter(wxDialog* dialog) {
  open_.push_back({dialog, false});
  ++open_count_;
  if (watch_ == 0) watch_ = g_timeout_add(kWatchMillis, OnWatch, this);
  return wxID_NONE;  // the dialog is shown as usual
}

void DialogsInFront::Exit(wxDialog* dialog) {
  auto it = std::find_if(open_.rbegin(), open_.rend(),
                         [dialog](const Open& open) { return open.dialog == dialog; });
  if (it == open_.rend()) return;
  open_.erase(std::next(it).base());
  --open_count_;
}

gboolean DialogsInFront::OnWatch(gpointer self) {
  auto* dialogs = static_cast<DialogsInFront*>(self);
  if (dialogs->KeepInFront()) return G_SOURCE_CONTINUE;
  dialogs->watch_ = 0;
  return G_SOURCE_REMOVE;
}

bool DialogsInFront::KeepInFront() {
  if (open_.empty()) return false;
  for (Open& open : open_) {
    if (open.in_front) continue;
    GtkWidget* widget = open.dialog->GetHandle();
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || !gtk_widget_get_mapped(widget)) continue;
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    Activate(widget);
    open.in_front = true;
    // Not its title: that is in the candidate's language, the log in English.
    LogDebug("a dialog of ours is put in front");
  }
  const Open& innermost = open_.back();
  GtkWidget* widget = innermost.dialog->GetHandle();
  if (innermost.in_front && !gtk_window_is_active(GTK_WINDOW(widget))) Activate(widget);
  return true;
}

}  // namespace opl
