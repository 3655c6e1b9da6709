#include "toolbar/window_place.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "toolbar/toolbar_math.h"
#include "util/log.h"

namespace opl {

void CentreOn(wxTopLevelWindow& window, const wxRect& area) {
  wxSize size = window.GetMinSize();
  // A dialog whose layout set no minimum still has the size its layout gave it.
  if (size.x <= 0 || size.y <= 0) size = window.GetSize();
  window.Move(CentredStart(area.x, area.width, size.x), CentredStart(area.y, area.height, size.y));
}

void MoveToPlaceWhenMapped(wxTopLevelWindow& window, const wxPoint* place) {
  g_signal_connect(window.GetHandle(), "map-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     const wxPoint& at = *static_cast<const wxPoint*>(data);
                     gtk_window_move(GTK_WINDOW(widget), at.x, at.y);
                     return FALSE;
                   }),
                   const_cast<wxPoint*>(place));
}

wxRect ScreenRectOf(wxWindow& control) {
  GtkWidget* widget = control.GetHandle();
  GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  GdkWindow* top_window = top != nullptr ? gtk_widget_get_window(top) : nullptr;
  int x = 0;
  int y = 0;
  if (top_window == nullptr || !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) {
    return control.GetScreenRect();
  }
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(top_window, &origin_x, &origin_y);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  return wxRect(origin_x + x, origin_y + y, allocation.width, allocation.height);
}

}  // namespace opl

namespace opl {

namespace {

// How soon after another client's change the window is put back: changes come
// in bursts (a move is several configure notices), and one restoration answers
// them all.
constexpr guint kRestoreDelayMs = 150;
// How long after its withdrawal a window that another client unmapped is
// mapped again, and how often at most in a row.
constexpr guint kRemapDelayMs = 300;
constexpr int kRemapTries = 3;
// How long a window stands still at its place before it is kept there.
constexpr guint kSettleMs = 500;

class Keeper {
 public:
  Keeper(GtkWindow* window, const wxPoint* place, std::string name, std::function<void()> destroyed)
      : window_(window), place_(place), name_(std::move(name)), destroyed_(std::move(destroyed)) {}
  ~Keeper() {
    if (timer_ != 0) g_source_remove(timer_);
    if (settle_ != 0) g_source_remove(settle_);
  }

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    static_cast<Keeper*>(self)->Check("moved or resized it");
    return FALSE;
  }
  static gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
      keeper->Restore("iconified it");
    } else if ((event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
      keeper->Restore("made it full screen");
    } else if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
      keeper->Restore("maximised it");
    }
    return FALSE;
  }
  static gboolean OnUnmap(GtkWidget* widget, GdkEvent*, gpointer self) {
    // The program's own Hide has made the widget invisible by now.
    if (gtk_widget_get_visible(widget)) static_cast<Keeper*>(self)->Restore("unmapped it");
    return FALSE;
  }
  static gboolean OnDestroyEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    if (keeper->destroyed_) keeper->destroyed_();
    return FALSE;
  }

 private:
  // Before the window has stood at its place for a moment, the window manager
  // and the toolkit are still placing and sizing it; from then on every
  // difference is someone else's doing.
  void Check(const char* what) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    if (!armed_) {
      if (settle_ != 0) g_source_remove(settle_);
      settle_ = x == place_->x && y == place_->y ? g_timeout_add(kSettleMs, OnSettled, this) : 0;
      return;
    }
    if (x != place_->x || y != place_->y || width != size_.x || height != size_.y) Restore(what);
  }

  static gboolean OnSettled(gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    keeper->settle_ = 0;
    int width = 0, height = 0;
    gtk_window_get_size(keeper->window_, &width, &height);
    keeper->size_ = wxSize(width, height);
    keeper->armed_ = true;
    LogDebug("keeping the window \"%s\" at %d,%d, %dx%d", keeper->name_.c_str(), keeper->place_->x,
             keeper->place_->y, width, height);
    return G_SOURCE_REMOVE;
  }

  void Restore(const char* what) {
    if (!armed_ || timer_ != 0) return;
    what_ = what;
    timer_ = g_timeout_add(kRestoreDelayMs, OnTimer, this);
  }

  static gboolean OnRemap(gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    keeper->timer_ = 0;
    if (!keeper->hidden_) return G_SOURCE_REMOVE;
    keeper->hidden_ = false;
    gtk_widget_show(GTK_WIDGET(keeper->window_));
    // Mapped before the window manager had let go, the window would stand
    // unmanaged; looked at again once it had time to take it.
    keeper->timer_ = g_timeout_add(kRemapDelayMs * 2, OnManaged, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean OnManaged(gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    keeper->timer_ = 0;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(keeper->window_));
    if (window != nullptr && !IsManaged(window) && keeper->remaps_ < kRemapTries) {
      keeper->Remap();
      return G_SOURCE_REMOVE;
    }
    keeper->remaps_ = 0;
    keeper->LogRestored();
    return G_SOURCE_REMOVE;
  }

  static gboolean OnTimer(gpointer self) {
    auto* keeper = static_cast<Keeper*>(self);
    keeper->timer_ = 0;
    keeper->PutBackNow();
    return G_SOURCE_REMOVE;
  }

  void PutBackNow() {
    GtkWidget* widget = GTK_WIDGET(window_);
    if (!gtk_widget_get_visible(widget)) return;  // hidden by the program meanwhile
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window != nullptr) {
      const GdkWindowState state = gdk_window_get_state(gdk_window);
      if ((state & GDK_WINDOW_STATE_FULLSCREEN) != 0) gtk_window_unfullscreen(window_);
      if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0) gtk_window_unmaximize(window_);
      if ((state & GDK_WINDOW_STATE_ICONIFIED) != 0) gtk_window_deiconify(window_);
      if ((state & GDK_WINDOW_STATE_WITHDRAWN) != 0 || !gtk_widget_get_mapped(widget) ||
          !IsManaged(gdk_window)) {
        // Unmapped, or mapped again but left unmanaged by the window manager
        // that let go of it: withdrawn now and mapped anew a moment later, as
        // at the start; then the window manager manages it again, and the map
        // handler moves it to its place.
        Remap();
        return;
      }
    }
    gtk_window_resize(window_, size_.x, size_.y);
    gtk_window_move(window_, place_->x, place_->y);
    LogRestored();
  }

  void Remap() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (window != nullptr) {
      // Also when the toolkit already takes it for unmapped: the window may
      // stand mapped but unmanaged.
      Display* display = GDK_WINDOW_XDISPLAY(window);
      XWithdrawWindow(display, GDK_WINDOW_XID(window), DefaultScreen(display));
    }
    gtk_widget_hide(GTK_WIDGET(window_));
    hidden_ = true;
    ++remaps_;
    if (timer_ == 0) timer_ = g_timeout_add(kRemapDelayMs, OnRemap, this);
  }

  void LogRestored() {
    // The window manager answers the restoration with changes of its own;
    // the window is kept again once it stands still at its place.
    armed_ = false;
    if (settle_ != 0) g_source_remove(settle_);
    settle_ = g_timeout_add(kSettleMs, OnSettled, this);
    LogInfo(LogEvent("window-restored").Reason(what_),
            "put the window \"%s\" back in its place after another program %s", name_.c_str(),
            what_);
  }

  // Whether a window manager manages the window (it set WM_STATE), or none
  // runs (nobody would).
  static bool IsManaged(GdkWindow* window) {
    GdkScreen* screen = gdk_window_get_screen(window);
    if (!gdk_x11_screen_supports_net_wm_hint(screen,
                                             gdk_atom_intern_static_string("_NET_WM_STATE")))
      return true;
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    const gboolean found = gdk_property_get(window, gdk_atom_intern_static_string("WM_STATE"),
                                            GDK_NONE, 0, 2, FALSE, &type, &format, &length, &data);
    g_free(data);
    return found && length > 0;
  }

  GtkWindow* const window_;
  const wxPoint* const place_;
  const std::string name_;
  const std::function<void()> destroyed_;
  bool armed_ = false;
  wxSize size_;
  guint timer_ = 0;
  guint settle_ = 0;
  bool hidden_ = false;  // withdrawn by PutBackNow, to be mapped again
  int remaps_ = 0;
  const char* what_ = "";
};

}  // namespace

void KeepInPlace(wxTopLevelWindow& window, const wxPoint* place, std::string name,
                 std::function<void()> destroyed) {
  GtkWidget* widget = window.GetHandle();
  auto* keeper = new Keeper(GTK_WINDOW(widget), place, std::move(name), std::move(destroyed));
  gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
  g_signal_connect_data(
      widget, "configure-event", G_CALLBACK(Keeper::OnConfigure), keeper,
      +[](gpointer data, GClosure*) { delete static_cast<Keeper*>(data); }, GConnectFlags(0));
  g_signal_connect(widget, "window-state-event", G_CALLBACK(Keeper::OnState), keeper);
  g_signal_connect(widget, "unmap-event", G_CALLBACK(Keeper::OnUnmap), keeper);
  g_signal_connect(widget, "destroy-event", G_CALLBACK(Keeper::OnDestroyEvent), keeper);
}

}  // namespace opl
