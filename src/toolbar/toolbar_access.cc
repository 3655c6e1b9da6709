// The toolbar for assistive technology and the keyboard: what each control is
// called and what state it reports, the keys of the strip and its pop-ups, and
// the focus ring. The keys move the focus only among our own windows; none of
// them reaches the page or leaves the session (quitting still goes through the
// quit dialog).
#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "toolbar/toolbar.h"
#include "toolbar/toolbar_math.h"
#include "util/i18n.h"

namespace opl {
namespace {

// Drawn only while the focus is visible, that is after the candidate has used
// the keyboard in the window: a thick ring inside the control's edge, so that
// the strip's narrow margins cannot cut it off.
constexpr char kFocusRingCss[] =
    ".opl-focus-ring button:focus, .opl-focus-ring scale:focus {"
    "  outline-color: #1c71d8; outline-style: solid; outline-width: 3px;"
    "  outline-offset: -4px; }";

void AddFocusRing(wxWindow& window) {
  static bool installed = false;
  if (!installed) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kFocusRingCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    installed = true;
  }
  if (GtkWidget* widget = window.GetHandle()) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "opl-focus-ring");
  }
}

constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

bool IsPaneKey(const GdkEventKey& key) {
  // F6 and Ctrl+F6 forward, with Shift back; Alt+F6 is left alone.
  return key.keyval == GDK_KEY_F6 && (key.state & (GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

int PaneDirection(const GdkEventKey& key) { return (key.state & GDK_SHIFT_MASK) != 0 ? -1 : 1; }

bool IsPlainEscape(const GdkEventKey& key) {
  return key.keyval == GDK_KEY_Escape && (key.state & kModifiers) == 0;
}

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

void SetNameIfChanged(AtkObject* accessible, const std::string& name) {
  const char* current = atk_object_get_name(accessible);
  if (current == nullptr || name != current) atk_object_set_name(accessible, name.c_str());
}

void SetDescriptionIfChanged(wxWindow& window, const std::string& text) {
  GtkWidget* widget = window.GetHandle();
  if (widget == nullptr) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  const char* current = atk_object_get_description(accessible);
  if (current == nullptr || text != current) atk_object_set_description(accessible, text.c_str());
}

}  // namespace

void Toolbar::MakeAccessible() {
  NameMessageDialogsByTitle();
  SetAccessibleName(*this, Tr("Toolbar"));
  SetAccessibleName(*logo_, "Orvanta Pallock");
  SetAccessibleRole(*logo_, ATK_ROLE_IMAGE);
  SetAccessibleName(*loading_, Tr("Loading"));
  SetAccessibleRole(*loading_, ATK_ROLE_ANIMATION);
  // The clock's name is its text.
  SetAccessibleDescription(*clock_, Tr("Time"));
  SetAccessibleRole(*power_, ATK_ROLE_IMAGE);
  DescribePower(0);
  SetAccessibleName(*network_button_, Tr("WiFi networks"));
  DescribeNetwork();
  SetAccessibleName(*volume_button_, Tr("Volume"));
  DescribeVolume(0);
  SetAccessibleName(*quit_button_, Tr("Quit"));
  SetAccessibleDescription(*quit_button_, Tr("End the exam session"));

  SetAccessibleName(*network_popup_, Tr("WiFi networks"));
  SetAccessibleName(*network_popup_->GetContent(), Tr("WiFi networks"));
  DescribeNetworkList({});
  SetAccessibleName(*volume_popup_, Tr("Volume"));
  if (GtkWidget* scale = FindWidget(*volume_popup_->GetContent(), GTK_TYPE_SCALE)) {
    atk_object_set_name(gtk_widget_get_accessible(scale), Tr("Volume"));
  }

  AddFocusRing(*this);
  AddFocusRing(*network_popup_);
  AddFocusRing(*volume_popup_);
  FilterKeys(*this, [this](const GdkEventKey& key) { return OnStripKey(key); });
  FilterKeys(*network_popup_, [this](const GdkEventKey& key) {
    return OnPopupKey(*network_popup_, *network_button_, key);
  });
  FilterKeys(*volume_popup_, [this](const GdkEventKey& key) {
    return OnPopupKey(*volume_popup_, *volume_button_, key);
  });
}

void Toolbar::TakeFocus(wxTopLevelWindow* from) {
  if (from != nullptr) return_to_ = from;
  MoveFocusTo(*this, network_button_);
}

bool Toolbar::OnStripKey(const GdkEventKey& key) {
  if (IsPaneKey(key)) {
    LeaveStrip(PaneDirection(key));
    return true;
  }
  if (IsPlainEscape(key) && return_to_) {
    MoveFocusTo(*return_to_, nullptr);
    return true;
  }
  return false;
}

bool Toolbar::OnPopupKey(Popup& popup, wxWindow& button, const GdkEventKey& key) {
  if (IsPaneKey(key)) {
    popup.Show(false);
    LeaveStrip(PaneDirection(key));
    return true;
  }
  if (IsPlainEscape(key)) {
    popup.Show(false);
    MoveFocusTo(*this, &button);
    return true;
  }
  // A closed list would take each arrow as a choice, and a choice joins the
  // network; so the arrows open the list, where they only move.
  if (&popup == network_popup_ && IsListKey(key)) {
    if (GtkWidget* combo = FindWidget(*network_popup_->GetContent(), GTK_TYPE_COMBO_BOX)) {
      gtk_combo_box_popup(GTK_COMBO_BOX(combo));
      return true;
    }
  }
  return false;
}

void Toolbar::LeaveStrip(int direction) {
  if (network_popup_->IsShown()) network_popup_->Show(false);
  if (volume_popup_->IsShown()) volume_popup_->Show(false);
  if (leave_) {
    leave_(direction);
  } else if (return_to_) {
    MoveFocusTo(*return_to_, nullptr);
  }
}

void Toolbar::DescribePower(std::optional<int> power_status) {
  if (GtkWidget* widget = power_->GetHandle()) {
    // A power service that does not answer reads as unknown, as its icon shows.
    SetNameIfChanged(gtk_widget_get_accessible(widget),
                     power_status ? PowerText(*power_status) : std::string(Tr("Battery unknown")));
  }
}

void Toolbar::DescribeNetwork() {
  const std::vector<Wlan::Network> networks =
      wlan_.ok() ? wlan_.value()->GetNetworks() : std::vector<Wlan::Network>();
  SetDescriptionIfChanged(*network_button_, NetworkStateText(networks, monitor_.IsOnline()));
}

void Toolbar::DescribeNetworkList(const std::vector<Wlan::Network>& networks) {
  GtkWidget* combo = FindWidget(*network_popup_->GetContent(), GTK_TYPE_COMBO_BOX);
  if (combo == nullptr) return;
  // The entries show the bare names; their accessible names add the signal and
  // whether the network is secured or joined.
  AtkObject* menu = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo));
  const int count = menu != nullptr ? atk_object_get_n_accessible_children(menu) : 0;
  for (int i = 0; i < count && static_cast<size_t>(i) <= networks.size(); ++i) {
    AtkObject* item = atk_object_ref_accessible_child(menu, i);
    if (item == nullptr) continue;
    SetNameIfChanged(item, i == 0 ? Tr("Disconnected") : NetworkEntryText(networks[i - 1]));
    g_object_unref(item);
  }
  DescribeNetwork();
}

void Toolbar::DescribeVolume(std::optional<int> volume) {
  SetDescriptionIfChanged(*volume_button_,
                          volume ? VolumeText(*volume) : std::string(Tr("Volume unknown")));
}

void Popup::FocusContent() {
  timer_.Stop();
  MoveFocusTo(*this, content_);
}

}  // namespace opl
