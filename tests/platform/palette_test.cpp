// Palettes: creation, selection, realisation into an 8-bpp device's system
// palette, colour resolution (PALETTEINDEX, PALETTERGB, RGB) and UpdateColors.
#include <windows.h>
#include <zlv/gdi.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gdi_test_support.h"

namespace {

using gdi_test::BitmapDC;
namespace gdi = zlv::platform::gdi;

class PaletteTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(gdi::testing::liveObjects(), 0u); }
};

// A logical palette of the given colours, deleted at the end of the scope.
class Palette {
  public:
    explicit Palette(const std::vector<COLORREF>& colours, BYTE flags = 0) {
        std::vector<unsigned char> block(sizeof(LOGPALETTE) +
                                         colours.size() * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = static_cast<WORD>(colours.size());
        for (size_t i = 0; i < colours.size(); ++i)
            lp->palPalEntry[i] = PALETTEENTRY{GetRValue(colours[i]), GetGValue(colours[i]),
                                              GetBValue(colours[i]), flags};
        m_palette = CreatePalette(lp);
    }
    ~Palette() { DeleteObject(m_palette); }
    operator HPALETTE() const { return m_palette; }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

  private:
    HPALETTE m_palette;
};

const COLORREF kSeal = RGB(172, 172, 172);

TEST_F(PaletteTest, CreationChecksItsDescription) {
    LOGPALETTE lp{};
    lp.palVersion = 0x300;
    lp.palNumEntries = 1;
    lp.palPalEntry[0] = PALETTEENTRY{172, 172, 172, 0};
    HPALETTE ok = CreatePalette(&lp);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(GetObjectType(ok), static_cast<DWORD>(OBJ_PAL));
    PALETTEENTRY e;
    std::memset(&e, 0xBD, sizeof e);
    EXPECT_EQ(GetPaletteEntries(ok, 0, 1, &e), 1u);
    EXPECT_EQ(e.peRed, 172);
    EXPECT_EQ(e.peFlags, 0);
    EXPECT_EQ(GetPaletteEntries(ok, 1, 1, &e), 0u) << "past the end";
    EXPECT_EQ(GetPaletteEntries(ok, 0, 0, nullptr), 1u) << "the count";
    EXPECT_EQ(DeleteObject(ok), TRUE);

    lp.palVersion = 0x200;
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    lp.palVersion = 0x300;
    lp.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    lp.palNumEntries = 1;
    gdi::testing::setCreatePaletteFails(true);
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    gdi::testing::setCreatePaletteFails(false);
}

TEST_F(PaletteTest, SelectPaletteAnswersThePreviousOne) {
    BitmapDC dc(4, 4, 8);
    HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    Palette a({kSeal}), b({RGB(1, 2, 3)});
    EXPECT_EQ(SelectPalette(dc, a, FALSE), stock) << "a new DC has the default palette";
    EXPECT_EQ(SelectPalette(dc, b, TRUE), a);
    EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(0x9990), FALSE), nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), b) << "a bad palette changes nothing";
    EXPECT_EQ(DeleteObject(b), FALSE) << "selected";
    EXPECT_EQ(SelectPalette(dc, stock, FALSE), b);
}

TEST_F(PaletteTest, ForegroundRealisationTakesAFreeSlot) {
    BitmapDC dc(10, 10, 8);
    Palette seal({kSeal});
    HPALETTE previous = SelectPalette(dc, seal, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u);
    auto system = gdi::devicePalette(dc);
    int slot = -1;
    for (int k = 10; k < 246; ++k)
        if (system[k].peRed == 172 && system[k].peGreen == 172 && system[k].peBlue == 172)
            slot = k;
    ASSERT_GE(slot, 10) << "the seal colour is in a free slot of the system palette";
    EXPECT_EQ(RealizePalette(dc), 0u) << "realised again: nothing new";

    SetPixel(dc, 1, 1, PALETTEINDEX(0));
    EXPECT_EQ(gdi::rawPixel(dc, 1, 1), slot);
    EXPECT_EQ(GetPixel(dc, 1, 1), kSeal);
    SelectPalette(dc, previous, TRUE);
    EXPECT_EQ(GetPixel(dc, 1, 1), kSeal) << "the pixel keeps its slot";
}

TEST_F(PaletteTest, ColoursAlreadyPresentAreShared) {
    BitmapDC dc(4, 4, 8);
    Palette p({RGB(192, 192, 192), RGB(255, 0, 0), RGB(10, 20, 30)});
    SelectPalette(dc, p, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u) << "two static colours and one new";
    SetPixel(dc, 0, 0, PALETTEINDEX(0));
    SetPixel(dc, 1, 0, PALETTEINDEX(1));
    SetPixel(dc, 2, 0, PALETTEINDEX(2));
    EXPECT_EQ(gdi::rawPixel(dc, 0, 0), 7);
    EXPECT_EQ(gdi::rawPixel(dc, 1, 0), 249);
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(10, 20, 30));

    Palette nocollapse({RGB(192, 192, 192)}, PC_NOCOLLAPSE);
    SelectPalette(dc, nocollapse, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u) << "PC_NOCOLLAPSE takes a slot of its own";
    SetPixel(dc, 3, 0, PALETTEINDEX(0));
    EXPECT_GE(gdi::rawPixel(dc, 3, 0), 10);
    EXPECT_LT(gdi::rawPixel(dc, 3, 0), 246);
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
}

TEST_F(PaletteTest, AFullSystemPaletteMapsToTheNearest) {
    BitmapDC dc(4, 4, 8);
    std::vector<COLORREF> many;
    for (int i = 0; i < 240; ++i)
        many.push_back(RGB(i, 255 - i, 77));
    Palette big(many);
    SelectPalette(dc, big, FALSE);
    EXPECT_EQ(RealizePalette(dc), 236u) << "236 free slots";
    SetPixel(dc, 0, 0, PALETTEINDEX(239));
    COLORREF got = GetPixel(dc, 0, 0);
    int dr = GetRValue(got) - 239, dg = GetGValue(got) - 16;
    EXPECT_LT(dr * dr + dg * dg, 40) << "nearest to (239,16,77): " << std::hex << got;

    // A background palette finds no slot and maps to what is there ...
    Palette other({RGB(1, 99, 200)});
    SelectPalette(dc, other, TRUE);
    EXPECT_EQ(RealizePalette(dc), 0u);
    // ... a foreground one takes a slot of another palette.
    SelectPalette(dc, other, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u);
    SetPixel(dc, 1, 1, PALETTEINDEX(0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(1, 99, 200));
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
}

TEST_F(PaletteTest, ColourResolutionOnAPaletteDevice) {
    BitmapDC dc(4, 4, 8);
    Palette p({kSeal, RGB(0, 0, 200)});
    SelectPalette(dc, p, FALSE);
    struct Case {
        COLORREF colour;
        COLORREF expected;
        const char* what;
    };
    // Before realisation a plain RGB finds the static colours only.
    EXPECT_EQ(GetNearestColor(dc, RGB(170, 170, 170)), RGB(160, 160, 164));
    RealizePalette(dc);
    Case cases[] = {
        {PALETTEINDEX(0), kSeal, "entry 0"},
        {PALETTEINDEX(1), RGB(0, 0, 200), "entry 1"},
        {PALETTEINDEX(7), kSeal, "an index past the end is entry 0"},
        {PALETTERGB(10, 10, 190), RGB(0, 0, 200), "PALETTERGB: nearest entry"},
        {PALETTERGB(250, 250, 250), kSeal, "PALETTERGB: nearest entry, not white"},
        {RGB(170, 170, 170), kSeal, "RGB: nearest of the realised palette"},
        {RGB(250, 250, 250), RGB(255, 255, 255), "RGB: a static colour is nearer"},
    };
    for (const Case& c : cases) {
        SetPixel(dc, 2, 2, c.colour);
        EXPECT_EQ(GetPixel(dc, 2, 2), c.expected)
            << c.what << ": got " << std::hex << GetPixel(dc, 2, 2);
    }
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    SetPixel(dc, 0, 0, PALETTEINDEX(9));
    EXPECT_EQ(gdi::rawPixel(dc, 0, 0), 9) << "the default palette's entries are the static slots";
    SetPixel(dc, 0, 0, PALETTEINDEX(19));
    EXPECT_EQ(gdi::rawPixel(dc, 0, 0), 255);
}

TEST_F(PaletteTest, UnrealisedPaletteIndexUsesTheNearestPresentColour) {
    BitmapDC dc(4, 4, 8);
    Palette p({RGB(250, 5, 5)});
    SelectPalette(dc, p, FALSE);
    SetPixel(dc, 0, 0, PALETTEINDEX(0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
}

TEST_F(PaletteTest, DirectColourDevicesResolveWithoutRealising) {
    BitmapDC dc(4, 4, 32);
    Palette p({kSeal, RGB(1, 2, 3)});
    SelectPalette(dc, p, FALSE);
    EXPECT_EQ(RealizePalette(dc), 0u) << "no system palette to map into";
    SetPixel(dc, 0, 0, PALETTEINDEX(1));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    SetPixel(dc, 1, 0, PALETTEINDEX(5));
    EXPECT_EQ(GetPixel(dc, 1, 0), kSeal) << "past the end: entry 0";
    SetPixel(dc, 2, 0, PALETTERGB(9, 8, 7));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(9, 8, 7));
    EXPECT_EQ(UpdateColors(dc), TRUE);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
}

TEST_F(PaletteTest, UpdateColorsKeepsPixelsAtTheirColours) {
    BitmapDC dc(4, 4, 8);
    std::vector<COLORREF> fill;
    for (int i = 0; i < 236; ++i)
        fill.push_back(RGB(i, i / 2, 100));
    {
        Palette first(fill);
        SelectPalette(dc, first, FALSE);
        RealizePalette(dc);
        SetPixel(dc, 0, 0, PALETTEINDEX(0)); // (0, 0, 100) in slot 10
        ASSERT_EQ(gdi::rawPixel(dc, 0, 0), 10);
        SetPixel(dc, 1, 0, RGB(255, 255, 255));
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    }
    // The first palette is gone; another foreground palette takes slot 10.
    Palette second({RGB(200, 0, 200)});
    SelectPalette(dc, second, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u);
    EXPECT_EQ(gdi::rawPixel(dc, 0, 0), 10);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(200, 0, 200)) << "the hardware slot changed under the pixel";
    EXPECT_EQ(UpdateColors(dc), TRUE);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 128)) << "back to the nearest of (0,0,100)";
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255)) << "static pixels stay";
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
}

TEST_F(PaletteTest, TextInPaletteIndexZeroIsTheSealColour) {
    BitmapDC dc(200, 200, 8);
    gdi::fillRect(dc, RECT{0, 0, 200, 200}, RGB(192, 192, 192));
    Palette seal({kSeal});
    LOGFONTA lf = gdi_test::logFont(24, 450);
    gdi_test::SelectedFont font(dc, lf);
    HPALETTE previous = SelectPalette(dc, seal, FALSE);
    RealizePalette(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, PALETTEINDEX(0));
    RECT r{0, 150, 200, 200};
    DrawTextA(dc, "Zolvane Zolvane", -1, &r, DT_NOCLIP);
    SelectPalette(dc, previous, TRUE);
    int seals = gdi_test::countColour(dc, kSeal);
    int faces = gdi_test::countColour(dc, RGB(192, 192, 192));
    EXPECT_GT(seals, 100);
    EXPECT_EQ(seals + faces, 200 * 200) << "only the two colours";
}

TEST_F(PaletteTest, NearestIndexAndSystemEntries) {
    Palette p({RGB(0, 0, 0), RGB(100, 100, 100), RGB(250, 250, 250)});
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(90, 110, 100)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(255, 255, 255)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(reinterpret_cast<HPALETTE>(0x5550), 0), CLR_INVALID);
    BitmapDC pal(2, 2, 8), direct(2, 2, 32);
    PALETTEENTRY e[2];
    std::memset(e, 0xBD, sizeof e);
    EXPECT_EQ(GetSystemPaletteEntries(pal, 248, 2, e), 2u);
    EXPECT_EQ(e[0].peRed, 128);
    EXPECT_EQ(e[1].peRed, 255);
    EXPECT_EQ(e[1].peGreen, 0);
    std::memset(e, 0xBD, sizeof e);
    EXPECT_EQ(GetSystemPaletteEntries(direct, 0, 2, e), 0u);
    EXPECT_EQ(e[0].peRed, 0xBD) << "left untouched";
}

} // namespace
