/*
 * Handles the keys that move the keyboard between panes and zoom a page. AttachWindowKeys installs
 * a filter that passes each key to OnWindowKey, which tries F6 first and the zoom keys second;
 * true means the key was used here, false leaves it to the page. Nothing is stored between keys: a
 * zoom step starts from the view's current level, and MovePane builds its list of panes anew on
 * each call.
 */
#include "shell/window_keys.h"

#include <gtk/gtk.h>

#include <vector>

#include "logic/zoom.h"
#include "shell/browser_window.h"
#include "shell/window_registry.h"
#include "toolbar/accessibility.h"
#include "toolbar/toolbar.h"
#include "util/log.h"

namespace opl {
namespace {

enum class ZoomKey { kNone, kIn, kOut, kReset };

// Shift is not tested, since many layouts need it for plus; underscore is Shift with minus on such
// layouts. KP_Insert is what the keypad's 0 sends with Num Lock off. Alt or Super makes it a
// different shortcut, which is not taken.
ZoomKey ZoomKeyOf(const GdkEventKey& key) {
  if ((key.state & GDK_CONTROL_MASK) == 0 || (key.state & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) {
    return ZoomKey::kNone;
  }
  switch (key.keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return ZoomKey::kIn;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return ZoomKey::kOut;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return ZoomKey::kReset;
    default:
      return ZoomKey::kNone;
  }
}

void Zoom(WebKitWebView* engine_view, ZoomKey key, const Config& config) {
  const double current = webkit_web_view_get_zoom_level(engine_view);
  double next = ClampZoom(config.zoomFactor);
  if (key == ZoomKey::kIn) next = NextZoom(current, +1);
  if (key == ZoomKey::kOut) next = NextZoom(current, -1);
  if (next == current) return;
  webkit_web_view_set_zoom_level(engine_view, next);
  LogInfo("page zoom %.0f%%", next * 100);
}

bool OnWindowKey(BrowserWindow& view, const GdkEventKey& key, const Config& config,
                 WindowRegistry& windows, const ToolbarSource& toolbar) {
  // Comes before the allowZoom test, so moving between panes works in every exam. Ctrl is not
  // tested, which lets Ctrl+F6 through as well.
  if (key.keyval == GDK_KEY_F6 && (key.state & (GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0) {
    MovePane(windows, &view, (key.state & GDK_SHIFT_MASK) != 0 ? -1 : 1, toolbar());
    return true;
  }
  if (!config.allowZoom) return false;
  const ZoomKey zoom = ZoomKeyOf(key);
  if (zoom == ZoomKey::kNone) return false;
  Zoom(view.engine_view(), zoom, config);
  return true;
}

}  // namespace

void AttachWindowKeys(BrowserWindow& window, const Config& config, WindowRegistry& windows,
                      ToolbarSource toolbar) {
  BrowserWindow* view = &window;
  FilterKeys(window,
             [view, &config, &windows, toolbar = std::move(toolbar)](const GdkEventKey& key) {
               return OnWindowKey(*view, key, config, windows, toolbar);
             });
}

// Clamps as the reset in Zoom does, so Ctrl+0 returns to the level a page started with. 1.0 is
// WebKit's default and needs no call.
void ApplyPageZoom(WebKitWebView* engine_view, const Config& config) {
  const double zoom = ClampZoom(config.zoomFactor);
  if (zoom != config.zoomFactor) {
    LogWarning("zoomFactor %g is outside %g to %g, pages are zoomed to %g", config.zoomFactor,
               kMinZoom, kMaxZoom, zoom);
  }
  if (zoom != 1.0) webkit_web_view_set_zoom_level(engine_view, zoom);
}

void MovePane(WindowRegistry& windows, wxTopLevelWindow* from, int direction, Toolbar* toolbar) {
  std::vector<wxTopLevelWindow*> panes;
  for (BrowserWindow* view : windows.All()) {
    // Hidden windows are left out, as the keyboard would vanish into them.
    if (view->IsShown()) panes.push_back(view);
  }
  if (toolbar != nullptr && toolbar->IsShown()) panes.push_back(toolbar);
  if (panes.empty()) return;
  const int count = static_cast<int>(panes.size());
  int index = -1;
  for (int i = 0; i < count; ++i) {
    if (panes[i] == from) index = i;
  }
  // From a pane that is gone, forward starts at the first and back at the last.
  if (index < 0) index = direction > 0 ? count - 1 : 0;
  // Adding count before the second % handles stepping back from the first pane, as % keeps the
  // sign in C++: with three panes, index 0 and direction -1, -1 % 3 is -1, and (-1 + 3) % 3 gives
  // 2, the last.
  wxTopLevelWindow* next = panes[((index + direction) % count + count) % count];
  if (next == toolbar) {
    // from equals the toolbar here only when it is the sole pane; it is then not passed as the
    // pane it was reached from.
    toolbar->TakeFocus(from != toolbar ? from : nullptr);
    return;
  }
  // The cast holds because every pane but the toolbar came from windows.All().
  auto* view = static_cast<BrowserWindow*>(next);
  MoveFocusTo(*view, nullptr);
  gtk_widget_grab_focus(GTK_WIDGET(view->engine_view()));
}

}  // namespace opl
