#include "toolbar/window_place.h"

#include <gtk/gtk.h>

namespace opl {

void MoveToPlaceWhenMapped(wxTopLevelWindow& window, const wxPoint* place) {
  g_signal_connect(window.GetHandle(), "map-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     const wxPoint& at = *static_cast<const wxPoint*>(data);
                     gtk_window_move(GTK_WINDOW(widget), at.x, at.y);
                     return FALSE;
                   }),
                   const_cast<wxPoint*>(place));
}

}  // namespace opl
