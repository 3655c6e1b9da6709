// orvanta-pallock-notice [--title TITLE] [--timeout SECONDS] HEADING [PARAGRAPH...]
//
// The exam session runs this when the browser could not start: instead of a black
// screen (and, with auto-login, a session that starts and fails again at once),
// the candidate and the invigilator see why, full screen, until the administrator
// presses Ctrl+Alt+Q or the timeout runs out. The texts come from the session
// script, which also writes them to the journal, in English; the notice shows
// each in the session's language when the catalog has it (the reason, a line
// of the log, stays as given). Only the toolkit: the browser engine may be the
// very thing that failed.
#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/i18n.h"

namespace {

// The texts the exam session passes, for the catalog.
[[maybe_unused]] constexpr const char* kSessionTexts[] = {
    OPL_N_("Orvanta Pallock: the exam cannot start"),
    OPL_N_("The exam cannot start."),
    OPL_N_("Please ask the invigilator."),
};

wxString Translated(const std::string& text) { return wxString::FromUTF8(opl::Tr(text.c_str())); }

struct NoticeOptions {
  std::string title = "Orvanta Pallock";
  long timeout_seconds = 900;
  std::vector<std::string> paragraphs;  // the first one is the heading
};

bool ParseArguments(int argc, char** argv, NoticeOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--title" || arg == "--timeout") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--title") {
        options.title = value;
        continue;
      }
      char* end = nullptr;
      options.timeout_seconds = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || options.timeout_seconds <= 0) return false;
      continue;
    }
    options.paragraphs.push_back(arg);
  }
  return !options.paragraphs.empty();
}

class NoticeFrame : public wxFrame {
 public:
  explicit NoticeFrame(const NoticeOptions& options)
      : wxFrame(nullptr, wxID_ANY, Translated(options.title), wxDefaultPosition, wxDefaultSize,
                wxBORDER_NONE | wxSTAY_ON_TOP),
        timer_(this) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    SetBackgroundColour(wxColour(24, 24, 24));
    auto* panel = new wxPanel(this);
    panel->SetBackgroundColour(GetBackgroundColour());
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Sizes follow the screen, so the text reads from the back of the room on
    // a large display and still fits a small one.
    const int text_height = std::max(14, screen.height / 30);
    const int wrap_width = screen.width * 8 / 10;
    column->AddStretchSpacer();
    for (size_t i = 0; i < options.paragraphs.size(); ++i) {
      auto* text = new wxStaticText(panel, wxID_ANY, Translated(options.paragraphs[i]),
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
      wxFont font = text->GetFont();
      font.SetPixelSize(wxSize(0, i == 0 ? text_height * 3 / 2 : text_height));
      // The heading, and the last paragraph, which says what to do.
      if (i == 0 || i + 1 == options.paragraphs.size()) font.MakeBold();
      text->SetFont(font);
      text->SetForegroundColour(wxColour(240, 240, 240));
      text->Wrap(wrap_width);
      column->Add(text, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, text_height / 2);
    }
    column->AddStretchSpacer();
    panel->SetSizer(column);
    SetPosition(screen.GetPosition());
    SetSize(screen.GetSize());

    Bind(wxEVT_CHAR_HOOK, &NoticeFrame::OnKey, this);
    const long seconds = std::min(options.timeout_seconds, 24L * 3600);
    Bind(wxEVT_TIMER, [this, seconds](wxTimerEvent&) {
      End("closed after its timeout of " + std::to_string(seconds) + " seconds");
    });
    timer_.StartOnce(static_cast<int>(seconds) * 1000);
  }

 private:
  // Ctrl+Alt+Q, the administrator's key: the notice ends, and with it the
  // session. Every other key is swallowed.
  void OnKey(wxKeyEvent& event) {
    const bool ctrl_alt = event.ControlDown() && event.AltDown();
    if (ctrl_alt && (event.GetKeyCode() == 'Q' || event.GetKeyCode() == 'q')) {
      End("closed by the administrator's key");
    }
  }

  // The session's error file says how the notice ended, once.
  void End(const std::string& how) {
    if (ended_) return;
    ended_ = true;
    std::fprintf(stderr, "orvanta-pallock-notice: %s\n", how.c_str());
    std::fflush(stderr);
    Close(true);
  }

  wxTimer timer_;
  bool ended_ = false;
};

class NoticeApp : public wxApp {
 public:
  explicit NoticeApp(NoticeOptions options) : options_(std::move(options)) {}

  bool OnInit() override {
    auto* frame = new NoticeFrame(options_);
    frame->ShowFullScreen(true);
    frame->Raise();
    frame->SetFocus();
    return true;
  }

 private:
  NoticeOptions options_;
};

}  // namespace

int main(int argc, char** argv) {
  NoticeOptions options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: orvanta-pallock-notice [--title TITLE] [--timeout SECONDS] HEADING "
                 "[PARAGRAPH...]\n");
    return 1;
  }
  // The session's display is X11, like the browser's.
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  opl::SetUpTranslations("");
  wxLog::SetLogLevel(wxLOG_Info);
  wxApp::SetInstance(new NoticeApp(std::move(options)));
  return wxEntry(argc, argv);
}
