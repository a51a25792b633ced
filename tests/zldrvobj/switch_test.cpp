// Indexed access to the enumerated lists and switching to another desktop or
// viewport.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

class SwitchTest : public ModesTest {};

TEST_F(SwitchTest, GettersCopyInRangeAndClearOutOfRange) {
    CZLVDisplayObject& display = make();
    struct Case {
        unsigned short index;
        int expected;
        Mode desktop, viewport;
    };
    const std::vector<Case> emptyCases = {
        {0, 0, {0, 0, 0}, {0, 0, 0xBDBD}},
    };
    const std::vector<Case> filledCases = {
        {0, 1, {1024, 768, 16}, {800, 600, 16}},
        {1, 1, {640, 480, 8}, {640, 480, 32}},
        {2, 0, {0, 0, 0}, {0, 0, 0xBDBD}},
        {0xFFFF, 0, {0, 0, 0}, {0, 0, 0xBDBD}},
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "index " << c.index << " of " << display.m_Desktops.GetSize());
            _tagDESKTOP d = desk(0xBDBD, 0xBDBD, 0xBDBD);
            _tagVIEWPORT v = view(0xBDBD, 0xBDBD, 0xBDBD);
            EXPECT_EQ(display.GetDesktopAt(c.index, &d), c.expected);
            EXPECT_EQ(display.GetViewportAt(c.index, &v), c.expected);
            EXPECT_EQ(modeOf(d), c.desktop);
            EXPECT_EQ(modeOf(v), c.viewport);
        }
    };
    check(emptyCases);
    display.m_Desktops.Add(desk(1024, 768, 16));
    display.m_Desktops.Add(desk(640, 480, 8));
    display.m_Viewports.Add(view(800, 600, 16));
    display.m_Viewports.Add(view(640, 480, 32));
    check(filledCases);
}

TEST_F(SwitchTest, ViewportIndexComparesWidthAndHeight) {
    CZLVDisplayObject& display = make();
    _tagVIEWPORT probe = view(800, 600, 8);
    EXPECT_EQ(display.GetViewportIndex(&probe), 0);
    display.m_Viewports.Add(view(1024, 768, 8));
    display.m_Viewports.Add(view(800, 600, 16));
    display.m_Viewports.Add(view(640, 480, 8));
    display.m_Viewports.Add(view(800, 600, 8));
    struct Case {
        _tagVIEWPORT viewport;
        int index;
    };
    const Case cases[] = {
        {view(1024, 768, 0), 0}, {view(800, 600, 8), 1}, {view(640, 480, 99), 2},
        {view(600, 800, 8), 4},  {view(800, 601), 4},    {view(0, 0), 4},
    };
    for (const Case& c : cases) {
        _tagVIEWPORT viewport = c.viewport;
        EXPECT_EQ(display.GetViewportIndex(&viewport), c.index) << modeOf(c.viewport);
    }
}

TEST_F(SwitchTest, SetCurrentDesktopTakesTheFirstListedViewport) {
    struct Case {
        unsigned long flags;
        LONG answer;
        int result;
    };
    const Case cases[] = {
        {6, DISP_CHANGE_SUCCESSFUL, 1},
        {6, DISP_CHANGE_FAILED, 0},
        {6, DISP_CHANGE_RESTART, 0},
        // The flags go to the change as they are: the registry alone.
        {2, DISP_CHANGE_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", answer " << c.answer);
        restart();
        setMonitorLimit("1280,1024");
        adapter.changeAnswer = c.answer;
        // 1024 x 768 is too large for the new desktop and is not listed.
        driver.viewports = {{1024, 768, 8}, {640, 480, 8}, {800, 600, 8}, {640, 480, 16}};
        CZLVDisplayObject& display = make();
        CZLVDesktop target;
        target.m_Desktop = desk(800, 600, 8);
        EXPECT_EQ(display.SetCurrentDesktop(target, c.flags), c.result);
        EXPECT_EQ(modesOf(display.m_Viewports), (std::vector<Mode>{{640, 480, 8}, {800, 600, 8}}));
        if (c.flags & ZLVDS_APPLYNOW) {
            ASSERT_EQ(adapter.changes.size(), 1u);
            EXPECT_EQ(adapter.changes[0].dmPelsWidth, 800u);
            EXPECT_EQ(adapter.changes[0].dmPelsHeight, 600u);
        } else {
            EXPECT_TRUE(adapter.changes.empty());
            EXPECT_EQ(settingsValue("Resolution"), "800,600");
        }
        // The viewport sent for validation with the change is the first listed.
        std::vector<Escape> validations = driver.sent(ZLVEXT_VALIDATEVIEWPORT);
        ASSERT_FALSE(validations.empty());
        EXPECT_EQ(validations.back().word(7), 640);
        EXPECT_EQ(validations.back().word(8), 480);
        if (c.answer != DISP_CHANGE_FAILED) {
            EXPECT_EQ(settingsValue("ScreenResolution"), "640,480");
        }
        expectNothingHeld();
    }
}

TEST_F(SwitchTest, SetCurrentDesktopWithoutViewportsChangesNothing) {
    setMonitorLimit("1280,1024");
    driver.viewports = {{1280, 1024, 8}};
    CZLVDisplayObject& display = make();
    CZLVDesktop target;
    target.m_Desktop = desk(800, 600, 8);
    EXPECT_EQ(display.SetCurrentDesktop(target, 6), 0);
    EXPECT_EQ(display.m_Viewports.GetSize(), 0);
    EXPECT_TRUE(adapter.changes.empty());
    EXPECT_EQ(driver.count(ZLVEXT_VALIDATEDESKTOP), 0u);
    EXPECT_FALSE(settingsKeyExists());
}

TEST_F(SwitchTest, SetCurrentViewportChangesTheViewportAlone) {
    struct Case {
        unsigned long flags;
        int reinitAnswer;
        WORD width;
        int result;
    };
    const Case cases[] = {
        {6, 1, 800, 1},  // re-initialised
        {6, 0, 800, 0},  // re-initialisation failed: -1
        {1, 1, 800, 0},  // bad flags: -4
        {6, 1, 1280, 0}, // wider than the desktop: -2
        {6, 0, 1024, 1}, // the current viewport: 0 without a request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", width " << c.width);
        restart();
        setMonitorLimit("1280,1024");
        driver.reinitAnswer = c.reinitAnswer;
        CZLVDisplayObject& display = make();
        CZLVViewport target;
        target.m_Viewport = view(c.width, 768);
        EXPECT_EQ(display.SetCurrentViewport(target, c.flags), c.result);
        EXPECT_TRUE(adapter.changes.empty());
        bool changing = c.flags == 6 && c.width == 800;
        EXPECT_EQ(driver.count(ZLVEXT_REINITIALIZE), changing ? 1u : 0u);
        if (changing) {
            // No desktop given: the current one is validated.
            EXPECT_EQ(driver.sent(ZLVEXT_VALIDATEDESKTOP).at(0).word(3), 1024);
            EXPECT_EQ(settingsValue("ScreenResolution"), c.reinitAnswer ? "800,768" : "1024,768");
        }
        expectNothingHeld();
    }
}

} // namespace
