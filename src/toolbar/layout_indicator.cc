/*
 * Shows the active keyboard layout's code on a button that switches to the next layout when
 * clicked. Construction, the layout watch and a successful click all end in ShowActiveLayout,
 * which reads the server's layouts afresh, so the label follows what the server reports, not what
 * was asked for.
 */
#include "toolbar/layout_indicator.h"

#include <wx/font.h>

#include "toolbar/accessibility.h"
#include "util/error.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {

LayoutIndicator::LayoutIndicator(wxWindow* parent, int icon_size)
    : wxButton(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
               wxDefaultValidator, "keyboard-layout") {
  SetFont(
      wxFont(wxSize(0, icon_size / 2), wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  SetAccessibleDescription(
      *this,
      StringFormat(Tr("Switches to the next keyboard layout, as %s does"), kLayoutSwitchKeys));
  // Named while hidden too: a screen reader never meets a nameless button.
  SetAccessibleName(*this, Tr("Keyboard layout"));
  Bind(wxEVT_BUTTON, &LayoutIndicator::OnClick, this);
  Result<std::unique_ptr<LayoutWatch>> watch = LayoutWatch::Start([this] { ShowActiveLayout(); });
  if (watch.ok()) {
    watch_ = std::move(watch.value());
  } else {
    // Without the watch the button still works, but after construction only its own clicks refresh
    // it.
    LogWarning("the keyboard layout indicator does not follow the keys: %s",
               watch.error().detail.c_str());
  }
  ShowActiveLayout();
}

void LayoutIndicator::ShowActiveLayout() {
  Result<ServerLayouts> read = ReadServerLayouts();
  // A failed read counts as no layouts: the button hides and OnClick returns early.
  layouts_ = read.ok() ? std::move(read.value()) : ServerLayouts();
  const bool shown = layouts_.layouts.size() >= 2;
  if (!layouts_.layouts.empty()) {
    const ServerLayout& active = layouts_.layouts[static_cast<size_t>(layouts_.active)];
    const wxString label = wxString::FromUTF8(active.code);
    if (GetLabel() != label) SetLabel(label);
    SetAccessibleName(*this, StringFormat(Tr("Keyboard layout: %s"), active.name.c_str()));
  }
  // Laid out again even when it stays shown, since a new label can change the button's width.
  if (IsShown() != shown || shown) {
    Show(shown);
    if (GetParent() != nullptr) GetParent()->Layout();
  }
}

void LayoutIndicator::OnClick(wxCommandEvent&) {
  if (layouts_.layouts.size() < 2) return;
  // Wraps round: with 3 layouts and 2 active, (2 + 1) % 3 gives 0.
  const int next = (layouts_.active + 1) % static_cast<int>(layouts_.layouts.size());
  const Error switched = ActivateLayout(next);
  if (!switched.ok()) {
    LogWarning("cannot switch the keyboard layout: %s", switched.detail.c_str());
    return;
  }
  // The watch reports the switch too; reading now shows it at once.
  ShowActiveLayout();
}

}  // namespace opl
