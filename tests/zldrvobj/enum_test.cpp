// Desktop and viewport enumeration: the requests sent by index, the filters
// of the two desktop paths and of the viewport path, the order of the lists.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

// Each test scripts what the fixture's driver delivers, then checks both the lists kept in the
// display object and the requests the driver received.
class EnumTest : public ModesTest {};

// Every enumeration request is a fresh 152-byte record passed as both
// buffers: subfunction, index, dmSize 148 and zeros elsewhere.
void expectEnumRequests(const std::vector<Escape>& sent, WORD sub, size_t expected) {
    // The expected count is one more than the number of delivered modes when the driver runs out,
    // because only a request without a result ends the enumeration.
    ASSERT_EQ(sent.size(), expected) << "requests of subfunction " << sub;
    for (size_t i = 0; i < sent.size(); ++i) {
        const Escape& e = sent[i];
        SCOPED_TRACE(::testing::Message() << "request " << i);
        EXPECT_EQ(e.escapeCode, ZLVEXT_ESCAPE);
        EXPECT_EQ(e.inSize, 152);
        EXPECT_EQ(e.outSize, 152);
        EXPECT_TRUE(e.sameBuffer);
        ASSERT_EQ(e.in.size(), 152u);
        EXPECT_EQ(wordAt(e.in, 0), sub);
        EXPECT_EQ(wordAt(e.in, 2), static_cast<WORD>(i));
        // The mode structure starts at byte 4, after the two words for subfunction and index, and
        // dmSize lies 36 bytes into it: 4 + 36 = 40. The whole record is 4 + 148 = 152 bytes.
        EXPECT_EQ(wordAt(e.in, 40), 148);
        // With one buffer for both directions, each reply lands on top of its request. Zeros in
        // the later requests show that the record is cleared before every call and carries nothing
        // over from the previous mode.
        for (size_t at = 4; at < 152; ++at) {
            if (at == 40 || at == 41)
                continue;
            ASSERT_EQ(e.in[at], 0) << "byte " << at;
        }
    }
}

TEST_F(EnumTest, WithoutViewportsOnlyAdjacentRepeatsAndModesBeyondTheMonitorAreDropped) {
    struct Case {
        const char* limit;
        std::vector<Mode> expected;
    };
    // The driver delivers 640, 640, 800 and 640 wide modes. The second is an adjacent repeat and
    // goes; the last follows 800 x 600 and stays, so 640 x 480 is listed twice.
    const Case cases[] = {
        {"800,600", {{800, 600, 8}, {640, 480, 8}, {640, 480, 8}}},
        // 800 x 600 is dropped by the limit but still counts as the mode
        // before the last 640 x 480, which therefore stays.
        {"640,480", {{640, 480, 8}, {640, 480, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        restart();
        // Without the viewport feature, desktops are requested through ZLVEXT_ENUMMODES and not
        // ZLVEXT_ENUMDESKTOPS; the request counts below confirm it.
        driver.viewportFeature = 0;
        setMonitorLimit(c.limit);
        driver.enumModes = {{640, 480, 8}, {640, 480, 8}, {800, 600, 8}, {640, 480, 8}};
        CZLVDisplayObject& display = make();
        // The limit is read into a record of the enumeration's own.
        display.m_MonitorMaxResolution = view(0xDEAD, 0xBDBD, 0xBDBD);

        unsigned short count = 0xDEAD;
        EXPECT_EQ(display.GetNumberDesktops(0, &count), 1);
        EXPECT_EQ(count, c.expected.size());
        EXPECT_EQ(modesOf(display.m_Desktops), c.expected);
        EXPECT_EQ(modeOf(display.m_MonitorMaxResolution), (Mode{0xDEAD, 0xBDBD, 0xBDBD}));
        expectEnumRequests(driver.sent(ZLVEXT_ENUMDESKTOPS), ZLVEXT_ENUMDESKTOPS, 0);
        expectEnumRequests(driver.sent(ZLVEXT_ENUMMODES), ZLVEXT_ENUMMODES, 5);
        expectNothingHeld();
    }
}

TEST_F(EnumTest, WithViewportsEveryDesktopOfAListedDepthIsKept) {
    setMonitorLimit("800,600");
    // Two desktops exceed the 800 x 600 monitor and one of them is a repeat, yet both stay,
    // because neither filter of the other path applies here. Only the 15 bpp entry is dropped.
    driver.desktops = {{1024, 768, 8}, {1024, 768, 8}, {640, 480, 8}, {1280, 1024, 15}};
    CZLVDisplayObject& display = make();

    unsigned short count = 0xDEAD;
    EXPECT_EQ(display.GetNumberDesktops(0, &count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(modesOf(display.m_Desktops),
              (std::vector<Mode>{{1024, 768, 8}, {1024, 768, 8}, {640, 480, 8}}));
    expectEnumRequests(driver.sent(ZLVEXT_ENUMDESKTOPS), ZLVEXT_ENUMDESKTOPS, 5);
    EXPECT_EQ(driver.count(ZLVEXT_ENUMMODES), 0u);
    // No validation on this path.
    EXPECT_EQ(driver.count(ZLVEXT_VALIDATEDESKTOP) + driver.count(ZLVEXT_VALIDATEMODE), 0u);
    expectNothingHeld();
}

TEST_F(EnumTest, DesktopsAreGroupedDeepestFirstThenLargestFirstOnBothPaths) {
    const std::vector<DriverMode> delivered = {
        {640, 480, 8},   {1024, 768, 8},  {640, 480, 16}, {800, 600, 4},
        {1024, 768, 15}, {800, 600, 32},  {1024, 600, 8}, {1024, 768, 24},
        {320, 200, 1},   {1024, 768, 32}, {800, 600, 16},
    };
    struct Case {
        unsigned short bitsPerPixel;
        std::vector<Mode> expected;
    };
    // Depth 0 asks for all listed depths. 15 and 1 are delivered by the driver but give empty
    // lists even when asked for by number, while 12 is simply not delivered. Within a depth the
    // width decides first and then the height, so 1024 x 768 comes before 1024 x 600.
    const Case cases[] = {
        {0,
         {{1024, 768, 32},
          {800, 600, 32},
          {1024, 768, 24},
          {800, 600, 16},
          {640, 480, 16},
          {1024, 768, 8},
          {1024, 600, 8},
          {640, 480, 8},
          {800, 600, 4}}},
        {8, {{1024, 768, 8}, {1024, 600, 8}, {640, 480, 8}}},
        {32, {{1024, 768, 32}, {800, 600, 32}}},
        {4, {{800, 600, 4}}},
        {15, {}},
        {12, {}},
        {1, {}},
    };
    // The same modes can serve both paths: all fit the 1280 x 1024 limit and no two neighbours
    // have the same size, so the filters of the path without viewports remove nothing.
    for (int viewportFeature : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "viewports " << viewportFeature << ", depth " << c.bitsPerPixel);
            restart();
            driver.viewportFeature = viewportFeature;
            setMonitorLimit("1280,1024");
            driver.desktops = delivered;
            driver.enumModes = delivered;
            CZLVDisplayObject& display = make();
            unsigned short count = 0xDEAD;
            EXPECT_EQ(display.GetNumberDesktops(c.bitsPerPixel, &count), 1);
            EXPECT_EQ(count, c.expected.size());
            EXPECT_EQ(modesOf(display.m_Desktops), c.expected);
        }
    }
}

TEST_F(EnumTest, TwoDesktopsOfDifferentDepthsListTheDeeperFirst) {
    driver.desktops = {{1024, 768, 8}, {640, 480, 16}};
    CZLVDisplayObject& display = make();
    unsigned short count = 0;
    display.GetNumberDesktops(0, &count);
    EXPECT_EQ(modesOf(display.m_Desktops), (std::vector<Mode>{{640, 480, 16}, {1024, 768, 8}}));
    // A second call on the same object rebuilds the list for the new depth instead of filtering or
    // extending the old one.
    display.GetNumberDesktops(8, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(modesOf(display.m_Desktops), (std::vector<Mode>{{1024, 768, 8}}));
}

TEST_F(EnumTest, OnlyTheLow16BitsOfTheDevmodeFieldsAreTakenAndNegativeAnswersDeliver) {
    // The fourth number is the driver's answer. -1 still delivers a mode, so only 0 may end the
    // loop; a test for "greater than zero" would lose the first desktop. The high halves are
    // dropped: 0x10000 + 800 becomes 800.
    driver.desktops = {{0x10000 + 800, 0x30000 + 600, 0x70000 + 16, -1}, {640, 480, 8, 0x7FFFFFFF}};
    CZLVDisplayObject& display = make();
    unsigned short count = 0;
    EXPECT_EQ(display.GetNumberDesktops(0, &count), 1);
    EXPECT_EQ(modesOf(display.m_Desktops), (std::vector<Mode>{{800, 600, 16}, {640, 480, 8}}));
}

TEST_F(EnumTest, RebuildingEmptiesTheArrayAndAppendsOneAtATime) {
    driver.desktops = {{800, 600, 8}, {640, 480, 8}};
    CZLVDisplayObject& display = make();
    for (int i = 0; i < 10; ++i)
        display.m_Desktops.Add(desk(1, 2, 3));
    // Without spare capacity at this point, the final check for a capacity of 2 would not show
    // that the old storage was given up.
    ASSERT_GT(display.m_Desktops.GetCapacity(), 2);

    unsigned short count = 0;
    display.GetNumberDesktops(0, &count);
    EXPECT_EQ(modesOf(display.m_Desktops), (std::vector<Mode>{{800, 600, 8}, {640, 480, 8}}));
    EXPECT_EQ(display.m_Desktops.GetGrowBy(), 1);
    EXPECT_EQ(display.m_Desktops.GetCapacity(), 2);
}

TEST_F(EnumTest, NoScreenMeansEmptyListsButStillSuccess) {
    driver.desktops = {{800, 600, 8}};
    driver.viewports = {{800, 600, 8}};
    CZLVDisplayObject& display = make();
    // Old entries are put in so that an empty list afterwards proves the clearing happens even
    // when the screen can't be opened.
    display.m_Desktops.Add(desk(1, 2, 3));
    display.m_Viewports.Add(view(1, 2, 3));
    zlv::platform::testing::setScreenDCFails(true);
    unsigned short desktops = 0xDEAD, viewports = 0xDEAD;
    _tagDESKTOP any = desk(0, 0, 0);
    // Success is answered although nothing could be asked, so callers have to look at the count.
    EXPECT_EQ(display.GetNumberDesktops(0, &desktops), 1);
    EXPECT_EQ(display.GetNumberViewports(&any, &viewports), 1);
    zlv::platform::testing::setScreenDCFails(false);
    EXPECT_EQ(desktops, 0);
    EXPECT_EQ(viewports, 0);
    EXPECT_EQ(display.m_Desktops.GetSize(), 0);
    EXPECT_EQ(display.m_Viewports.GetSize(), 0);
    EXPECT_TRUE(driver.escapes.empty());
    expectNothingHeld();
}

TEST_F(EnumTest, ADriverThatNeverStopsIsAskedForEverySixteenBitIndexOnce) {
    // Depth 15 is never listed, so nothing piles up; only the requests count.
    driver.desktops.assign(0x10000, DriverMode{800, 600, 15});
    CZLVDisplayObject& display = make();
    unsigned short count = 0xDEAD;
    EXPECT_EQ(display.GetNumberDesktops(0, &count), 1);
    EXPECT_EQ(count, 0);
    std::vector<Escape> sent = driver.sent(ZLVEXT_ENUMDESKTOPS);
    ASSERT_EQ(sent.size(), 0x10000u);
    EXPECT_EQ(sent.front().word(1), 0);
    EXPECT_EQ(sent.back().word(1), 0xFFFF);
}

// Viewports: delivered modes, desktop depth, what is listed and which modes
// were handed to the driver's validation.
TEST_F(EnumTest, ViewportFiltersRepeatsAndDepthsBeforeValidation) {
    const std::vector<DriverMode> delivered = {
        {0, 0, 8},       // a repeat of the starting 0 x 0
        {1024, 768, 8},  //
        {1024, 768, 16}, // repeat of the size before: the depth is not compared
        {800, 600, 16},  //
        {800, 600, 8},   // a repeat only when the 16 bpp one became the previous
        {640, 480, 8},   //
    };
    struct Case {
        WORD desktopDepth;
        std::vector<Mode> listed;
    };
    // A mode of the wrong depth is skipped without becoming the previous one. With depth 8, 800 x
    // 600 x 16 leaves 1024 x 768 as the previous size, so 800 x 600 x 8 is listed. With depth 0
    // every depth passes, the 16 bpp mode is listed and the 8 bpp one is its repeat. With depth
    // 16, 1024 x 768 x 8 is skipped, so the 16 bpp mode of the same size is kept.
    const Case cases[] = {
        {8, {{1024, 768, 8}, {800, 600, 8}, {640, 480, 8}}},
        {0, {{1024, 768, 8}, {800, 600, 16}, {640, 480, 8}}},
        {16, {{1024, 768, 16}, {800, 600, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "desktop depth " << c.desktopDepth);
        restart();
        setMonitorLimit("1280,1024");
        driver.viewports = delivered;
        CZLVDisplayObject& display = make();
        _tagDESKTOP desktop = desk(1024, 768, c.desktopDepth);
        unsigned short count = 0xDEAD;
        EXPECT_EQ(display.GetNumberViewports(&desktop, &count), 1);
        EXPECT_EQ(count, c.listed.size());
        EXPECT_EQ(modesOf(display.m_Viewports), c.listed);
        expectEnumRequests(driver.sent(ZLVEXT_ENUMVIEWPORTS), ZLVEXT_ENUMVIEWPORTS, 7);

        // Each listed viewport was validated within the desktop, exactly once.
        std::vector<Escape> validations = driver.sent(ZLVEXT_VALIDATEVIEWPORT);
        ASSERT_EQ(validations.size(), c.listed.size());
        for (size_t i = 0; i < validations.size(); ++i) {
            const Escape& e = validations[i];
            EXPECT_EQ(e.inSize, 18);
            EXPECT_EQ(e.outSize, 18);
            EXPECT_TRUE(e.sameBuffer);
            std::vector<WORD> words;
            for (size_t w = 0; w < 9; ++w)
                words.push_back(e.word(w));
            // Depth comes before width and height, for the desktop in words 2 to 4 and for the
            // viewport in words 6 to 8. The validate callbacks of the other tests pick their words
            // by this layout.
            EXPECT_EQ(words, (std::vector<WORD>{12, 8, c.desktopDepth, 1024, 768, 8,
                                                c.listed[i].bpp, c.listed[i].w, c.listed[i].h}));
        }
        expectNothingHeld();
    }
}

TEST_F(EnumTest, AViewportTheDriverRefusesStillCountsAsThePreviousOne) {
    setMonitorLimit("1280,1024");
    // The driver refuses 800 x 600 at 8 bpp; the same size at 16 bpp right
    // after it is a repeat and is neither validated nor listed.
    driver.viewports = {{800, 600, 8}, {800, 600, 16}, {640, 480, 16}};
    // The callback's answer 0 accepts a viewport and 1 refuses it.
    driver.validate = [](const Escape& e) { return e.word(6) == 8 ? 1 : 0; };
    CZLVDisplayObject& display = make();
    // Depth 0 lets both depths through, so only the repeat check can remove the second 800 x 600.
    _tagDESKTOP desktop = desk(1024, 768, 0);
    unsigned short count = 0xDEAD;
    EXPECT_EQ(display.GetNumberViewports(&desktop, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(modesOf(display.m_Viewports), (std::vector<Mode>{{640, 480, 16}}));
    std::vector<Escape> validations = driver.sent(ZLVEXT_VALIDATEVIEWPORT);
    // If a refused viewport did not become the previous one, 800 x 600 x 16 would be validated
    // too, making three requests and two listed viewports.
    ASSERT_EQ(validations.size(), 2u);
    EXPECT_EQ(validations[0].word(7), 800);
    EXPECT_EQ(validations[0].word(6), 8);
    EXPECT_EQ(validations[1].word(7), 640);
}

TEST_F(EnumTest, ViewportsKeepTheDriversOrderAndOnlyValidOnesAreListed) {
    setMonitorLimit("1024,768");
    driver.viewports = {{640, 480, 8},  {1280, 1024, 8}, {800, 600, 8},
                        {1152, 864, 8}, {720, 400, 8},   {1024, 768, 8}};
    // The driver refuses 720 x 400.
    driver.validate = [](const Escape& e) { return e.word(7) == 720 ? 1 : 0; };
    CZLVDisplayObject& display = make();
    _tagDESKTOP desktop = desk(1152, 864, 8);
    unsigned short count = 0;
    display.GetNumberViewports(&desktop, &count);
    // 1280 x 1024 is larger than the desktop, 1152 x 864 than the monitor.
    EXPECT_EQ(modesOf(display.m_Viewports),
              (std::vector<Mode>{{640, 480, 8}, {800, 600, 8}, {1024, 768, 8}}));
    EXPECT_EQ(count, 3);
    // The two oversized viewports are dropped before the driver is asked. 720 x 400 fits, so it
    // takes the fourth request and is then refused.
    EXPECT_EQ(driver.count(ZLVEXT_VALIDATEVIEWPORT), 4u);
    EXPECT_EQ(display.m_Viewports.GetGrowBy(), 1);
}

TEST_F(EnumTest, ViewportEnumerationRefreshesTheMonitorLimit) {
    setMonitorLimit("800,600");
    // Both modes fit the desktop, so only the limit read afresh can remove 1024 x 768; the stale
    // 0xDEAD would let it through.
    driver.viewports = {{1024, 768, 8}, {800, 600, 8}};
    CZLVDisplayObject& display = make();
    display.m_MonitorMaxResolution = view(0xDEAD, 0xDEAD, 0xBDBD);
    _tagDESKTOP desktop = desk(1024, 768, 8);
    unsigned short count = 0;
    display.GetNumberViewports(&desktop, &count);
    // Just width and height are refreshed and the third field keeps its filling. Desktop
    // enumeration, in contrast, leaves this member alone.
    EXPECT_EQ(modeOf(display.m_MonitorMaxResolution), (Mode{800, 600, 0xBDBD}));
    EXPECT_EQ(modesOf(display.m_Viewports), (std::vector<Mode>{{800, 600, 8}}));
}

TEST_F(EnumTest, ViewportsOfAnAllZeroDesktopAreValidatedAgainstAnyDesktop) {
    setMonitorLimit("1280,1024");
    driver.viewports = {{1280, 1024, 16}, {1600, 1200, 8}};
    CZLVDisplayObject& display = make();
    _tagDESKTOP any = desk(0, 0, 0);
    unsigned short count = 0;
    display.GetNumberViewports(&any, &count);
    EXPECT_EQ(modesOf(display.m_Viewports), (std::vector<Mode>{{1280, 1024, 16}}));
    std::vector<Escape> validations = driver.sent(ZLVEXT_VALIDATEVIEWPORT);
    ASSERT_EQ(validations.size(), 1u);
    std::vector<WORD> words;
    for (size_t w = 0; w < 9; ++w)
        words.push_back(validations[0].word(w));
    // When the whole desktop is zero, its three fields and word 1 are sent as 0xFFFF. A zero depth
    // alone, with a real width and height, is sent as 0. The single request also shows that 1600 x
    // 1200 failed the monitor limit first.
    EXPECT_EQ(words, (std::vector<WORD>{12, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 8, 16, 1280, 1024}));
}

TEST_F(EnumTest, AFailedMonitorProbeListsNoViewports) {
    // No monitor in the registry and no current viewport: the probe falls
    // back to 640 x 480 and answers 0.
    driver.viewportAnswer = 0;
    driver.viewports = {{640, 480, 8}};
    CZLVDisplayObject& display = make();
    // The old entry must disappear although the enumeration itself never starts.
    display.m_Viewports.Add(view(1, 2, 3));
    _tagDESKTOP desktop = desk(1024, 768, 8);
    unsigned short count = 0xDEAD;
    // The failed probe isn't passed on to the caller: the method answers 1 with a count of 0. The
    // driver's 640 x 480 mode would fit the fallback limit, so the empty list comes from the
    // probe's answer and not from a size check.
    EXPECT_EQ(display.GetNumberViewports(&desktop, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(display.m_Viewports.GetSize(), 0);
    EXPECT_EQ(driver.count(ZLVEXT_ENUMVIEWPORTS), 0u);
    EXPECT_EQ(modeOf(display.m_MonitorMaxResolution).w, 640);
    expectNothingHeld();
}

} // namespace
