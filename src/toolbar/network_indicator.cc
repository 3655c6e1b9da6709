/*
 * Turns the readings and network lists its owner hands in into the button's icon, the entries of
 * its pop-up and the texts for assistive technology. SetSignal changes the icon and SetNetworks
 * the list; both call Describe, so the button's description follows whichever came last. A click
 * toggles the pop-up, and a pick in it goes to the callback given at construction.
 */
#include "toolbar/network_indicator.h"

#include <gtk/gtk.h>

#include <utility>

#include "toolbar/accessibility.h"
#include "toolbar/toolbar_math.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {
namespace {

// Ctrl, Shift or Super rules the key out; Alt is not tested, so Alt+Down still counts.
bool IsListKey(const GdkEventKey& key) {
  switch (key.keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Home:
    case GDK_KEY_End:
    case GDK_KEY_Page_Up:
    case GDK_KEY_Page_Down:
      return (key.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK)) == 0;
    default:
      return false;
  }
}

}  // namespace

// The base class is built before frames_, so frames.front() is read before the vector is moved
// from; it must hold at least one bitmap.
NetworkIndicator::NetworkIndicator(wxWindow* parent, std::vector<wxBitmap> frames, bool kiosk_mode,
                                   ChoicePopup::Callback on_chosen)
    : wxBitmapButton(parent, wxID_ANY, frames.front()), frames_(std::move(frames)) {
  popup_ = new ChoicePopup(this, kiosk_mode, std::move(on_chosen));
  SetAccessibleName(*this, Tr("WiFi networks"));
  SetAccessibleName(*popup_, Tr("WiFi networks"));
  SetAccessibleName(*popup_->GetContent(), Tr("WiFi networks"));
  SetNetworks({}, false);
  Bind(wxEVT_BUTTON, &NetworkIndicator::OnClick, this);
  // A closed list would take each arrow as a choice, and a choice joins the
  // network; so the arrows open the list, where they only move.
  FilterKeys(*popup_, [this](const GdkEventKey& key) {
    if (!IsListKey(key)) return false;
    GtkWidget* combo = FindWidget(*popup_->GetContent(), GTK_TYPE_COMBO_BOX);
    if (combo == nullptr) return false;
    gtk_combo_box_popup(GTK_COMBO_BOX(combo));
    return true;
  });
}

void NetworkIndicator::SetSignal(std::optional<int> signal_percent, bool online,
                                 const std::vector<Wlan::Network>& networks) {
  // An unknown reading leaves logged_signal_ alone, so 60, unknown, 60 logs one line; as it starts
  // at 0, a first reading of 0 logs none.
  if (signal_percent && *signal_percent != logged_signal_) {
    LogInfo("WiFi signal strength is %d%%", *signal_percent);
    logged_signal_ = *signal_percent;
  }
  const int frame =
      signal_percent ? NetworkFrame(*signal_percent, online) : IndicatorFrames::kUnknown;
  if (const wxBitmap* icon = frames_.Change(frame)) SetBitmapLabel(*icon);
  Describe(networks, online);
}

void NetworkIndicator::SetNetworks(const std::vector<Wlan::Network>& networks, bool online) {
  const NetworkChoices choices = MakeNetworkChoices(networks);
  popup_->SetChoices(choices.entries, choices.selection);
  Describe(networks, online);
  GtkWidget* combo = FindWidget(*popup_->GetContent(), GTK_TYPE_COMBO_BOX);
  if (combo == nullptr) return;
  // The entries show the bare names; their accessible names add the signal and
  // whether the network is secured or joined.
  AtkObject* menu = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo));
  const int count = menu != nullptr ? atk_object_get_n_accessible_children(menu) : 0;
  // Row 0 is the entry for no connection, so row i belongs to networks[i - 1]: three networks fill
  // rows 0 to 3. The second bound keeps that index inside the vector if the menu has more rows.
  for (int i = 0; i < count && static_cast<size_t>(i) <= networks.size(); ++i) {
    AtkObject* item = atk_object_ref_accessible_child(menu, i);
    if (item == nullptr) continue;
    UpdateAccessibleName(*item, i == 0 ? Tr("Disconnected") : NetworkEntryText(networks[i - 1]));
    g_object_unref(item);
  }
}

void NetworkIndicator::Describe(const std::vector<Wlan::Network>& networks, bool online) {
  UpdateAccessibleDescription(*this, NetworkStateText(networks, online));
}

void NetworkIndicator::OnClick(wxCommandEvent&) {
  popup_->Show(!popup_->IsShown());
  // After a pointer click the auto-hide timer started by Show keeps running; from the keyboard,
  // FocusContent stops it.
  if (popup_->IsShown() && HandlingKeyboardEvent()) popup_->FocusContent();
}

}  // namespace opl
