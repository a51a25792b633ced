// The screen: the installed adapter and display driver, GetDC/ReleaseDC,
// ExtEscape, GetDeviceCaps and ChangeDisplaySettingsA.
#include "gdi_internal.h"

#include <algorithm>

namespace zlv::platform {

void installDisplayAdapter(DisplayAdapter* adapter) {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    gdi::detail::state().adapter = adapter;
}

void installDisplayDriver(DisplayDriver* driver) {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    gdi::detail::state().driver = driver;
}

DisplayAdapter* installedDisplayAdapter() {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    return gdi::detail::state().adapter;
}

DisplayDriver* installedDisplayDriver() {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    return gdi::detail::state().driver;
}

namespace testing {

void setScreenDCFails(bool fails) {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    gdi::detail::state().screenDCFails = fails;
}

int outstandingDCs() {
    gdi::detail::Lock lock(gdi::detail::state().mutex);
    return gdi::detail::state().outstandingDCs;
}

} // namespace testing

} // namespace zlv::platform

namespace zlv::platform::gdi::detail {

DisplayMode screenMode() {
    auto& s = state();
    if (s.adapter == nullptr)
        return DisplayMode{640, 480, 8, 96, 96};
    return s.adapter->currentMode();
}

// What a device of `bits` per pixel at `width` x `height` and the given dpi
// answers. Palette devices (8 bits or fewer) have RC_PALETTE; at 8 bpp the
// palette has 256 entries of which the 20 static colours are reserved, and
// NUMCOLORS answers those 20, as Windows does on palette devices; above 8 bpp
// NUMCOLORS is -1. A 4-bpp screen is a fixed 16-colour palette device here.
static int capsOf(int width, int height, int bits, int dpiX, int dpiY, int index) {
    bool palette = bits > 0 && bits <= 8;
    switch (index) {
    case DRIVERVERSION:
        return 0x400;
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZSIZE:
        return dpiX > 0 ? static_cast<int>(width * 254LL / (dpiX * 10LL)) : 0;
    case VERTSIZE:
        return dpiY > 0 ? static_cast<int>(height * 254LL / (dpiY * 10LL)) : 0;
    case HORZRES:
        return width;
    case VERTRES:
        return height;
    case BITSPIXEL:
        return bits;
    case PLANES:
        return 1;
    case NUMCOLORS:
        if (bits == 8)
            return 20;
        if (palette)
            return 1 << bits;
        return -1;
    case RASTERCAPS: {
        int caps =
            RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        return palette ? caps | RC_PALETTE : caps;
    }
    case LOGPIXELSX:
        return dpiX;
    case LOGPIXELSY:
        return dpiY;
    case SIZEPALETTE:
        return palette ? 1 << bits : 0;
    case NUMRESERVED:
        return bits == 8 ? 20 : 0;
    case COLORRES:
        return palette ? 18 : 24;
    default:
        return 0;
    }
}

int deviceCaps(const DcObject& dc, int index) {
    if (!dc.surface) {
        DisplayMode m = screenMode();
        return capsOf(m.width, m.height, m.bitsPerPixel, m.dpiX, m.dpiY, index);
    }
    const Surface& s = *dc.surface;
    return capsOf(s.width, s.height, s.bitsPerPixel, s.dpiX, s.dpiY, index);
}

} // namespace zlv::platform::gdi::detail

using namespace zlv::platform::gdi::detail;

extern "C" {

// GetDC(NULL) hands out a new DC of the screen; GetDC(window) a new DC of the
// window's client area. Each must be given back with ReleaseDC.
HDC WINAPI GetDC(HWND hWnd) {
    Lock lock(state().mutex);
    auto& s = state();
    Handle h = 0;
    if (hWnd == nullptr) {
        if (s.screenDCFails)
            return nullptr;
        newDc(DcKind::Screen, nullptr, 0, h);
    } else {
        Window* w = findWindow(hWnd);
        zlv::platform::gdi::GdiCall call;
        call.name = "GetDC";
        if (w == nullptr)
            return nullptr;
        if (s.windowDCFails) {
            recordWindow(toHandle(hWnd), call);
            return nullptr;
        }
        newDc(DcKind::Window, w->surface, toHandle(hWnd), h);
        call.result = static_cast<long long>(h);
        recordWindow(toHandle(hWnd), call);
    }
    ++s.outstandingDCs;
    return fromHandle<HDC>(h);
}

// Answers 1 when `hDC` came from GetDC(hWnd), else 0 (a DC of another window,
// a bitmap DC, a released DC).
int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    Lock lock(state().mutex);
    auto& s = state();
    DcObject* dc = findDc(hDC);
    if (dc == nullptr)
        return 0;
    if (hWnd == nullptr) {
        if (dc->dcKind != DcKind::Screen)
            return 0;
    } else {
        if (dc->dcKind != DcKind::Window || dc->window != toHandle(hWnd))
            return 0;
        zlv::platform::gdi::GdiCall call;
        call.name = "ReleaseDC";
        call.handle = hDC;
        call.result = 1;
        recordWindow(toHandle(hWnd), call);
    }
    deleteDcObject(toHandle(hDC));
    --s.outstandingDCs;
    return 1;
}

// Escapes reach the installed display driver through a screen DC only; the
// escape code and both buffers are handed over unchanged. No driver, a DC
// that is not the screen's, or a bad DC: 0.
int WINAPI ExtEscape(HDC hdc, int nEscape, int cbInput, LPCSTR lpszInData, int cbOutput,
                     LPSTR lpszOutData) {
    zlv::platform::DisplayDriver* driver = nullptr;
    {
        Lock lock(state().mutex);
        DcObject* dc = findDc(hdc);
        if (dc == nullptr)
            return 0;
        zlv::platform::gdi::GdiCall call;
        call.name = "ExtEscape";
        call.arg = static_cast<DWORD>(nEscape);
        call.count = cbInput;
        record(*dc, call);
        if (dc->dcKind != DcKind::Screen)
            return 0;
        driver = state().driver;
    }
    if (driver == nullptr)
        return 0;
    return driver->escape(nEscape, cbInput, lpszInData, cbOutput, lpszOutData);
}

int WINAPI GetDeviceCaps(HDC hdc, int nIndex) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr)
        return 0;
    int answer = deviceCaps(*dc, nIndex);
    zlv::platform::gdi::GdiCall call;
    call.name = "GetDeviceCaps";
    call.arg = static_cast<DWORD>(nIndex);
    call.result = answer;
    record(*dc, call);
    return answer;
}

// Goes to the installed adapter, which answers; a null DEVMODE (on Windows:
// go back to the mode in the registry) goes to it too. No adapter:
// DISP_CHANGE_FAILED.
LONG WINAPI ChangeDisplaySettingsA(LPDEVMODEA lpDevMode, DWORD dwFlags) {
    zlv::platform::DisplayAdapter* adapter = nullptr;
    {
        Lock lock(state().mutex);
        adapter = state().adapter;
    }
    if (adapter == nullptr)
        return DISP_CHANGE_FAILED;
    return adapter->changeDisplaySettings(lpDevMode, dwFlags);
}

} // extern "C"
