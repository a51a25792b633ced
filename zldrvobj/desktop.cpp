// CZLVDesktop: a display mode as a value, its text forms, colour name and
// ordering.
//
// Pointer arguments: the character-buffer operations answer 0 for a null text
// or buffer and write nothing. The record and CString pointer arguments of the
// CString forms are the caller's duty; a null one is still caught here, and
// the operation then answers 0 and changes nothing, instead of faulting.
#include <afxwin.h>
#include <windows.h>

#include "desktop.h"
#include "desktop_text.h"

namespace {

// The colour name of a depth, null for a depth without one.
const char* colorName(WORD bitsPerPixel) {
    switch (bitsPerPixel) {
    case 8:
        return "256";
    case 16:
        return "64K";
    case 24:
    case 32:
        return "16M";
    default:
        return nullptr;
    }
}

// -1, 0 or 1: the first differing field, as unsigned 16-bit numbers.
int compareDesktops(const _tagDESKTOP& a, const _tagDESKTOP& b) {
    if (a.wHorz != b.wHorz)
        return a.wHorz < b.wHorz ? -1 : 1;
    if (a.wVert != b.wVert)
        return a.wVert < b.wVert ? -1 : 1;
    if (a.wBitsPerPixel != b.wBitsPerPixel)
        return a.wBitsPerPixel < b.wBitsPerPixel ? -1 : 1;
    return 0;
}

} // namespace

CZLVDesktop::CZLVDesktop() : m_Desktop{0, 0, 0} {}

CZLVDesktop::CZLVDesktop(_tagDESKTOP& desktop) : m_Desktop(desktop) {}

CZLVDesktop::CZLVDesktop(DEVMODE& mode)
    : m_Desktop{static_cast<WORD>(mode.dmPelsWidth & 0xFFFF),
                static_cast<WORD>(mode.dmPelsHeight & 0xFFFF),
                static_cast<WORD>(mode.dmBitsPerPel & 0xFFFF)} {}

CZLVDesktop::CZLVDesktop(char* text) : m_Desktop{0, 0, 0} {
    SetHorzVertColorString(text);
}

CZLVDesktop::CZLVDesktop(CString& text) : m_Desktop{0, 0, 0} {
    SetHorzVertColorString(text);
}

CZLVDesktop& CZLVDesktop::operator=(const CZLVDesktop& other) {
    m_Desktop.wHorz = other.m_Desktop.wHorz;
    m_Desktop.wVert = other.m_Desktop.wVert;
    m_Desktop.wBitsPerPixel = other.m_Desktop.wBitsPerPixel;
    return *this;
}

CZLVDesktop::operator _tagDESKTOP() {
    return m_Desktop;
}

int CZLVDesktop::GetData(_tagDESKTOP* desktop) {
    if (desktop == nullptr)
        return 0;
    *desktop = m_Desktop;
    return 1;
}

int CZLVDesktop::SetData(_tagDESKTOP& desktop) {
    m_Desktop = desktop;
    return 1;
}

int CZLVDesktop::SetHorzVertColorString(char* text) {
    WORD* fields[3] = {&m_Desktop.wHorz, &m_Desktop.wVert, &m_Desktop.wBitsPerPixel};
    return ZLVParseModeText(text, fields, 3) == 3 ? 1 : 0;
}

int CZLVDesktop::SetHorzVertColorString(CString& text) {
    WORD* fields[3] = {&m_Desktop.wHorz, &m_Desktop.wVert, &m_Desktop.wBitsPerPixel};
    ZLVParseModeText(text, fields, 3);
    return text.GetLength();
}

int CZLVDesktop::GetHorzVertString(char* out) {
    if (out == nullptr)
        return 0;
    wsprintfA(out, "%d x %d", m_Desktop.wHorz, m_Desktop.wVert);
    return 1;
}

int CZLVDesktop::GetHorzVertColorString(char* out) {
    if (out == nullptr)
        return 0;
    wsprintfA(out, "%d x %d x %d bpp", m_Desktop.wHorz, m_Desktop.wVert, m_Desktop.wBitsPerPixel);
    return 1;
}

int CZLVDesktop::GetColorString(char* out) {
    if (out == nullptr)
        return 0;
    const char* name = colorName(m_Desktop.wBitsPerPixel);
    if (name == nullptr) {
        out[0] = '\0';
        return 0;
    }
    wsprintfA(out, "%s", name);
    return 1;
}

int CZLVDesktop::GetHorzVertString(CString* out) {
    if (out == nullptr)
        return 0;
    out->Format("%d x %d", m_Desktop.wHorz, m_Desktop.wVert);
    return out->GetLength();
}

int CZLVDesktop::GetHorzVertColorString(CString* out) {
    if (out == nullptr)
        return 0;
    out->Format("%d x %d x %d bpp", m_Desktop.wHorz, m_Desktop.wVert, m_Desktop.wBitsPerPixel);
    return out->GetLength();
}

int CZLVDesktop::GetColorString(CString* out) {
    if (out == nullptr)
        return 0;
    const char* name = colorName(m_Desktop.wBitsPerPixel);
    if (name != nullptr)
        out->Format("%s", name);
    return out->GetLength();
}

int CZLVDesktop::GetHorzVertString(_tagDESKTOP* desktop, CString* out) {
    if (desktop == nullptr || out == nullptr)
        return 0;
    m_Desktop = *desktop;
    return GetHorzVertString(out);
}

int CZLVDesktop::GetHorzVertColorString(_tagDESKTOP* desktop, CString* out) {
    if (desktop == nullptr || out == nullptr)
        return 0;
    m_Desktop = *desktop;
    return GetHorzVertColorString(out);
}

int CZLVDesktop::GetColorString(_tagDESKTOP* desktop, CString* out) {
    if (desktop == nullptr || out == nullptr)
        return 0;
    m_Desktop = *desktop;
    return GetColorString(out);
}

// The format is the caller's text: it is applied through the guarded
// formatter (desktop_text.h), which applies at most two integer conversions and
// copies anything else literally, so "%s" or "%n" in it cannot read or write
// memory.
int CZLVDesktop::GetHorzByVertPixelsString(_tagDESKTOP* desktop, CString format, CString* out) {
    if (desktop == nullptr || out == nullptr)
        return 0;
    m_Desktop = *desktop;
    ZLVFormatTwoNumbers(format, m_Desktop.wHorz, m_Desktop.wVert, out);
    return out->GetLength();
}

int CZLVDesktop::operator==(CZLVDesktop& other) {
    return compareDesktops(m_Desktop, other.m_Desktop) == 0 ? 1 : 0;
}

int CZLVDesktop::operator<(CZLVDesktop& other) {
    return compareDesktops(m_Desktop, other.m_Desktop) < 0 ? 1 : 0;
}

int CZLVDesktop::operator>(CZLVDesktop& other) {
    return compareDesktops(m_Desktop, other.m_Desktop) > 0 ? 1 : 0;
}
