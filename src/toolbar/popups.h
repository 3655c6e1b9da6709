// The toolbar's pop-ups: a small frame just above its button showing one
// control (the WiFi list, the volume slider); it hides itself 5 seconds after
// the pointer has left the control.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

class wxMouseEvent;

namespace opl {

class Popup : public wxFrame {
 public:
  Popup(wxWindow* button, bool kiosk_mode);
  ~Popup() override = default;
  bool Destroy() override;
  // Places the pop-up over its button and restarts the auto-hide timer, showing or hiding.
  bool Show(bool show = true) override;

  wxWindow* GetContent() const { return content_; }
  // Gives the keyboard to the control; the pop-up then stays until it is
  // closed (Escape, its button) rather than hiding by itself.
  void FocusContent();

 protected:
  void SetContent(wxWindow* window);

 private:
  void OnTimer(wxTimerEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);

  wxTimer timer_;
  wxWindow* content_ = nullptr;
};

// The list of WiFi networks.
class ChoicePopup : public Popup {
 public:
  using Callback = std::function<void(const std::string& entry)>;

  ChoicePopup(wxWindow* button, bool kiosk_mode, Callback callback);
  ~ChoicePopup() override = default;

  // Replaces the entries (UTF-8) and selects one; the pop-up keeps its place.
  void SetChoices(const std::vector<std::string>& entries, int selection);

 private:
  void OnChoice(wxCommandEvent& event);

  Callback callback_;
};

// The volume slider; reports every position while it is dragged.
class SliderPopup : public Popup {
 public:
  using Callback = std::function<void(int value)>;

  SliderPopup(wxWindow* button, bool kiosk_mode, Callback callback, int minimum, int maximum);
  ~SliderPopup() override = default;

 private:
  void OnSlider(wxCommandEvent& event);

  Callback callback_;
};

}  // namespace opl
