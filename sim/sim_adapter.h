// The simulated display adapter: what GetDeviceCaps on the screen answers and
// where ChangeDisplaySettingsA goes.
//
// changeDisplaySettings(devmode, flags):
// - The profile's fault "changeDisplaySettings" wins: that code is answered
//   and nothing changes.
// - A DEVMODE asks for the fields its dmFields marks (the current desktop's
//   for the others). The adapter changes the desktop size at the current
//   depth only: another depth answers DISP_CHANGE_BADMODE (a new depth goes
//   through the companion). The mode must be a listed desktop that fits the
//   video memory, else DISP_CHANGE_BADMODE.
// - Null DEVMODE: back to the mode recorded in HKEY_CURRENT_CONFIG\Display\Settings
//   ("Resolution" "<w>,<h>", "BitsPerPixel" "<bpp>"; a missing value
//   keeps the current one). A recorded mode that does not read or cannot be
//   set answers DISP_CHANGE_FAILED, so a failed restore is not reported as a
//   success.
// - CDS_TEST checks the mode and changes nothing; CDS_UPDATEREGISTRY also
//   records "Resolution" and "BitsPerPixel" after a successful change. Other
//   flag bits are ignored.
// - On success the viewport follows hardware.h's rule and the state is saved
//   (DISP_CHANGE_FAILED when it cannot be).
#pragma once
#include "hardware.h"

#include <zlv/display.h>

namespace zlv::sim {

class SimAdapter : public zlv::platform::DisplayAdapter {
  public:
    explicit SimAdapter(Hardware& hardware) : m_hw(hardware) {}
    zlv::platform::DisplayMode currentMode() const override;
    LONG changeDisplaySettings(const DEVMODEA* mode, DWORD flags) override;

  private:
    LONG change(const DEVMODEA* mode, DWORD flags);
    Hardware& m_hw;
};

} // namespace zlv::sim
