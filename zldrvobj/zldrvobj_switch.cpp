// CZLVDisplayObject: indexed access to the enumerated desktops and viewports,
// switching to another desktop or viewport, and zoom (a step along the
// current desktop's viewport list, in the order the driver listed them).
#include "zldrvobj.h"

int CZLVDisplayObject::GetDesktopAt(unsigned short index, _tagDESKTOP* desktop) {
    desktop->wHorz = 0;
    desktop->wVert = 0;
    desktop->wBitsPerPixel = 0;
    if (index >= m_Desktops.GetSize()) {
        return 0;
    }
    *desktop = m_Desktops.GetAt(index);
    return 1;
}

int CZLVDisplayObject::GetViewportAt(unsigned short index, _tagVIEWPORT* viewport) {
    // Out of range, the caller's depth field keeps what it held.
    viewport->wHorz = 0;
    viewport->wVert = 0;
    if (index >= m_Viewports.GetSize()) {
        return 0;
    }
    *viewport = m_Viewports.GetAt(index);
    return 1;
}

// Switches to `desktop` with the first viewport the driver lists for it.
// m_Viewports is left holding that desktop's viewports either way.
int CZLVDisplayObject::SetCurrentDesktop(CZLVDesktop& desktop, unsigned long flags) {
    unsigned short count = 0;
    if (!GetNumberViewports(&desktop.m_Desktop, &count)) {
        return 0;
    }
    _tagVIEWPORT first{};
    if (!GetViewportAt(0, &first)) {
        return 0;
    }
    return SetDisplaySettings(&desktop.m_Desktop, &first, flags) == DISP_CHANGE_SUCCESSFUL ? 1 : 0;
}

int CZLVDisplayObject::SetCurrentViewport(CZLVViewport& viewport, unsigned long flags) {
    return SetDisplaySettings(nullptr, &viewport.m_Viewport, flags) == DISP_CHANGE_SUCCESSFUL ? 1
                                                                                              : 0;
}

// The position of the first entry of m_Viewports with the same width and
// height; the number of entries when there is none (0 for an empty list).
int CZLVDisplayObject::GetViewportIndex(_tagVIEWPORT* viewport) {
    unsigned short count = static_cast<unsigned short>(m_Viewports.GetSize());
    if (count == 0) {
        return 0;
    }
    for (unsigned short index = 0; index < count; ++index) {
        _tagVIEWPORT entry = m_Viewports.GetAt(index);
        if (entry.wHorz == viewport->wHorz && entry.wVert == viewport->wVert) {
            return index;
        }
    }
    return count;
}

// Steps `step` entries (low 16 bits, unsigned arithmetic) from the current
// viewport along the current desktop's viewport list. There is no
// wrap-around: a position at or past the end of the list fails, and so does
// a step before the first entry, since it wraps to a large position. A
// current viewport that is not listed stands at the end of the list, so only
// a step backwards from it can succeed.
int CZLVDisplayObject::Zoom(int step) {
    CZLVDesktop desktop;
    if (!GetCurrentDesktop(&desktop)) {
        return 0;
    }
    unsigned short count = 0;
    if (!GetNumberViewports(&desktop.m_Desktop, &count)) {
        return 0;
    }
    CZLVViewport current;
    if (!GetCurrentViewport(&current)) {
        return 0;
    }
    unsigned short position = static_cast<unsigned short>(GetViewportIndex(&current.m_Viewport));
    position = static_cast<unsigned short>(position + static_cast<unsigned short>(step));
    if (position >= count) {
        return 0;
    }
    CZLVViewport target;
    if (!GetViewportAt(position, &target.m_Viewport)) {
        return 0;
    }
    return SetCurrentViewport(target, ZLVDS_KEEPREGISTRY | ZLVDS_APPLYNOW);
}

int CZLVDisplayObject::ZoomIn() {
    return Zoom(1);
}

int CZLVDisplayObject::ZoomOut() {
    return Zoom(-1);
}
