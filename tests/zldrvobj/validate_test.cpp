// Validation requests (subfunctions 11, 12, 13), the duplicate tests and the
// largest-first sort.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

// Adds nothing to ModesTest but a name for the group. The validation tests fake the driver, build
// the object with make(), call it and then look at driver.escapes, so a verdict is checked
// together with the request behind it. The duplicate and sort tests need the object alone.
class ValidateTest : public ModesTest {};

// Reads the request as WORDs. The bound w * 2 + 1 drops an odd last byte and gives an empty list
// for an empty buffer; a 10-byte request yields words 0 to 4.
std::vector<WORD> wordsOf(const Escape& e) {
    std::vector<WORD> words;
    for (size_t w = 0; w * 2 + 1 < e.in.size(); ++w)
        words.push_back(e.word(w));
    return words;
}

// Both calls turn the driver's answer round: 0 becomes 1, and 1, 2 or -1 become 0. A plain "not
// zero" test or a test for positive answers would fail one of the rows.
TEST_F(ValidateTest, ModeAndDesktopValidationSendTheFiveWordRecord) {
    struct Case {
        bool desktop; // ValidateDesktop, else ValidateMode
        int driverAnswer;
        int expected;
    };
    const Case cases[] = {
        {true, 0, 1}, {true, 1, 0}, {true, -1, 0}, {false, 0, 1}, {false, 1, 0}, {false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.desktop ? "ValidateDesktop" : "ValidateMode")
                                          << " answered " << c.driverAnswer);
        // The fixture starts afresh for each case, because the checks below expect exactly one
        // escape and read it at index 0.
        restart();
        driver.validate = [&](const Escape&) { return c.driverAnswer; };
        CZLVDisplayObject& display = make();
        // 800 x 600 is far beyond this limit, yet the rows answered 0 still expect 1.
        display.m_MonitorMaxResolution = view(1, 1); // consulted by neither
        _tagDESKTOP mode = desk(800, 600, 16);
        int result = c.desktop ? display.ValidateDesktop(&mode) : display.ValidateMode(&mode);
        EXPECT_EQ(result, c.expected);
        ASSERT_EQ(driver.escapes.size(), 1u);
        const Escape& e = driver.escapes[0];
        // Five WORDs of two bytes each, the same length in both directions.
        EXPECT_EQ(e.inSize, 10);
        EXPECT_EQ(e.outSize, 10);
        EXPECT_TRUE(e.sameBuffer);
        WORD sub = c.desktop ? ZLVEXT_VALIDATEDESKTOP : ZLVEXT_VALIDATEMODE;
        // The depth stands before the width and height in the request, unlike the argument order
        // of desk(800, 600, 16).
        EXPECT_EQ(wordsOf(e), (std::vector<WORD>{sub, 0, 16, 800, 600}));
        expectNothingHeld();
    }
}

// A viewport larger than the desktop or the monitor is refused without asking the driver; a size
// equal to the limit passes. The nine words of an accepted case are the subfunction, four for the
// desktop and four for the viewport.
TEST_F(ValidateTest, ViewportValidationRejectsEarlyOrAsksTheDriver) {
    // Sent in place of the desktop's values when its width, height and depth are all 0. One
    // non-zero field is enough to have the real values sent, as desk(0, 0, 8) shows with {8, 8, 0,
    // 0}.
    const std::vector<WORD> anyDesktop = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    struct Case {
        const char* name;
        _tagVIEWPORT viewport;
        _tagDESKTOP desktop;
        _tagVIEWPORT limit;
        int expected;
        std::vector<WORD> desktopBlock; // empty: no request is sent
    };
    // Most rows sit on a boundary: width 801 against 800 fails, 800 against 800 passes. With
    // desktop width 0 the height is not compared either, so 768 passes over 600. In the unsigned
    // row 32768 fits the desktop's 32769 but not the monitor's 32767, so it is the monitor that
    // refuses.
    const Case cases[] = {
        {"wider than the desktop", view(1024, 768, 8), desk(800, 600, 8), view(1280, 1024), 0, {}},
        {"one pixel wider", view(801, 600, 8), desk(800, 600, 8), view(1280, 1024), 0, {}},
        {"one pixel taller", view(800, 601, 8), desk(800, 600, 8), view(1280, 1024), 0, {}},
        {"as large as the desktop",
         view(800, 600, 8),
         desk(800, 600, 8),
         view(1280, 1024),
         1,
         {8, 8, 800, 600}},
        {"wider than the monitor", view(1025, 768, 8), desk(1280, 1024, 8), view(1024, 768), 0, {}},
        {"taller than the monitor",
         view(1024, 769, 8),
         desk(1280, 1024, 8),
         view(1024, 768),
         0,
         {}},
        {"as large as the monitor",
         view(1024, 768, 8),
         desk(1280, 1024, 8),
         view(1024, 768),
         1,
         {8, 8, 1280, 1024}},
        {"no desktop: only the monitor decides", view(1024, 768, 16), desk(0, 0, 0),
         view(1024, 768), 1, anyDesktop},
        {"no desktop, beyond the monitor",
         view(1280, 1024, 16),
         desk(0, 0, 0),
         view(1024, 768),
         0,
         {}},
        {"width 0 skips the desktop test",
         view(1024, 768, 8),
         desk(0, 600, 8),
         view(1280, 1024),
         1,
         {8, 8, 0, 600}},
        {"depth alone is no desktop of any kind",
         view(640, 480, 8),
         desk(0, 0, 8),
         view(1280, 1024),
         1,
         {8, 8, 0, 0}},
        {"sizes compare unsigned",
         view(0x8000, 480, 8),
         desk(0x8001, 0x8001, 8),
         view(0x7FFF, 0xFFFF),
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No validate handler is installed after this, so the rows that expect 1 rely on the fake
        // driver answering 0 by default.
        restart();
        CZLVDisplayObject& display = make();
        display.m_MonitorMaxResolution = c.limit;
        _tagVIEWPORT viewport = c.viewport;
        _tagDESKTOP desktop = c.desktop;
        EXPECT_EQ(display.ValidateViewport(&viewport, &desktop), c.expected);
        // An empty block marks a case settled before the driver is reached. The loop must go on to
        // the next case here, since there is no escape to read.
        if (c.desktopBlock.empty()) {
            EXPECT_TRUE(driver.escapes.empty()) << driver.escapes.size() << " escapes sent";
            continue;
        }
        ASSERT_EQ(driver.escapes.size(), 1u);
        const Escape& e = driver.escapes[0];
        EXPECT_EQ(e.inSize, 18);
        EXPECT_EQ(e.outSize, 18);
        EXPECT_TRUE(e.sameBuffer);
        std::vector<WORD> expected = {ZLVEXT_VALIDATEVIEWPORT};
        expected.insert(expected.end(), c.desktopBlock.begin(), c.desktopBlock.end());
        // The viewport block has the layout of the desktop block: a leading 8, depth, width,
        // height. The leading 8 is not the depth; it stays 8 in the 16-bit row too.
        expected.insert(expected.end(),
                        {8, c.viewport.wBitsPerPixel, c.viewport.wHorz, c.viewport.wVert});
        EXPECT_EQ(wordsOf(e), expected);
    }
}

// 800 x 600 lies inside both the desktop and the monitor, so the early tests cannot decide and the
// result follows the driver alone.
TEST_F(ValidateTest, TheDriversAnswerDecidesAViewportThatPassesTheTests) {
    for (int answer : {0, 1, -1, 12}) {
        SCOPED_TRACE(answer);
        restart();
        driver.validate = [&](const Escape&) { return answer; };
        CZLVDisplayObject& display = make();
        display.m_MonitorMaxResolution = view(1280, 1024);
        _tagVIEWPORT viewport = view(800, 600, 8);
        _tagDESKTOP desktop = desk(1024, 768, 8);
        EXPECT_EQ(display.ValidateViewport(&viewport, &desktop), answer == 0 ? 1 : 0);
        // One request also after a refusal: a non-zero answer is not asked again.
        EXPECT_EQ(driver.count(ZLVEXT_VALIDATEVIEWPORT), 1u);
    }
}

TEST_F(ValidateTest, DuplicatesCompareWidthAndHeightOnly) {
    CZLVDisplayObject& display = make();
    CArray<_tagDESKTOP, _tagDESKTOP> desktops;
    CArray<_tagVIEWPORT, _tagVIEWPORT> viewports;
    _tagDESKTOP probeDesktop = desk(800, 600, 8);
    _tagVIEWPORT probeViewport = view(800, 600, 8);
    // An empty array holds no duplicate and must be searched without trouble.
    EXPECT_EQ(display.IsDuplicateDesktop(&probeDesktop, &desktops), 0);
    EXPECT_EQ(display.IsDuplicateViewport(&probeViewport, &viewports), 0);

    // Near misses: one differs in height alone, one in width alone, and the viewport 600 x 800 has
    // the two exchanged. A search that compared a single field or the area would wrongly find one.
    desktops.Add(desk(1024, 768, 8));
    desktops.Add(desk(800, 601, 8));
    desktops.Add(desk(801, 600, 8));
    viewports.Add(view(1024, 768, 8));
    viewports.Add(view(600, 800, 8));
    EXPECT_EQ(display.IsDuplicateDesktop(&probeDesktop, &desktops), 0);
    EXPECT_EQ(display.IsDuplicateViewport(&probeViewport, &viewports), 0);

    // Same size at another depth, added last, so the match also proves that the search reaches the
    // final element.
    desktops.Add(desk(800, 600, 32));
    viewports.Add(view(800, 600, 16));
    EXPECT_EQ(display.IsDuplicateDesktop(&probeDesktop, &desktops), 1);
    EXPECT_EQ(display.IsDuplicateViewport(&probeViewport, &viewports), 1);
    // The object's own arrays are searched the same way.
    display.m_Desktops.Add(desk(800, 600, 4));
    EXPECT_EQ(display.IsDuplicateDesktop(&probeDesktop, &display.m_Desktops), 1);
}

// The width is the first key and the height breaks ties. 1024 x 200 therefore goes before 800 x
// 600 although its area is smaller. Read as a signed 16-bit number, 40000 would be -25536 and stay
// behind 30000.
TEST_F(ValidateTest, SortingPutsTheLargestFirstAndIsNotStable) {
    struct Case {
        std::vector<Mode> input;
        std::vector<Mode> sorted;
    };
    const Case cases[] = {
        {{}, {}},
        {{{640, 480, 8}}, {{640, 480, 8}}},
        // Equal sizes change places: the exchange moves the first behind.
        {{{640, 480, 8}, {640, 480, 16}, {800, 600, 8}},
         {{800, 600, 8}, {640, 480, 16}, {640, 480, 8}}},
        {{{640, 480, 8}, {640, 480, 16}}, {{640, 480, 8}, {640, 480, 16}}},
        {{{800, 480, 8}, {800, 600, 8}, {1024, 200, 8}, {320, 240, 8}},
         {{1024, 200, 8}, {800, 600, 8}, {800, 480, 8}, {320, 240, 8}}},
        // Unsigned keys: 40000 is larger than 30000.
        {{{30000, 1, 8}, {40000, 1, 8}}, {{40000, 1, 8}, {30000, 1, 8}}},
    };
    // One object serves all cases, because both sorts work on the array they are given and the
    // arrays are made anew in each pass.
    CZLVDisplayObject& display = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        CArray<_tagDESKTOP, _tagDESKTOP> desktops;
        CArray<_tagVIEWPORT, _tagVIEWPORT> viewports;
        for (const Mode& m : c.input) {
            desktops.Add(desk(m.w, m.h, m.bpp));
            viewports.Add(view(m.w, m.h, m.bpp));
        }
        display.SortLargestDesktopFirst(&desktops);
        display.SortLargestViewportFirst(&viewports);
        // The comparison includes the depth. It is no sort key, but it tells equal sizes apart and
        // so shows the exchange: 8, 16 before 800 x 600 comes out as 16, 8 behind it.
        EXPECT_EQ(modesOf(desktops), c.sorted);
        EXPECT_EQ(modesOf(viewports), c.sorted);
    }
}

} // namespace
