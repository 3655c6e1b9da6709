// WindowManagerWatch: notices when the window manager goes away and when one
// is back (the root window's _NET_SUPPORTING_WM_CHECK names a live window that
// names itself), logs both, and keeps the keyboard on the exam: without a
// window manager nobody gives the focus to a window, so the watch gives it to
// the active window itself at once, and once a window manager is back it asks
// that one to activate the window again.
//
// Threads: user-interface thread only (GDK's event filter).
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <glib.h>

#include <functional>

class wxTopLevelWindow;

namespace opl {

class WindowManagerWatch {
 public:
  // active: the window that should have the keyboard (or null). Starts at
  // once; the toolkit's display must be open.
  explicit WindowManagerWatch(std::function<wxTopLevelWindow*()> active);
  ~WindowManagerWatch();
  WindowManagerWatch(const WindowManagerWatch&) = delete;
  WindowManagerWatch& operator=(const WindowManagerWatch&) = delete;

 private:
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static gboolean OnRefocus(gpointer self);
  void Check();
  ::Window FindWindowManager() const;
  void FocusDirectly();
  void StartRefocus();

  const std::function<wxTopLevelWindow*()> active_;
  Display* display_ = nullptr;
  ::Window root_ = 0;
  Atom check_atom_ = 0;
  ::Window manager_ = 0;  // the live check window, 0 while there is none
  guint refocus_ = 0;
  int refocus_tries_ = 0;
};

}  // namespace opl
