/*
 * Keeps a black window over each display except the exam's and reports the exam display's geometry
 * when it changes. Start does the first Update, then connects three toolkit signals and a timer
 * that all lead back to Update. Update compares a fresh list with shown_ and returns at once when
 * they are equal, so frequent calls cost little. The signals and the timer hold a bare pointer to
 * the object, which is why the destructor removes them before it destroys the covers.
 */
#include "shell/display_covers.h"

#include <algorithm>
#include <string>

#include "shell/display.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

namespace {

// How often the list of displays is read again.
constexpr guint kCheckMs = 250;

constexpr char kCoverCss[] = "window.opl-cover { background-color: #000000; }";

// The provider serves the whole screen, so one installation covers every window made later; the
// class in the selector keeps it off other windows. The screen holds its own reference, so ours is
// dropped.
void InstallCoverStyle() {
  static bool installed = false;
  if (installed) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCoverCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  installed = true;
}

// Undecorated, above every normal window, never in a task list and never
// taking the keyboard: nothing on it can be used.
GtkWidget* MakeCover() {
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(cover), "");
  gtk_style_context_add_class(gtk_widget_get_style_context(cover), "opl-cover");
  gtk_window_set_decorated(GTK_WINDOW(cover), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(cover), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(cover), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(cover), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(cover), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(cover), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(cover), FALSE);
  gtk_widget_set_app_paintable(cover, FALSE);
  // The window manager may place a new window by its own rules; it goes back
  // onto its display once mapped.
  g_signal_connect(cover, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                     const auto* area = static_cast<const GdkRectangle*>(
                         g_object_get_data(G_OBJECT(widget), "opl-area"));
                     if (area != nullptr) gtk_window_move(GTK_WINDOW(widget), area->x, area->y);
                     return FALSE;
                   }),
                   nullptr);
  return cover;
}

void PlaceCover(GtkWidget* cover, const Monitor& monitor) {
  auto* area = g_new(GdkRectangle, 1);
  *area = {monitor.geometry.x, monitor.geometry.y, monitor.geometry.width, monitor.geometry.height};
  // The map-event handler reads this rectangle, so it must be stored before the window is shown.
  // GLib frees the old one when a cover is placed again, and the last one with the widget.
  g_object_set_data_full(G_OBJECT(cover), "opl-area", area, g_free);
  gtk_window_move(GTK_WINDOW(cover), area->x, area->y);
  gtk_window_resize(GTK_WINDOW(cover), area->width, area->height);
  // MakeCover makes the window non-resizable, and GTK sizes such a window by its size request, so
  // this call is needed besides the resize.
  gtk_widget_set_size_request(cover, area->width, area->height);
  gtk_widget_show(cover);
}

// Lists of different length are unequal, and order counts. The work area is left out: covers and
// the reported rectangle use the geometry alone, so a panel that moves causes no update.
bool SameMonitors(const std::vector<Monitor>& a, const std::vector<Monitor>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Monitor& x, const Monitor& y) {
    return x.name == y.name && x.geometry == y.geometry && x.primary == y.primary;
  });
}

}  // namespace

DisplayCovers::DisplayCovers(const DisplayChoice& choice, ExamDisplayCallback on_exam_display)
    : choice_(choice), on_exam_display_(std::move(on_exam_display)) {}

DisplayCovers::~DisplayCovers() {
  if (check_ != 0) g_source_remove(check_);
  for (size_t i = 0; i < handlers_.size(); ++i) {
    // Relies on the order in which Start fills handlers_: the first two belong to display_, the
    // third to screen_. A handler added there must be matched here. If Start returned early, the
    // list is empty.
    g_signal_handler_disconnect(i < 2 ? static_cast<gpointer>(display_) : screen_, handlers_[i]);
  }
  for (GtkWidget* cover : covers_) gtk_widget_destroy(cover);
}

void DisplayCovers::Start() {
  display_ = gdk_display_get_default();
  screen_ = gdk_screen_get_default();
  if (display_ == nullptr || screen_ == nullptr) return;
  InstallCoverStyle();
  const std::vector<Monitor> monitors = ListMonitors();
  if (!choice_.primary()) {
    const std::vector<Monitor> monitors = ListMonitors();
    const bool connected = std::any_of(monitors.begin(), monitors.end(), [this](const Monitor& m) {
      return (!choice_.name.empty() && m.name == choice_.name) || m.index == choice_.index;
    });
    // This only logs, once at the start; the fallback itself is made by FindExamMonitor in each
    // Update.
    if (!connected) {
      const std::string name =
          choice_.name.empty() ? std::to_string(choice_.index) : Printable(choice_.name);
      LogWarning("display %s is not connected; the exam uses the primary display", name.c_str());
    }
  }
  // The covers are up before any signal is connected, and on_exam_display can already be called
  // before Start returns.
  Update();
  handlers_.push_back(
      g_signal_connect_swapped(display_, "monitor-added", G_CALLBACK(OnMonitorsChanged), this));
  handlers_.push_back(
      g_signal_connect_swapped(display_, "monitor-removed", G_CALLBACK(OnMonitorsChanged), this));
  handlers_.push_back(
      g_signal_connect_swapped(screen_, "monitors-changed", G_CALLBACK(OnMonitorsChanged), this));
  // Monitors an administrator defines on an output (xrandr --setmonitor) come
  // without an event.
  check_ = g_timeout_add(
      kCheckMs,
      [](gpointer self) -> gboolean {
        static_cast<DisplayCovers*>(self)->Update();
        return G_SOURCE_CONTINUE;
      },
      this);
}

// The swapped connection passes the object first, so one function serves three signals whatever
// other arguments they carry.
void DisplayCovers::OnMonitorsChanged(gpointer self) {
  static_cast<DisplayCovers*>(self)->Update();
}

void DisplayCovers::Update() {
  const std::vector<Monitor> monitors = ListMonitors();
  // started_ lets the first call through even when no monitor is listed, as that list would equal
  // the empty shown_.
  if (started_ && SameMonitors(monitors, shown_)) return;
  if (started_) LogInfo("the displays changed");
  started_ = true;
  shown_ = monitors;
  const size_t exam = FindExamMonitor(monitors, choice_);
  size_t used = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (i == exam) {
      LogInfo("display %s: the exam's", DescribeMonitor(monitors[i]).c_str());
      continue;
    }
    LogInfo("display %s: covered", DescribeMonitor(monitors[i]).c_str());
    // Covers are reused in list order, not tied to a display. Going from three displays to two
    // leaves one cover used out of two; it is moved if needed, and the loop below destroys the
    // other.
    if (used == covers_.size()) covers_.push_back(MakeCover());
    PlaceCover(covers_[used++], monitors[i]);
  }
  while (covers_.size() > used) {
    gtk_widget_destroy(covers_.back());
    covers_.pop_back();
  }
  // With no monitors, exam is 0 and would index past the end. exam_ keeps its last value, so a
  // display that comes back with the same geometry causes no callback.
  if (monitors.empty()) return;
  const wxRect geometry = monitors[exam].geometry;
  if (geometry != exam_) {
    exam_ = geometry;
    if (on_exam_display_) on_exam_display_(exam_);
  }
}

}  // namespace opl
