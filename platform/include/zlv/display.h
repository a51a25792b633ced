// How a display plugs into the platform: the adapter (current mode, mode
// changes) and the installed display driver (ExtEscape on the screen's DC).
// The simulated machine installs its own; tests install fakes.
#pragma once
#include <windows.h>

namespace zlv::platform {

struct DisplayMode {
    int width = 640;
    int height = 480;
    int bitsPerPixel = 8;
    int dpiX = 96; // LOGPIXELSX of the screen
    int dpiY = 96; // LOGPIXELSY of the screen
};

// The display adapter: what GetDeviceCaps on the screen answers, and where
// ChangeDisplaySettingsA goes.
class DisplayAdapter {
public:
    virtual ~DisplayAdapter() = default;
    virtual DisplayMode currentMode() const = 0;
    // Answers a DISP_CHANGE_* code, as ChangeDisplaySettingsA does.
    virtual LONG changeDisplaySettings(const DEVMODEA* mode, DWORD flags) = 0;
};

// The installed display driver: ExtEscape on the screen's DC reaches it.
class DisplayDriver {
public:
    virtual ~DisplayDriver() = default;
    // The escape's answer; a driver that does not know the escape answers 0.
    virtual int escape(int escapeCode, int inSize, const void* in, int outSize, void* out) = 0;
};

// Installs (or, with null, removes) the adapter and the driver. Not owned: the
// caller keeps them alive while installed. With no adapter installed, the
// screen is a fixed 640 x 480 x 8 at 96 dpi and ChangeDisplaySettingsA answers
// DISP_CHANGE_FAILED; with no driver, every escape answers 0.
void installDisplayAdapter(DisplayAdapter* adapter);
void installDisplayDriver(DisplayDriver* driver);
DisplayAdapter* installedDisplayAdapter();
DisplayDriver* installedDisplayDriver();

namespace testing {
// GetDC(NULL) answers null while set.
void setScreenDCFails(bool fails);
// Screen and window DCs handed out by GetDC and not yet released.
int outstandingDCs();
} // namespace testing

} // namespace zlv::platform
