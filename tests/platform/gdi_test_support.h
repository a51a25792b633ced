// Helpers for the display and GDI suites: owned bitmap DCs and fonts, and
// measuring the ink that a drawing left in a bitmap.
#pragma once
#include <windows.h>
#include <zlv/gdi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace gdi_test {

// A bitmap DC deleted at the end of the scope.
class BitmapDC {
  public:
    BitmapDC(int width, int height, int bpp, int dpi = 96)
        : m_dc(zlv::platform::gdi::createBitmapDC(width, height, bpp, dpi, dpi)) {}
    ~BitmapDC() {
        if (m_dc != nullptr)
            DeleteDC(m_dc);
    }
    HDC get() const { return m_dc; }
    operator HDC() const { return m_dc; }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;

  private:
    HDC m_dc;
};

inline LOGFONTA logFont(LONG height, LONG escapement = 0, const char* face = "Arial",
                        LONG weight = FW_NORMAL, BYTE quality = PROOF_QUALITY) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = weight;
    lf.lfQuality = quality;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// A font selected into a DC for the scope; the previous font comes back and
// the font is deleted at the end.
class SelectedFont {
  public:
    SelectedFont(HDC dc, const LOGFONTA& lf) : m_dc(dc), m_font(CreateFontIndirectA(&lf)) {
        m_previous = SelectObject(dc, m_font);
    }
    ~SelectedFont() {
        SelectObject(m_dc, m_previous);
        DeleteObject(m_font);
    }
    HFONT font() const { return m_font; }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

  private:
    HDC m_dc;
    HFONT m_font;
    HGDIOBJ m_previous;
};

// The pixels of a DC whose colour differs from `background` (GetPixel colours).
struct Ink {
    int count = 0;
    int minX = 0, minY = 0, maxX = -1, maxY = -1;
    std::vector<POINT> points;
    int width() const { return count ? maxX - minX + 1 : 0; }
    int height() const { return count ? maxY - minY + 1 : 0; }
};

inline Ink inkOf(HDC dc, COLORREF background, const RECT* within = nullptr) {
    Ink ink;
    auto view = zlv::platform::gdi::bitmapView(dc);
    RECT r{0, 0, view.width, view.height};
    if (within != nullptr)
        r = *within;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if (GetPixel(dc, x, y) == background)
                continue;
            if (ink.count == 0) {
                ink.minX = ink.maxX = x;
                ink.minY = ink.maxY = y;
            }
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            ink.points.push_back(POINT{x, y});
        }
    return ink;
}

inline int countColour(HDC dc, COLORREF colour) {
    auto view = zlv::platform::gdi::bitmapView(dc);
    int n = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            n += GetPixel(dc, x, y) == colour;
    return n;
}

inline std::string rectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

inline bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace gdi_test
