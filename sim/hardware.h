// The simulated display hardware: what the maker's driver, the adapter and the
// companion share. It knows the profile (the modes, the video memory, the
// monitor) and the adapter's state, answers the mode questions all three ask,
// and carries out a change of the desktop.
//
// Rules the three follow:
// - A desktop can be set when it is in the driver's desktop list and fits the
//   video memory: width * height * bpp / 8 bytes (rounded up) <= video memory.
// - The monitor's limit is the profile's "maxResolution" (see profile.h);
//   without one nothing is too large for the monitor.
// - A viewport fits a desktop when it is not empty, not wider or taller than
//   the desktop and not larger than the monitor's limit. A driver that does
//   not know the viewport request (subfunction 6) cannot pan: its only
//   viewport is the whole desktop.
// - After a desktop change the viewport is the one recorded in
//   HKEY_CURRENT_CONFIG\Display\Settings "ScreenResolution" when that fits the
//   new desktop, else the whole desktop; the pan position is kept as far as
//   the new viewport stays on the desktop (it is clamped).
#pragma once
#include "adapter_state.h"
#include "profile.h"

#include <windows.h>

#include <string>
#include <vector>

namespace zlv::sim {

class Hardware {
  public:
    Hardware(const Profile& profile, StateStore& store);

    const Profile& profile() const { return m_profile; }
    const AdapterState& state() const { return m_store.state(); }
    StateStore& store() { return m_store; }

    // The driver knows the viewport request, so desktops can be panned.
    bool pans() const { return m_profile.driverPresent && m_profile.supportsRequest(6); }

    bool fitsMemory(const Mode& mode) const;
    bool fitsMonitor(int width, int height) const;
    bool isListedDesktop(const Mode& mode) const;
    bool isListedViewport(int width, int height, int bpp) const;
    bool isSettableDesktop(const Mode& mode) const {
        return isListedDesktop(mode) && fitsMemory(mode);
    }
    bool viewportFits(const Size& viewport, const Mode& desktop) const;
    // The desktops the driver enumerates: the listed ones that fit the video
    // memory, in the profile's order.
    const std::vector<Mode>& settableDesktops() const { return m_settable; }

    // A string value of HKEY_CURRENT_CONFIG\Display\Settings.
    enum class Setting { Absent, Present, Unreadable };
    static Setting readDisplaySetting(const char* name, std::string& value);
    // Writes a string value there (CDS_UPDATEREGISTRY).
    static bool writeDisplaySetting(const char* name, const std::string& value);

    // The viewport a change to `desktop` leaves: "ScreenResolution" when it
    // fits, else the whole desktop.
    Size viewportAfterChange(const Mode& desktop) const;

    // Sets the desktop (it must be settable): answers DISP_CHANGE_SUCCESSFUL,
    // DISP_CHANGE_BADMODE for a mode that cannot be set, DISP_CHANGE_FAILED
    // when the state cannot be saved.
    LONG setDesktop(const Mode& desktop);

    // The mode a DEVMODE asks for: the fields that dmFields marks, the
    // current desktop's for the others.
    Mode modeFromDevmode(const DEVMODEA& devmode) const;

  private:
    const Profile& m_profile;
    StateStore& m_store;
    std::vector<Mode> m_settable;
};

} // namespace zlv::sim
