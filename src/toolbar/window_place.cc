#include "toolbar/window_place.h"

#include <gtk/gtk.h>

#include "toolbar/toolbar_math.h"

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
