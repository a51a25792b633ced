// The brand seal: which lines are drawn where, in which font and colour, the
// palette path, the class-wide resources, the palette operations of a window,
// and what the rendered picture looks like.
#include "frame_support.h"

#include <zlv/gdi.h>

#include <algorithm>

namespace {

using zlv::platform::gdi::GdiCall;
using zlv::testing::FrameTest;

// Six words of 7 letters and 5 blanks make 47 characters, the count checked below.
const char kMakerText[] = "Zolvane Zolvane Zolvane Zolvane Zolvane Zolvane";
// Ten words of 4 letters, eight single blanks and the double one before the last word make 50.
// Without the double blank the length would be 49.
const char kSecondText[] = "OLBA OLBA OLBA OLBA OLBA OLBA OLBA OLBA OLBA  OLBA";

// A bitmap device context wrapped in a CDC for the life of the object.
class BitmapDC {
  public:
    // Creation can fail, and a null handle is then left unattached; hdc() lets a test check for
    // that.
    BitmapDC(int width, int height, int bits, int dpiX, int dpiY)
        : m_hdc(zlv::platform::gdi::createBitmapDC(width, height, bits, dpiX, dpiY)) {
        if (m_hdc != nullptr)
            m_dc.Attach(m_hdc);
    }
    // Detach must come first: a CDC deletes the context it still holds, and the handle would be
    // deleted twice. That is also why the handle is kept in a member of its own.
    ~BitmapDC() {
        m_dc.Detach();
        if (m_hdc != nullptr)
            DeleteDC(m_hdc);
    }
    CDC* dc() { return &m_dc; }
    HDC hdc() const { return m_hdc; }

  private:
    HDC m_hdc;
    CDC m_dc;
};

// The font, the palette and their flags are static members of CZLVWaterMark, and the seal text is
// global, so they outlive a test. This fixture clears them on both sides of each test and compares
// the number of live GDI objects. The tests record the calls made on a device context and check
// their order and arguments.
class WatermarkTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        zlv::platform::resetSysColors();
        // Before the baseline is taken. A font left over would be counted in it and then be
        // missing at the end.
        CZLVWaterMark().DestroyResources();
        std::memset(g_szZLVSealText, 0, sizeof g_szZLVSealText);
        g_nZLVSealTextLength = 0;
        // Must stay after the cleaning above; the count at teardown is compared with it.
        baseline = zlv::platform::gdi::testing::liveObjects();
    }
    void TearDown() override {
        // By now the test's local bitmaps are gone. The shared resources and the temporary objects
        // must go too before the live objects are counted.
        CZLVWaterMark().DestroyResources();
        zlv::platform::gdi::deleteTemporaryObjects();
        // These switches outlast the test; left on, they would make creations in later tests fail.
        zlv::platform::gdi::testing::setCreateFontFails(false);
        zlv::platform::gdi::testing::setCreatePaletteFails(false);
        zlv::platform::gdi::testing::setWindowDCFails(false);
        zlv::platform::resetSysColors();
        EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), baseline) << "GDI objects leaked";
        FrameTest::TearDown();
    }
    // The calls recorded on `dc` while the seal was applied to `rect`.
    std::vector<GdiCall> seal(CZLVWaterMark& mark, BitmapDC& bitmap, RECT rect) {
        // Recording covers the one call, and the list is fetched before recording stops. The
        // rectangle came in by value, so its address is that of a private copy.
        zlv::platform::gdi::testing::startRecording(bitmap.hdc());
        mark.ApplyTheSeal(bitmap.dc(), &rect);
        auto calls = zlv::platform::gdi::testing::recordedCalls(bitmap.hdc());
        zlv::platform::gdi::testing::stopRecording(bitmap.hdc());
        return calls;
    }
    // Keeps the order of drawing, so index i in a result is the i-th line of the seal.
    static std::vector<GdiCall> lines(const std::vector<GdiCall>& calls) {
        std::vector<GdiCall> out;
        for (const auto& c : calls)
            if (c.name == "DrawTextA")
                out.push_back(c);
        return out;
    }
    // Device queries are left out so that the expected sequences do not depend on how often the
    // capabilities are read.
    static std::vector<std::string> names(const std::vector<GdiCall>& calls) {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.name != "GetDeviceCaps")
                out.push_back(c.name);
        return out;
    }
    // Uses EXPECT because an ASSERT cannot return from a function with a result. Without a font
    // the caller gets a zeroed record, whose height then fails its own check.
    static LOGFONTA sealFont() {
        LOGFONTA lf{};
        EXPECT_NE(CZLVWaterMark::m_Font.GetLogFont(&lf), 0) << "no seal font";
        return lf;
    }
    size_t baseline = 0;
};

std::string rectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// With a spacing of 40, lines start down the left edge at 20, 60 and 100, since 140 is past the
// bottom. Then they start along the last pixel row, 120 - 1 = 119, at 10, 50 and 90. Each
// rectangle keeps the right and bottom of the whole.
TEST_F(WatermarkTest, LinesOfA100By100RectAt96Dpi) {
    BitmapDC bitmap(300, 300, 32, 96, 96);
    CZLVWaterMark mark;
    auto drawn = lines(seal(mark, bitmap, {10, 20, 110, 120}));
    const RECT expected[] = {{10, 20, 110, 120},  {10, 60, 110, 120},  {10, 100, 110, 120},
                             {10, 119, 110, 120}, {50, 119, 110, 120}, {90, 119, 110, 120}};
    ASSERT_EQ(drawn.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rectText(drawn[i].rect), rectText(expected[i])) << "line " << i;
        EXPECT_EQ(drawn[i].text, kMakerText) << "line " << i;
        EXPECT_EQ(drawn[i].count, 47) << "line " << i;
        // Without DT_NOCLIP the text would be cut to its rectangle, and those of the bottom row
        // are one pixel high.
        EXPECT_EQ(drawn[i].format, static_cast<UINT>(DT_NOCLIP)) << "line " << i;
    }
    EXPECT_EQ(mark.m_nLogPixelsX, 96);
    EXPECT_EQ(mark.m_nLogPixelsY, 96);
    EXPECT_EQ(mark.m_nLineSpacing, 40);
}

// The two runs of lines are independent: one needs top < bottom, the other left < right. No height
// leaves the bottom row, no width leaves the left column, and if both fail nothing is drawn.
// Upside down, the row still lies at bottom - 1, here 19.
TEST_F(WatermarkTest, EmptyAndInvertedRects) {
    const struct {
        const char* name;
        RECT rect;
        std::vector<RECT> expected;
    } cases[] = {
        {"no height", {0, 50, 100, 50}, {{0, 49, 100, 50}, {40, 49, 100, 50}, {80, 49, 100, 50}}},
        {"upside down", {0, 80, 50, 20}, {{0, 19, 50, 20}, {40, 19, 50, 20}}},
        {"no width", {30, 0, 30, 90}, {{30, 0, 30, 90}, {30, 40, 30, 90}, {30, 80, 30, 90}}},
        {"right to left", {60, 0, 10, 41}, {{60, 0, 10, 41}, {60, 40, 10, 41}}},
        {"empty", {5, 5, 5, 5}, {}},
        {"inverted both", {50, 50, 0, 0}, {}},
    };
    BitmapDC bitmap(200, 200, 32, 96, 96);
    for (const auto& c : cases) {
        CZLVWaterMark mark;
        auto drawn = lines(seal(mark, bitmap, c.rect));
        // The counts must agree before the loop, which indexes both lists.
        ASSERT_EQ(drawn.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_EQ(rectText(drawn[i].rect), rectText(c.expected[i])) << c.name << " line " << i;
    }
}

TEST_F(WatermarkTest, FontHeightAndSpacingByDpi) {
    // The vertical resolution alone sets spacing and font height.
    const struct {
        int dpiX;
        int dpi;
        int spacing;
        LONG height;
        // Both runs together: at spacing 30 the starts 0, 30, 60 and 90 give 4 + 4; at 50 only 0
        // and 50 lie below 100, giving 2 + 2.
        size_t linesIn100;
    } cases[] = {{72, 72, 30, 18, 8},
                 {96, 96, 40, 24, 6},
                 {120, 120, 50, 30, 4},
                 {72, 120, 50, 30, 4},
                 {120, 72, 30, 18, 8}};
    for (const auto& c : cases) {
        // The font is shared and made once. Without this the later rows would still see the height
        // of the first, 18.
        CZLVWaterMark().DestroyResources();
        BitmapDC bitmap(120, 120, 32, c.dpiX, c.dpi);
        CZLVWaterMark mark;
        auto drawn = lines(seal(mark, bitmap, {0, 0, 100, 100}));
        EXPECT_EQ(mark.m_nLogPixelsX, c.dpiX) << c.dpiX << " x " << c.dpi;
        EXPECT_EQ(mark.m_nLogPixelsY, c.dpi) << c.dpiX << " x " << c.dpi;
        // In this table the spacing is 5/12 of the vertical resolution and the font height a
        // quarter of it: 96 gives 40 and 24.
        EXPECT_EQ(mark.m_nLineSpacing, c.spacing) << c.dpi;
        EXPECT_EQ(drawn.size(), c.linesIn100) << c.dpi;
        ASSERT_EQ(CZLVWaterMark::m_bFontInitialized, 1) << c.dpi;
        LOGFONTA lf = sealFont();
        // A positive height asks GDI for the height of the character cell; a negative one would
        // mean the characters without internal leading.
        EXPECT_EQ(lf.lfHeight, c.height) << c.dpi;
        EXPECT_EQ(lf.lfWidth, 0);
        // In tenths of a degree, so the text rises at 45 degrees.
        EXPECT_EQ(lf.lfEscapement, 450);
        EXPECT_EQ(lf.lfOrientation, 0);
        EXPECT_EQ(lf.lfWeight, 400);
        EXPECT_EQ(lf.lfItalic, 0);
        EXPECT_EQ(lf.lfUnderline, 0);
        EXPECT_EQ(lf.lfStrikeOut, 0);
        EXPECT_EQ(lf.lfCharSet, 0);
        EXPECT_EQ(lf.lfOutPrecision, 0);
        EXPECT_EQ(lf.lfClipPrecision, 0);
        EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
        EXPECT_EQ(lf.lfPitchAndFamily, 0);
        EXPECT_STREQ(lf.lfFaceName, "Arial");
    }
}

// The font is made on the first device and stays: 120 / 4 = 30 also on the 96 dpi one. The spacing
// is worked out at each call and follows the device in hand, so 40 goes with a font of 30.
TEST_F(WatermarkTest, FontIsKeptFromTheFirstDevice) {
    BitmapDC first(100, 100, 32, 120, 120);
    BitmapDC second(100, 100, 32, 96, 96);
    CZLVWaterMark mark;
    seal(mark, first, {0, 0, 50, 50});
    HGDIOBJ font = CZLVWaterMark::m_Font.GetSafeHandle();
    auto drawn = lines(seal(mark, second, {0, 0, 100, 100}));
    EXPECT_EQ(CZLVWaterMark::m_Font.GetSafeHandle(), font);
    EXPECT_EQ(sealFont().lfHeight, 30);
    EXPECT_EQ(mark.m_nLineSpacing, 40);
    EXPECT_EQ(drawn.size(), 6u);
}

TEST_F(WatermarkTest, SecondBrandText) {
    // Marks the brand as looked up already, so that the answer set by hand on the next line is the
    // one used.
    g_bZLVBrandLookedUp = 1;
    g_nZLVBrandAnswer = 1;
    BitmapDC bitmap(100, 100, 32, 96, 96);
    CZLVWaterMark mark;
    auto drawn = lines(seal(mark, bitmap, {0, 0, 10, 10}));
    // An empty list would let the loop pass without checking a thing.
    ASSERT_FALSE(drawn.empty());
    for (const auto& line : drawn) {
        EXPECT_EQ(line.text, kSecondText);
        EXPECT_EQ(line.count, 50);
    }
    EXPECT_STREQ(g_szZLVSealText, kSecondText);
    EXPECT_EQ(g_nZLVSealTextLength, 50);
    // Back to the maker's brand: the text is chosen again at every call.
    g_nZLVBrandAnswer = 0;
    drawn = lines(seal(mark, bitmap, {0, 0, 10, 10}));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].text, kMakerText);
    // The length must shrink together with the text; a stale 50 would draw beyond the 47
    // characters.
    EXPECT_EQ(g_nZLVSealTextLength, 47);
}

// The lookup flag is left alone here, so the seal has to find the brand through the registry
// value.
TEST_F(WatermarkTest, BrandComesFromTheRegistry) {
    setValue("Software\\VELMORAX", "BrandName", "OLBA");
    BitmapDC bitmap(50, 50, 32, 96, 96);
    CZLVWaterMark mark;
    auto drawn = lines(seal(mark, bitmap, {0, 0, 10, 10}));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].text, kSecondText);
}

// Each channel of the face colour is taken to nine tenths and rounded down: 192 gives 172.8 and so
// 172, 255 gives 229, 201 gives 180. Black stays black.
TEST_F(WatermarkTest, DirectColourPathColoursAndOrder) {
    const struct {
        COLORREF face;
        COLORREF seal;
    } cases[] = {{RGB(192, 192, 192), RGB(172, 172, 172)},
                 {RGB(255, 255, 255), RGB(229, 229, 229)},
                 {RGB(10, 100, 201), RGB(9, 90, 180)},
                 {RGB(0, 0, 0), RGB(0, 0, 0)}};
    BitmapDC bitmap(60, 60, 32, 96, 96);
    for (const auto& c : cases) {
        // Changed between the cases without releasing anything: on this path the colour is read at
        // each call, although the font is kept.
        zlv::platform::setSysColor(COLOR_BTNFACE, c.face);
        CZLVWaterMark mark;
        auto calls = seal(mark, bitmap, {0, 0, 10, 10});
        auto order = names(calls);
        // A 10 x 10 rectangle has room for one line from each run, hence two DrawTextA calls.
        const std::vector<std::string> expected = {"SetBkMode",    "SetBkColor", "SetTextColor",
                                                   "SelectObject", "DrawTextA",  "DrawTextA",
                                                   "SelectObject"};
        EXPECT_EQ(order, expected);
        // Finds the first call of that name. For SelectObject that is the selection of the seal
        // font; the one that restores is taken from the back of the list.
        auto find = [&](const char* name) {
            return *std::find_if(calls.begin(), calls.end(),
                                 [&](const GdiCall& g) { return g.name == name; });
        };
        EXPECT_EQ(find("SetBkMode").arg, static_cast<DWORD>(TRANSPARENT));
        EXPECT_EQ(find("SetBkColor").arg, c.face);
        EXPECT_EQ(find("SetTextColor").arg, c.seal) << std::hex << c.face;
        EXPECT_EQ(find("SelectObject").handle, CZLVWaterMark::m_Font.GetSafeHandle());
        // The font that was selected before goes back.
        ASSERT_EQ(calls.back().name, "SelectObject");
        EXPECT_NE(calls.back().handle, CZLVWaterMark::m_Font.GetSafeHandle());
        // SelectObject returns what it replaced, so the last handle must equal the result of the
        // first selection.
        EXPECT_EQ(reinterpret_cast<long long>(calls.back().handle), find("SelectObject").result);
    }
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 0) << "no palette on a direct-colour device";
}

// An 8-bit device takes the palette path. The palette is selected and realised before the colours
// are set and the text is drawn, and the old palette and font go back in reverse order.
TEST_F(WatermarkTest, PalettePathSelectsRealisesAndRestores) {
    BitmapDC bitmap(60, 60, 8, 96, 96);
    CZLVWaterMark mark;
    auto calls = seal(mark, bitmap, {0, 0, 10, 10});
    ASSERT_EQ(CZLVWaterMark::m_bPaletteInitialized, 1);
    std::vector<std::string> order = names(calls);
    const std::vector<std::string> expected = {
        "SelectObject", "SelectPalette", "RealizePalette", "SetBkMode",     "SetBkColor",
        "SetTextColor", "DrawTextA",     "DrawTextA",      "SelectPalette", "SelectObject"};
    EXPECT_EQ(order, expected);
    std::vector<GdiCall> palettes;
    for (const auto& c : calls)
        if (c.name == "SelectPalette")
            palettes.push_back(c);
    ASSERT_EQ(palettes.size(), 2u);
    EXPECT_EQ(palettes[0].handle, CZLVWaterMark::m_Palette.GetSafeHandle());
    EXPECT_EQ(palettes[0].arg, 0u) << "first selection is a foreground one";
    EXPECT_NE(palettes[1].handle, CZLVWaterMark::m_Palette.GetSafeHandle());
    EXPECT_EQ(palettes[1].arg, 1u) << "the previous palette goes back as a background one";
    EXPECT_EQ(reinterpret_cast<long long>(palettes[1].handle), palettes[0].result);
    // The font that was selected before goes back last.
    auto fontSelection = std::find_if(calls.begin(), calls.end(),
                                      [](const GdiCall& g) { return g.name == "SelectObject"; });
    ASSERT_NE(fontSelection, calls.end());
    EXPECT_EQ(fontSelection->handle, CZLVWaterMark::m_Font.GetSafeHandle());
    ASSERT_EQ(calls.back().name, "SelectObject");
    EXPECT_NE(calls.back().handle, CZLVWaterMark::m_Font.GetSafeHandle());
    EXPECT_EQ(reinterpret_cast<long long>(calls.back().handle), fontSelection->result);
    for (const auto& c : calls) {
        if (c.name == "SetTextColor") {
            // The text colour is an index into the selected logical palette, not an RGB value, so
            // it has a meaning only while the seal palette is selected.
            EXPECT_EQ(c.arg, PALETTEINDEX(0));
        }
        if (c.name == "SetBkColor") {
            EXPECT_EQ(c.arg, RGB(192, 192, 192));
        }
    }
    // The palette's single entry holds the seal colour.
    EXPECT_EQ(CZLVWaterMark::m_Palette.GetEntryCount(), 1);
    // Starts from ones, so that the flags byte of 0 is known to come from the palette.
    PALETTEENTRY entry{1, 1, 1, 1};
    EXPECT_EQ(CZLVWaterMark::m_Palette.GetPaletteEntries(0, 1, &entry), 1u);
    EXPECT_EQ(entry.peRed, 172);
    EXPECT_EQ(entry.peGreen, 172);
    EXPECT_EQ(entry.peBlue, 172);
    EXPECT_EQ(entry.peFlags, 0);
}

// The colour is fixed when the palette is made. A changed face colour alone leaves the handle and
// 172 as they were; only a new palette has 229, nine tenths of 255.
TEST_F(WatermarkTest, PaletteKeepsTheColourOfItsCreation) {
    BitmapDC bitmap(60, 60, 8, 96, 96);
    CZLVWaterMark mark;
    seal(mark, bitmap, {0, 0, 10, 10});
    HGDIOBJ palette = CZLVWaterMark::m_Palette.GetSafeHandle();
    zlv::platform::setSysColor(COLOR_BTNFACE, RGB(255, 255, 255));
    seal(mark, bitmap, {0, 0, 10, 10});
    EXPECT_EQ(CZLVWaterMark::m_Palette.GetSafeHandle(), palette);
    PALETTEENTRY entry{};
    CZLVWaterMark::m_Palette.GetPaletteEntries(0, 1, &entry);
    EXPECT_EQ(entry.peRed, 172);
    // Destroyed and made again, it takes the new colour.
    CZLVWaterMark().DestroyResources();
    seal(mark, bitmap, {0, 0, 10, 10});
    CZLVWaterMark::m_Palette.GetPaletteEntries(0, 1, &entry);
    EXPECT_EQ(entry.peRed, 229);
}

TEST_F(WatermarkTest, ConstructPaletteFillsOneEntry) {
    zlv::platform::setSysColor(COLOR_BTNFACE, RGB(255, 128, 20));
    // LOGPALETTE has room for one entry, and the guard follows it directly, where a second entry
    // would land.
    struct {
        LOGPALETTE palette;
        PALETTEENTRY guard;
    } block;
    // The pattern makes fields that are not filled in visible.
    std::memset(&block, 0xBD, sizeof block);
    CZLVWaterMark().ConstructPalette(&block.palette);
    EXPECT_EQ(block.palette.palVersion, 0x300);
    EXPECT_EQ(block.palette.palNumEntries, 1);
    EXPECT_EQ(block.palette.palPalEntry[0].peRed, 229);
    EXPECT_EQ(block.palette.palPalEntry[0].peGreen, 115);
    EXPECT_EQ(block.palette.palPalEntry[0].peBlue, 18);
    EXPECT_EQ(block.palette.palPalEntry[0].peFlags, 0);
    EXPECT_EQ(block.guard.peRed, 0xBD) << "wrote past the one entry";
}

TEST_F(WatermarkTest, DestroyResourcesReleasesAndTheNextSealRecreates) {
    BitmapDC bitmap(60, 60, 8, 96, 96);
    // Counted with the bitmap already there, so the difference later is the font and the palette
    // alone.
    size_t withDC = zlv::platform::gdi::testing::liveObjects();
    CZLVWaterMark mark;
    seal(mark, bitmap, {0, 0, 10, 10});
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 1);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 1);
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), withDC + 2);

    mark.DestroyResources();
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 0);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 0);
    EXPECT_EQ(CZLVWaterMark::m_Font.GetSafeHandle(), nullptr);
    EXPECT_EQ(CZLVWaterMark::m_Palette.GetSafeHandle(), nullptr);
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), withDC);
    mark.DestroyResources(); // twice is harmless
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), withDC);

    seal(mark, bitmap, {0, 0, 10, 10});
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 1);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 1);
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), withDC + 2);
}

// A flag put to 0 from outside while the object still holds its font or
// palette: the next seal makes both again, with the colour of that moment,
// and nothing is left behind.
TEST_F(WatermarkTest, ClearedFlagsWithHeldObjectsAreMadeAgain) {
    BitmapDC bitmap(60, 60, 8, 96, 96);
    size_t withDC = zlv::platform::gdi::testing::liveObjects();
    CZLVWaterMark mark;
    seal(mark, bitmap, {0, 0, 10, 10});
    ASSERT_NE(CZLVWaterMark::m_Palette.GetSafeHandle(), nullptr);
    CZLVWaterMark::m_bFontInitialized = 0;
    CZLVWaterMark::m_bPaletteInitialized = 0;
    // The new colour is the proof: a palette that was merely kept would still show 172.
    zlv::platform::setSysColor(COLOR_BTNFACE, RGB(255, 255, 255));
    seal(mark, bitmap, {0, 0, 10, 10});
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 1);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 1);
    PALETTEENTRY entry{};
    CZLVWaterMark::m_Palette.GetPaletteEntries(0, 1, &entry);
    EXPECT_EQ(entry.peRed, 229) << "the palette was not made again";
    // Still two more than before. The old font and palette must have been deleted when the new
    // ones were made.
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), withDC + 2);
}

TEST_F(WatermarkTest, FailedCreationsDrawAnywayAndRetry) {
    BitmapDC bitmap(60, 60, 8, 96, 96);
    CZLVWaterMark mark;
    zlv::platform::gdi::testing::setCreateFontFails(true);
    zlv::platform::gdi::testing::setCreatePaletteFails(true);
    auto drawn = lines(seal(mark, bitmap, {0, 0, 10, 10}));
    // Both lines are drawn although neither font nor palette could be made.
    EXPECT_EQ(drawn.size(), 2u);
    // A flag stays 0 after a failure, and that is what makes the next seal try again.
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 0);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 0);
    zlv::platform::gdi::testing::setCreateFontFails(false);
    zlv::platform::gdi::testing::setCreatePaletteFails(false);
    seal(mark, bitmap, {0, 0, 10, 10});
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 1);
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, 1);
}

// Fewer than 3 pixels per inch give a spacing of 0: no line is drawn.
TEST_F(WatermarkTest, ZeroSpacingDrawsNothing) {
    // 2 * 5 / 12 is 0 in whole numbers. Stepping by 0 would not end, so this case must be caught
    // before the loops.
    BitmapDC bitmap(60, 60, 32, 2, 2);
    ASSERT_NE(bitmap.hdc(), nullptr);
    CZLVWaterMark mark;
    auto drawn = lines(seal(mark, bitmap, {0, 0, 50, 50}));
    EXPECT_EQ(mark.m_nLineSpacing, 0);
    EXPECT_EQ(mark.m_nLogPixelsY, 2);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(WatermarkTest, NullDeviceOrRectPaintsNothing) {
    BitmapDC bitmap(60, 60, 32, 96, 96);
    CZLVWaterMark mark;
    // A mark that must survive both calls: it shows that they return before the spacing is worked
    // out.
    mark.m_nLineSpacing = 0xDEAD;
    RECT rect = {0, 0, 10, 10};
    mark.ApplyTheSeal(nullptr, &rect);
    zlv::platform::gdi::testing::startRecording(bitmap.hdc());
    mark.ApplyTheSeal(bitmap.dc(), nullptr);
    EXPECT_TRUE(zlv::platform::gdi::testing::recordedCalls(bitmap.hdc()).empty());
    zlv::platform::gdi::testing::stopRecording(bitmap.hdc());
    EXPECT_EQ(mark.m_nLineSpacing, 0xDEAD);
    EXPECT_EQ(CZLVWaterMark::m_bFontInitialized, 0);
}

TEST_F(WatermarkTest, ConstructionAndAssignment) {
    CZLVWaterMark a;
    EXPECT_EQ(a.m_nLogPixelsX, 0);
    EXPECT_EQ(a.m_nLogPixelsY, 0);
    EXPECT_EQ(a.m_nLineSpacing, 0);
    CZLVWaterMark b;
    // Three different values, so that exchanged fields would be noticed. The font and palette are
    // static and take no part in an assignment.
    b.m_nLogPixelsX = 1;
    b.m_nLogPixelsY = 2;
    b.m_nLineSpacing = 3;
    a = b;
    EXPECT_EQ(a.m_nLogPixelsX, 1);
    EXPECT_EQ(a.m_nLogPixelsY, 2);
    EXPECT_EQ(a.m_nLineSpacing, 3);
}

// Gives the palette operations what they need: a window on an 8-bit device and an existing class
// palette. A seal on a small bitmap makes the palette; the bitmap goes at the end of SetUp, while
// the palette stays with the class.
class SealWindowTest : public WatermarkTest {
  protected:
    void SetUp() override {
        WatermarkTest::SetUp();
        window = zlv::platform::gdi::createWindow(80, 60, 8, 96, [](HWND, HDC) {});
        ASSERT_NE(window, nullptr);
        BitmapDC bitmap(10, 10, 8, 96, 96);
        CZLVWaterMark mark;
        seal(mark, bitmap, {0, 0, 1, 1}); // the palette exists from here on
    }
    void TearDown() override {
        // Before the base class, whose count of live objects was taken when this window did not
        // exist yet.
        zlv::platform::gdi::destroyWindow(window);
        WatermarkTest::TearDown();
    }
    // Records on the window instead of a bitmap, and hands the operation's result back beside the
    // calls.
    std::vector<GdiCall> record(const std::function<int()>& operation, int* result) {
        zlv::platform::gdi::testing::startRecording(window);
        *result = operation();
        auto calls = zlv::platform::gdi::testing::recordedCalls(window);
        zlv::platform::gdi::testing::stopRecording(window);
        return calls;
    }
    HWND window = nullptr;
};

TEST_F(SealWindowTest, PaletteChangedRealisesAndUpdatesColours) {
    CZLVWaterMark mark;
    int result = 0;
    auto calls = record([&] { return mark.PaletteChanged(window); }, &result);
    EXPECT_EQ(result, 1);
    const std::vector<std::string> expected = {"GetDC",        "SelectPalette", "RealizePalette",
                                               "UpdateColors", "SelectPalette", "ReleaseDC"};
    EXPECT_EQ(names(calls), expected);
    // names() leaves out device queries. Equal sizes mean none were made, so the fixed indices
    // below point at the expected calls.
    ASSERT_EQ(calls.size(), expected.size());
    EXPECT_EQ(calls[1].handle, CZLVWaterMark::m_Palette.GetSafeHandle());
    EXPECT_EQ(calls[1].arg, 0u);
    // Unlike ApplyTheSeal, which puts the previous palette back with 1.
    EXPECT_EQ(calls[4].arg, 0u) << "the previous palette goes back as a foreground one";
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
}

// After realising the palette, the whole window is invalidated and UpdateWindow paints it before
// the call returns, so the paint count has already risen by one.
TEST_F(SealWindowTest, QueryNewPaletteRealisesAndRepaints) {
    CZLVWaterMark mark;
    int paints = zlv::platform::gdi::paintCount(window);
    int result = 0;
    auto calls = record([&] { return mark.QueryNewPalette(window); }, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(zlv::platform::gdi::paintCount(window), paints + 1) << "not repainted at once";
    auto order = names(calls);
    // Gives the position of the first such call, or the size of the list if there is none. The two
    // ASSERTs rule that out, since a missing call would otherwise pass as a late one.
    auto at = [&](const char* name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    ASSERT_LT(at("InvalidateRect"), static_cast<long>(order.size()));
    ASSERT_LT(at("UpdateWindow"), static_cast<long>(order.size()));
    EXPECT_LT(at("RealizePalette"), at("InvalidateRect"));
    EXPECT_LT(at("InvalidateRect"), at("UpdateWindow"));
    for (const auto& c : calls) {
        if (c.name == "InvalidateRect") {
            EXPECT_FALSE(c.hasRect) << "the whole client area";
            EXPECT_EQ(c.arg, 1u) << "with erasing";
        }
    }
    EXPECT_EQ(order.front(), "GetDC");
    EXPECT_EQ(order.back(), "ReleaseDC");
    // The seal palette goes in as a foreground palette, and after the repaint
    // the previous one goes back, as a foreground palette too.
    std::vector<GdiCall> palettes;
    for (const auto& c : calls)
        if (c.name == "SelectPalette")
            palettes.push_back(c);
    ASSERT_EQ(palettes.size(), 2u);
    EXPECT_EQ(palettes[0].handle, CZLVWaterMark::m_Palette.GetSafeHandle());
    EXPECT_EQ(palettes[0].arg, 0u);
    EXPECT_NE(palettes[1].handle, CZLVWaterMark::m_Palette.GetSafeHandle());
    EXPECT_EQ(palettes[1].arg, 0u);
    const auto restore = std::find_if(calls.rbegin(), calls.rend(),
                                      [](const GdiCall& c) { return c.name == "SelectPalette"; });
    const auto repaint = std::find_if(calls.rbegin(), calls.rend(),
                                      [](const GdiCall& c) { return c.name == "UpdateWindow"; });
    // Distances from the end: the smaller one is the later call. The seal palette must still be
    // selected while the window repaints.
    EXPECT_LT(restore - calls.rbegin(), repaint - calls.rbegin())
        << "the previous palette went back before the repaint";
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
}

// The palette operations take the class's palette whatever its flag says.
TEST_F(SealWindowTest, PaletteOperationsDoNotLookAtTheFlag) {
    CZLVWaterMark mark;
    HGDIOBJ palette = CZLVWaterMark::m_Palette.GetSafeHandle();
    ASSERT_NE(palette, nullptr);
    // The handle is still valid; the flag alone says otherwise.
    CZLVWaterMark::m_bPaletteInitialized = 0;
    const struct {
        const char* name;
        std::function<int()> operation;
    } cases[] = {{"PaletteChanged", [&] { return mark.PaletteChanged(window); }},
                 {"QueryNewPalette", [&] { return mark.QueryNewPalette(window); }}};
    for (const auto& c : cases) {
        int result = 0;
        auto calls = record(c.operation, &result);
        EXPECT_EQ(result, 1) << c.name;
        auto selection = std::find_if(calls.begin(), calls.end(),
                                      [](const GdiCall& g) { return g.name == "SelectPalette"; });
        ASSERT_NE(selection, calls.end()) << c.name;
        EXPECT_EQ(selection->handle, palette) << c.name;
    }
    CZLVWaterMark::m_bPaletteInitialized = 1; // so that the palette is released
}

TEST_F(SealWindowTest, NoWindowOrNoDeviceContextChangesNothing) {
    CZLVWaterMark mark;
    EXPECT_EQ(mark.PaletteChanged(nullptr), 0);
    EXPECT_EQ(mark.QueryNewPalette(nullptr), 0);
    // Not null but no window either, so a null test alone does not catch it.
    HWND bogus = reinterpret_cast<HWND>(0xBD0BD0);
    EXPECT_EQ(mark.PaletteChanged(bogus), 0);
    EXPECT_EQ(mark.QueryNewPalette(bogus), 0);
    int paints = zlv::platform::gdi::paintCount(window);
    // From here on the window is real but yields no device context. The operations must answer 0
    // and not go on to repaint. TearDown turns the switch off again.
    zlv::platform::gdi::testing::setWindowDCFails(true);
    EXPECT_EQ(mark.PaletteChanged(window), 0);
    EXPECT_EQ(mark.QueryNewPalette(window), 0);
    EXPECT_EQ(zlv::platform::gdi::paintCount(window), paints);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
}

// The picture itself: a seal over a button-face background on a 32-bit
// bitmap. One line only (a 1 x 1 rectangle), so its direction shows.
TEST_F(WatermarkTest, RenderedLineRisesAtFortyFiveDegrees) {
    const COLORREF face = RGB(192, 192, 192);
    BitmapDC bitmap(400, 400, 32, 96, 96);
    RECT all = {0, 0, 400, 400};
    zlv::platform::gdi::fillRect(bitmap.hdc(), all, face);
    CZLVWaterMark mark;
    // The left column starts at 380 and the bottom row at 381 - 1 = 380, so both runs give this
    // same rectangle and the picture shows a single line.
    RECT one = {20, 380, 21, 381};
    mark.ApplyTheSeal(bitmap.dc(), &one);

    int sealPixels = 0, other = 0;
    // Each extreme starts at the opposite end, so the first seal pixel sets it.
    int minAlong = 1 << 30, maxAlong = -(1 << 30);
    int minAcross = 1 << 30, maxAcross = -(1 << 30);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            COLORREF c = GetPixel(bitmap.hdc(), x, y);
            if (c == face)
                continue;
            // The seal must be drawn in its pure colour: a blend with the background, as from
            // smoothed edges, counts as other.
            if (c != RGB(172, 172, 172)) {
                ++other;
                continue;
            }
            ++sealPixels;
            // y grows downwards, hence the minus. The pixel (120, 280) gives 100 + 100 = 200 along
            // and 100 - 100 = 0 across.
            int along = (x - 20) - (y - 380);  // grows up and to the right
            int across = (x - 20) + (y - 380); // 0 on the line through the origin
            minAlong = std::min(minAlong, along);
            maxAlong = std::max(maxAlong, along);
            minAcross = std::min(minAcross, across);
            maxAcross = std::max(maxAcross, across);
        }
    }
    EXPECT_EQ(other, 0) << "pixels of neither colour";
    EXPECT_GT(sealPixels, 500);
    // Long along the diagonal, narrow across it: about a cell high (24 px,
    // so under 24 * 1.5 across the rotated frame), starting near the origin.
    EXPECT_GT(maxAlong - minAlong, 400);
    EXPECT_GE(minAlong, -8);
    EXPECT_GE(minAcross, -8);
    // Across the line this sum grows by about 1.41 for each pixel of distance, so a 24-pixel cell
    // reaches about 34.
    EXPECT_LE(maxAcross, 40);
    // A few pixels along the line: the text goes on far up and to the right.
    bool farUpRight = false;
    // The upper right quarter. Its corner (200, 200) lies on the diagonal from (20, 380), 180
    // pixels away in both directions.
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            if (GetPixel(bitmap.hdc(), x, y) == RGB(172, 172, 172))
                farUpRight = true;
    EXPECT_TRUE(farUpRight);
}

// The text colour is given as a palette index on this device. GetPixel returns the colour that
// came of it, so this checks the palette and the drawing together.
TEST_F(WatermarkTest, RenderedOnAPaletteDeviceInTheSealColour) {
    BitmapDC bitmap(200, 200, 8, 96, 96);
    RECT all = {0, 0, 200, 200};
    zlv::platform::gdi::fillRect(bitmap.hdc(), all, RGB(192, 192, 192));
    CZLVWaterMark mark;
    mark.ApplyTheSeal(bitmap.dc(), &all);
    int sealPixels = 0;
    // Each comparison adds 1 or 0. At spacing 40 the 200 x 200 area takes five lines from each
    // run, enough to leave well over a thousand pixels.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            sealPixels += GetPixel(bitmap.hdc(), x, y) == RGB(172, 172, 172);
    EXPECT_GT(sealPixels, 1000);
}

} // namespace
