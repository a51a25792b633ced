// CZLVWaterMark: the maker's brand seal, the brand text repeated along
// parallel 45-degree lines in a shade darker than the button face.
#pragma once
#include "zlvutils.h"

class ZLVAPI CZLVWaterMark {
public:
    CZLVWaterMark();
    CZLVWaterMark& operator=(const CZLVWaterMark& other);

    void ApplyTheSeal(CDC* dc, RECT* rect);
    void ApplyTheSeal8BitsPixel(CDC* dc, RECT* rect);
    void ApplyTheSealAllColors(CDC* dc, RECT* rect);
    void ConstructPalette(LOGPALETTE* palette);
    int GetTheFont(CFont* font);
    int PaletteChanged(HWND window);
    int QueryNewPalette(HWND window);
    void DestroyResources();

    static CFont m_Font;
    static int m_bFontInitialized;
    static CPalette m_Palette;
    static int m_bPaletteInitialized;

    int m_nLogPixelsX;
    int m_nLogPixelsY;
    int m_nLineSpacing;
};
