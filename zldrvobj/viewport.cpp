// CZLVViewport: a visible screen size as a value, its text form and ordering.
// The depth field is carried along and never interpreted: constructors other
// than copy assignment start it at 0, SetData and GetData leave it alone, and
// it takes no part in comparisons.
//
// Pointer arguments: as for CZLVDesktop, a null text, buffer, record or
// CString pointer answers 0 and changes nothing.
#include <afxwin.h>
#include <windows.h>

#include "desktop_text.h"
#include "viewport.h"

namespace {

int compareViewports(const _tagVIEWPORT& a, const _tagVIEWPORT& b) {
    if (a.wHorz != b.wHorz)
        return a.wHorz < b.wHorz ? -1 : 1;
    if (a.wVert != b.wVert)
        return a.wVert < b.wVert ? -1 : 1;
    return 0;
}

} // namespace

CZLVViewport::CZLVViewport() : m_Viewport{0, 0, 0} {}

CZLVViewport::CZLVViewport(_tagVIEWPORT& viewport)
    : m_Viewport{viewport.wHorz, viewport.wVert, 0} {}

CZLVViewport::CZLVViewport(DEVMODE& mode)
    : m_Viewport{static_cast<WORD>(mode.dmPelsWidth & 0xFFFF),
                 static_cast<WORD>(mode.dmPelsHeight & 0xFFFF), 0} {}

CZLVViewport::CZLVViewport(char* text) : m_Viewport{0, 0, 0} {
    SetHorzVertString(text);
}

CZLVViewport::CZLVViewport(CString& text) : m_Viewport{0, 0, 0} {
    SetHorzVertString(text);
}

CZLVViewport& CZLVViewport::operator=(const CZLVViewport& other) {
    m_Viewport.wHorz = other.m_Viewport.wHorz;
    m_Viewport.wVert = other.m_Viewport.wVert;
    m_Viewport.wBitsPerPixel = other.m_Viewport.wBitsPerPixel;
    return *this;
}

_tagVIEWPORT& CZLVViewport::operator()() {
    return m_Viewport;
}

int CZLVViewport::GetData(_tagVIEWPORT* viewport) {
    if (viewport == nullptr)
        return 0;
    viewport->wHorz = m_Viewport.wHorz;
    viewport->wVert = m_Viewport.wVert;
    return 1;
}

int CZLVViewport::SetData(_tagVIEWPORT& viewport) {
    m_Viewport.wHorz = viewport.wHorz;
    m_Viewport.wVert = viewport.wVert;
    return 1;
}

int CZLVViewport::SetHorzVertString(char* text) {
    WORD* fields[2] = {&m_Viewport.wHorz, &m_Viewport.wVert};
    return ZLVParseModeText(text, fields, 2) == 2 ? 1 : 0;
}

int CZLVViewport::SetHorzVertString(CString& text) {
    WORD* fields[2] = {&m_Viewport.wHorz, &m_Viewport.wVert};
    ZLVParseModeText(text, fields, 2);
    return text.GetLength();
}

int CZLVViewport::GetHorzVertString(char* out) {
    if (out == nullptr)
        return 0;
    wsprintfA(out, "%d x %d", m_Viewport.wHorz, m_Viewport.wVert);
    return 1;
}

int CZLVViewport::GetHorzVertString(CString* out) {
    if (out == nullptr)
        return 0;
    out->Format("%d x %d", m_Viewport.wHorz, m_Viewport.wVert);
    return out->GetLength();
}

int CZLVViewport::GetHorzVertString(_tagVIEWPORT* viewport, CString* out) {
    if (viewport == nullptr || out == nullptr)
        return 0;
    m_Viewport.wHorz = viewport->wHorz;
    m_Viewport.wVert = viewport->wVert;
    return GetHorzVertString(out);
}

// The caller's format goes through the guarded formatter (desktop_text.h).
int CZLVViewport::GetHorzByVertPixelsString(_tagVIEWPORT* viewport, CString format, CString* out) {
    if (viewport == nullptr || out == nullptr)
        return 0;
    m_Viewport.wHorz = viewport->wHorz;
    m_Viewport.wVert = viewport->wVert;
    ZLVFormatTwoNumbers(format, m_Viewport.wHorz, m_Viewport.wVert, out);
    return out->GetLength();
}

int CZLVViewport::operator==(CZLVViewport& other) {
    return compareViewports(m_Viewport, other.m_Viewport) == 0 ? 1 : 0;
}

int CZLVViewport::operator<(CZLVViewport& other) {
    return compareViewports(m_Viewport, other.m_Viewport) < 0 ? 1 : 0;
}

int CZLVViewport::operator>(CZLVViewport& other) {
    return compareViewports(m_Viewport, other.m_Viewport) > 0 ? 1 : 0;
}
