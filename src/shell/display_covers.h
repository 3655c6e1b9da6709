// Every display but the exam's shows a plain black window of ours, kept above
// every other window, so that nothing of the desktop or of a program shows
// there (a projector, a mirrored port, a second screen). Displays plugged in,
// removed or changed during the exam are followed as the X server reports
// them (RandR, through the toolkit's monitor signals) and, for monitors that
// come without an event, at the next reading of the list (four a second).
//
// Threads: user-interface thread only.
#pragma once

#include <gtk/gtk.h>
#include <wx/gdicmn.h>

#include <functional>
#include <vector>

#include "logic/config.h"
#include "shell/display.h"

namespace opl {

class DisplayCovers {
 public:
  // Told the exam display's whole area at the start and whenever it changes.
  using ExamDisplayCallback = std::function<void(const wxRect& geometry)>;

  DisplayCovers(const DisplayChoice& choice, ExamDisplayCallback on_exam_display);
  ~DisplayCovers();
  DisplayCovers(const DisplayCovers&) = delete;
  DisplayCovers& operator=(const DisplayCovers&) = delete;

  // Logs the displays, covers all but the exam's and follows their changes.
  void Start();

 private:
  void Update();
  static void OnMonitorsChanged(gpointer self);

  const DisplayChoice choice_;
  const ExamDisplayCallback on_exam_display_;
  std::vector<GtkWidget*> covers_;  // owned toplevels, one per covered display
  std::vector<Monitor> shown_;      // the displays as last laid out
  bool started_ = false;
  guint check_ = 0;  // the timer that reads the displays again
  wxRect exam_;
  GdkScreen* screen_ = nullptr;
  GdkDisplay* display_ = nullptr;
  std::vector<gulong> handlers_;  // on display_ (added, removed), then on screen_
};

}  // namespace opl
