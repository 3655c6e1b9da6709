/*
 * Reads the connected monitors afresh on each call and picks the one for the exam. ListMonitors
 * asks RandR and turns to GDK's list when RandR gives nothing. FindExamMonitor chooses from such a
 * list, and GetDisplayArea joins the two to give the rectangle for windows. Nothing is cached, so
 * a caller that keeps a list must compare it with a new one to notice a change.
 */
#include "shell/display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "util/error.h"

namespace opl {

namespace {

wxRect ToRect(const GdkRectangle& r) { return wxRect(r.x, r.y, r.width, r.height); }

// The toolkit's own list, where RandR lists no monitors (a server without
// RandR 1.5).
std::vector<Monitor> ToolkitMonitors(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* gdk_monitor = gdk_display_get_monitor(display, i);
    if (gdk_monitor == nullptr) continue;
    Monitor monitor;
    // GDK's number, not the position in the result: after a skipped null monitor the two differ.
    monitor.index = i;
    if (const char* model = gdk_monitor_get_model(gdk_monitor)) monitor.name = model;
    GdkRectangle rectangle;
    gdk_monitor_get_geometry(gdk_monitor, &rectangle);
    monitor.geometry = ToRect(rectangle);
    gdk_monitor_get_workarea(gdk_monitor, &rectangle);
    monitor.work_area = ToRect(rectangle);
    monitor.primary = gdk_monitor_is_primary(gdk_monitor) != FALSE;
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

}  // namespace

// RandR's monitors, which include those an administrator defines on one output
// (xrandr --setmonitor) and those of outputs the toolkit has not yet heard of.
// Their work area is the toolkit's for the same place, or the whole monitor.
std::vector<Monitor> ListMonitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  if (!GDK_IS_X11_DISPLAY(display)) return ToolkitMonitors(display);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  if (!XRRQueryExtension(xdisplay, &event_base, &error_base)) return ToolkitMonitors(display);
  int count = 0;
  // True asks for active monitors only. On failure the result is null, the loop does not run, and
  // the toolkit's list is returned at the end.
  XRRMonitorInfo* info = XRRGetMonitors(xdisplay, DefaultRootWindow(xdisplay), True, &count);
  for (int i = 0; i < count && info != nullptr; ++i) {
    Monitor monitor;
    monitor.index = i;
    if (char* name = XGetAtomName(xdisplay, info[i].name)) {
      monitor.name = name;
      XFree(name);
    }
    monitor.geometry = wxRect(info[i].x, info[i].y, info[i].width, info[i].height);
    monitor.work_area = monitor.geometry;
    monitor.primary = info[i].primary != 0;
    // GDK is asked by position because its list need not match RandR's. A monitor of 1920x1080 at
    // +1920+0 is looked up at 2880,540.
    const wxPoint centre(info[i].x + info[i].width / 2, info[i].y + info[i].height / 2);
    if (GdkMonitor* gdk_monitor = gdk_display_get_monitor_at_point(display, centre.x, centre.y)) {
      GdkRectangle area;
      gdk_monitor_get_workarea(gdk_monitor, &area);
      // For a point on no monitor it knows, GDK returns the nearest one; the intersection is then
      // empty and the whole monitor stays the work area. On an output split into halves it trims
      // the area: 1920x1040+0+40 becomes 960x1040+0+40 for the left half.
      const wxRect work = ToRect(area).Intersect(monitor.geometry);
      if (!work.IsEmpty()) monitor.work_area = work;
    }
    monitors.push_back(std::move(monitor));
  }
  if (info != nullptr) XRRFreeMonitors(info);
  return monitors.empty() ? ToolkitMonitors(display) : monitors;
}

// The first monitor in list order that matches the name or the index wins; an empty name or a
// negative index matches nothing. The result is a position in monitors, not Monitor::index. It is
// 0 for an empty list too, so callers must test for that before indexing.
size_t FindExamMonitor(const std::vector<Monitor>& monitors, const DisplayChoice& choice) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (!choice.name.empty() && monitors[i].name == choice.name) return i;
    if (choice.index >= 0 && monitors[i].index == choice.index) return i;
  }
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  return 0;
}

wxRect GetDisplayArea(const Config& config) {
  const std::vector<Monitor> monitors = ListMonitors();
  if (monitors.empty()) return wxRect(0, 0, 0, 0);
  const Monitor& exam = monitors[FindExamMonitor(monitors, config.display)];
  return config.kioskMode ? exam.geometry : exam.work_area;
}

std::string DescribeMonitor(const Monitor& monitor) {
  const wxRect& g = monitor.geometry;
  // %+d always writes a sign, so a monitor left of the origin reads 1920x1080-1920+0.
  return StringFormat("%d '%s' %dx%d%+d%+d%s", monitor.index, monitor.name.c_str(), g.width,
                      g.height, g.x, g.y, monitor.primary ? " primary" : "");
}

}  // namespace opl
