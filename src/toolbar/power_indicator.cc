/*
 * Shows each battery reading as an icon and an accessible name, and logs it when it differs from
 * the last one logged. An empty reading changes the icon and the name but leaves logged_ as it
 * was, so a service that drops out and returns with the same state adds no line.
 */
#include "toolbar/power_indicator.h"

#include <string>
#include <utility>

#include "toolbar/accessibility.h"
#include "toolbar/toolbar_math.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {

PowerIndicator::PowerIndicator(wxWindow* parent, std::vector<wxBitmap> frames)
    : wxStaticBitmap(parent, wxID_ANY, frames.front()), frames_(std::move(frames)) {
  SetAccessibleRole(*this, ATK_ROLE_IMAGE);
  UpdateAccessibleName(*this, PowerText(PowerState{}));
}

void PowerIndicator::SetState(std::optional<PowerState> power) {
  if (power && *power != logged_) {
    LogInfo("battery charge is %d%%, %s external power", power->percent,
            power->source == PowerState::Source::kBattery ? "no" : "on");
    logged_ = *power;
  }
  if (const wxBitmap* icon =
          frames_.Change(power ? PowerFrame(*power) : IndicatorFrames::kUnknown)) {
    SetBitmap(*icon);
  }
  // A power service that does not answer reads as unknown, as its icon shows.
  UpdateAccessibleName(*this, power ? PowerText(*power) : std::string(Tr("Battery unknown")));
}

}  // namespace opl
