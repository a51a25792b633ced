// CZLVWaterMark: the maker's brand seal. The brand text is drawn again and
// again along parallel 45-degree lines, transparently, in a colour a tenth
// darker than the button face; on palette devices that colour is the single
// entry of the class's own palette. Font and palette are created once per
// process and shared by every object.
#include <afxwin.h>
#include <windows.h>

#include "watermark.h"
#include "zldrvobj.h"
#include "zlvcache.h"

CFont CZLVWaterMark::m_Font;
int CZLVWaterMark::m_bFontInitialized = 0;
CPalette CZLVWaterMark::m_Palette;
int CZLVWaterMark::m_bPaletteInitialized = 0;

// The seal text of the last ApplyTheSeal and its length.
char g_szZLVSealText[ZLV_SEAL_TEXT_SIZE] = {};
int g_nZLVSealTextLength = 0;

namespace {

const char kMakerSealText[] = "Zolvane Zolvane Zolvane Zolvane Zolvane Zolvane";
const char kSecondBrandSealText[] = "OLBA OLBA OLBA OLBA OLBA OLBA OLBA OLBA OLBA  OLBA";
static_assert(sizeof kMakerSealText - 1 == 47 && sizeof kSecondBrandSealText - 1 == 50);
static_assert(sizeof kSecondBrandSealText <= ZLV_SEAL_TEXT_SIZE);

// Every seal line: left-aligned at the top of its rectangle, not clipped to it.
const UINT kSealLineFormat = DT_NOCLIP;

void chooseSealText(int secondBrand) {
    const char* text = secondBrand ? kSecondBrandSealText : kMakerSealText;
    int length = 0;
    while (text[length] != 0 && length < ZLV_SEAL_TEXT_SIZE - 1) {
        g_szZLVSealText[length] = text[length];
        ++length;
    }
    g_szZLVSealText[length] = 0;
    g_nZLVSealTextLength = length;
}

// The button face a tenth darker, channel by channel.
COLORREF sealColour(COLORREF buttonFace) {
    return RGB(GetRValue(buttonFace) * 9 / 10, GetGValue(buttonFace) * 9 / 10,
               GetBValue(buttonFace) * 9 / 10);
}

// The two sets of seal lines: from the left edge, one line every `spacing`
// pixels down from the top, and from the bottom edge, one every `spacing`
// pixels right from the left.
//
// A device of fewer than 3 pixels per logical inch gives a spacing of 0 (and
// a nonsensical device a negative one): the lines would never advance, so no
// line is drawn at all then. Positions are counted in 64 bits so that a
// rectangle at the ends of the coordinate range cannot overflow the walk.
void drawSealLines(CDC* dc, const RECT& rect, int spacing) {
    if (spacing <= 0)
        return;
    for (long long y = rect.top; y < rect.bottom; y += spacing) {
        RECT line = {rect.left, static_cast<LONG>(y), rect.right, rect.bottom};
        dc->DrawText(g_szZLVSealText, g_nZLVSealTextLength, &line, kSealLineFormat);
    }
    const LONG bottomRow = static_cast<LONG>(static_cast<long long>(rect.bottom) - 1);
    for (long long x = rect.left; x < rect.right; x += spacing) {
        RECT line = {static_cast<LONG>(x), bottomRow, rect.right, rect.bottom};
        dc->DrawText(g_szZLVSealText, g_nZLVSealTextLength, &line, kSealLineFormat);
    }
}

} // namespace

CZLVWaterMark::CZLVWaterMark() : m_nLogPixelsX(0), m_nLogPixelsY(0), m_nLineSpacing(0) {}

CZLVWaterMark& CZLVWaterMark::operator=(const CZLVWaterMark& other) {
    m_nLogPixelsX = other.m_nLogPixelsX;
    m_nLogPixelsY = other.m_nLogPixelsY;
    m_nLineSpacing = other.m_nLineSpacing;
    return *this;
}

// A null device context or rectangle paints nothing and changes nothing.
void CZLVWaterMark::ApplyTheSeal(CDC* dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return;

    {
        CZLVDisplayObject display;
        chooseSealText(display.GetBrandName());
    }

    m_nLogPixelsX = dc->GetDeviceCaps(LOGPIXELSX);
    m_nLogPixelsY = dc->GetDeviceCaps(LOGPIXELSY);
    m_nLineSpacing = m_nLogPixelsY * 40 / 96;

    int rasterCaps = dc->GetDeviceCaps(RASTERCAPS);

    if (m_bFontInitialized == 0)
        m_bFontInitialized = GetTheFont(&m_Font);

    if (rasterCaps & RC_PALETTE) {
        if (m_bPaletteInitialized == 0) {
            LOGPALETTE description = {};
            ConstructPalette(&description);
            // As with the font: a palette the object still holds (its flag was
            // put to 0 from outside) is deleted first, so that the new one can
            // be attached and the flag goes back to 1.
            if (m_Palette.GetSafeHandle() != nullptr)
                m_Palette.DeleteObject();
            HPALETTE palette = ::CreatePalette(&description);
            m_bPaletteInitialized = m_Palette.Attach(palette) ? 1 : 0;
            // A handle the object did not take is not leaked.
            if (m_bPaletteInitialized == 0 && palette != nullptr)
                ::DeleteObject(palette);
        }
        ApplyTheSeal8BitsPixel(dc, rect);
    } else {
        ApplyTheSealAllColors(dc, rect);
    }
}

void CZLVWaterMark::ApplyTheSeal8BitsPixel(CDC* dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return;
    COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);

    CFont* previousFont = dc->SelectObject(&m_Font);
    CPalette* previousPalette = dc->SelectPalette(&m_Palette, FALSE);
    dc->RealizePalette();

    dc->SetBkMode(TRANSPARENT);
    dc->SetBkColor(buttonFace);
    // Entry 0 of the selected palette holds the seal colour.
    dc->SetTextColor(PALETTEINDEX(0));

    drawSealLines(dc, *rect, m_nLineSpacing);

    if (previousPalette != nullptr)
        dc->SelectPalette(previousPalette, TRUE);
    if (previousFont != nullptr)
        dc->SelectObject(previousFont);
}

void CZLVWaterMark::ApplyTheSealAllColors(CDC* dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return;
    COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
    COLORREF seal = sealColour(buttonFace);

    dc->SetBkMode(TRANSPARENT);
    dc->SetBkColor(buttonFace);
    dc->SetTextColor(seal);

    CFont* previousFont = dc->SelectObject(&m_Font);
    drawSealLines(dc, *rect, m_nLineSpacing);
    if (previousFont != nullptr)
        dc->SelectObject(previousFont);
}

void CZLVWaterMark::ConstructPalette(LOGPALETTE* palette) {
    if (palette == nullptr)
        return;
    COLORREF seal = sealColour(GetSysColor(COLOR_BTNFACE));
    palette->palVersion = 0x300;
    palette->palNumEntries = 1;
    palette->palPalEntry[0].peRed = GetRValue(seal);
    palette->palPalEntry[0].peGreen = GetGValue(seal);
    palette->palPalEntry[0].peBlue = GetBValue(seal);
    palette->palPalEntry[0].peFlags = 0;
}

// A font object that still holds a font has it deleted first, so that the
// handle is not lost when the new one is attached.
int CZLVWaterMark::GetTheFont(CFont* font) {
    if (font == nullptr)
        return 0;
    LOGFONTA description = {};
    description.lfHeight = m_nLogPixelsY * 24 / 96;
    description.lfWidth = 0;
    description.lfEscapement = 450; // rising to the right at 45 degrees
    description.lfOrientation = 0;
    description.lfWeight = FW_NORMAL;
    description.lfItalic = 0;
    description.lfUnderline = 0;
    description.lfStrikeOut = 0;
    description.lfCharSet = ANSI_CHARSET;
    description.lfOutPrecision = 0;
    description.lfClipPrecision = 0;
    description.lfQuality = PROOF_QUALITY;
    description.lfPitchAndFamily = 0;
    const char face[] = "Arial";
    for (int i = 0; i < static_cast<int>(sizeof face); ++i)
        description.lfFaceName[i] = face[i];

    if (font->GetSafeHandle() != nullptr)
        font->DeleteObject();
    HFONT handle = CreateFontIndirectA(&description);
    if (font->Attach(handle))
        return 1;
    // Not taken (the object could not give up an earlier font): not leaked.
    if (handle != nullptr)
        ::DeleteObject(handle);
    return 0;
}

int CZLVWaterMark::PaletteChanged(HWND window) {
    CWnd* wnd = CWnd::FromHandle(window);
    if (wnd == nullptr)
        return 0;
    CDC* dc = wnd->GetDC();
    if (dc == nullptr)
        return 0;
    CPalette* previous = dc->SelectPalette(&m_Palette, FALSE);
    dc->RealizePalette();
    dc->UpdateColors();
    if (previous != nullptr)
        dc->SelectPalette(previous, FALSE);
    wnd->ReleaseDC(dc);
    return 1;
}

int CZLVWaterMark::QueryNewPalette(HWND window) {
    CWnd* wnd = CWnd::FromHandle(window);
    if (wnd == nullptr)
        return 0;
    CDC* dc = wnd->GetDC();
    if (dc == nullptr)
        return 0;
    CPalette* previous = dc->SelectPalette(&m_Palette, FALSE);
    dc->RealizePalette();
    wnd->InvalidateRect(nullptr, TRUE);
    wnd->UpdateWindow();
    if (previous != nullptr)
        dc->SelectPalette(previous, FALSE);
    wnd->ReleaseDC(dc);
    return 1;
}

void CZLVWaterMark::DestroyResources() {
    if (m_bPaletteInitialized == 1 && m_Palette.GetSafeHandle() != nullptr) {
        m_Palette.DeleteObject();
    }
    if (m_bFontInitialized == 1 && m_Font.GetSafeHandle() != nullptr)
        m_Font.DeleteObject();
    m_bPaletteInitialized = 0;
    m_bFontInitialized = 0;
}
