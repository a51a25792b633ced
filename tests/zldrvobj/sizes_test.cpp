// The size lists: each width x height once, sorted largest first, with the
// depth of the first entry of that size; and their indexed getters.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

class SizesTest : public ModesTest {};

TEST_F(SizesTest, DeskSizesKeepTheDeepestDepthOfEachSize) {
    driver.desktops = {{800, 600, 8}, {640, 480, 8}, {800, 600, 32}};
    CZLVDisplayObject& display = make();
    unsigned short count = 0xDEAD;
    EXPECT_EQ(display.GetNumberDeskSizes(0, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(modesOf(display.m_DeskSizes), (std::vector<Mode>{{800, 600, 32}, {640, 480, 8}}));
    // The desktops are rebuilt on the way.
    EXPECT_EQ(modesOf(display.m_Desktops),
              (std::vector<Mode>{{800, 600, 32}, {800, 600, 8}, {640, 480, 8}}));
    EXPECT_EQ(display.m_DeskSizes.GetGrowBy(), 1);
}

TEST_F(SizesTest, DeskSizesOfOneDepthAndOfAnUnlistedDepth) {
    driver.desktops = {{640, 480, 16}, {1024, 768, 16}, {640, 480, 16}, {800, 600, 8}};
    CZLVDisplayObject& display = make();
    unsigned short count = 0;
    EXPECT_EQ(display.GetNumberDeskSizes(16, &count), 1);
    EXPECT_EQ(modesOf(display.m_DeskSizes), (std::vector<Mode>{{1024, 768, 16}, {640, 480, 16}}));
    EXPECT_EQ(count, 2);

    display.m_DeskSizes.Add(desk(1, 2, 3));
    count = 0xDEAD;
    EXPECT_EQ(display.GetNumberDeskSizes(12, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(display.m_DeskSizes.GetSize(), 0);
}

TEST_F(SizesTest, ViewSizesFollowTheViewportListAndAreSorted) {
    setMonitorLimit("1280,1024");
    driver.viewports = {{640, 480, 8}, {800, 600, 16}, {640, 480, 16}, {1024, 768, 8}};
    CZLVDisplayObject& display = make();
    _tagDESKTOP desktop = desk(1024, 768, 0);
    unsigned short count = 0xDEAD;
    EXPECT_EQ(display.GetNumberViewSizes(&desktop, &count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(modesOf(display.m_ViewSizes),
              (std::vector<Mode>{{1024, 768, 8}, {800, 600, 16}, {640, 480, 8}}));
    // The viewport list keeps the driver's order.
    EXPECT_EQ(modesOf(display.m_Viewports),
              (std::vector<Mode>{{640, 480, 8}, {800, 600, 16}, {640, 480, 16}, {1024, 768, 8}}));
    EXPECT_EQ(modeOf(display.m_MonitorMaxResolution).w, 1280);
}

TEST_F(SizesTest, SizeGettersCopyInRangeAndClearOutOfRange) {
    driver.desktops = {{800, 600, 32}, {640, 480, 8}};
    setMonitorLimit("1280,1024");
    driver.viewports = {{800, 600, 32}, {640, 480, 8}};
    CZLVDisplayObject& display = make();
    unsigned short count = 0;
    display.GetNumberDeskSizes(0, &count);
    _tagDESKTOP anyDesktop = desk(0, 0, 0);
    display.GetNumberViewSizes(&anyDesktop, &count);

    struct Case {
        unsigned short index;
        int expected;
        Mode desktop;  // the record after GetDeskSizeAt
        Mode viewport; // the record after GetViewSizeAt
    };
    const Case cases[] = {
        {0, 1, {800, 600, 32}, {800, 600, 32}},
        {1, 1, {640, 480, 8}, {640, 480, 8}},
        // At the count: cleared, except the viewport's depth.
        {2, 0, {0, 0, 0}, {0, 0, 0xBDBD}},
        {0xFFFF, 0, {0, 0, 0}, {0, 0, 0xBDBD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        _tagDESKTOP d = desk(0xBDBD, 0xBDBD, 0xBDBD);
        _tagVIEWPORT v = view(0xBDBD, 0xBDBD, 0xBDBD);
        EXPECT_EQ(display.GetDeskSizeAt(c.index, &d), c.expected);
        EXPECT_EQ(display.GetViewSizeAt(c.index, &v), c.expected);
        EXPECT_EQ(modeOf(d), c.desktop);
        EXPECT_EQ(modeOf(v), c.viewport);
    }
}

TEST_F(SizesTest, GettersOnEmptyListsFail) {
    CZLVDisplayObject& display = make();
    _tagDESKTOP d = desk(0xBDBD, 0xBDBD, 0xBDBD);
    _tagVIEWPORT v = view(0xBDBD, 0xBDBD, 0xBDBD);
    EXPECT_EQ(display.GetDeskSizeAt(0, &d), 0);
    EXPECT_EQ(display.GetViewSizeAt(0, &v), 0);
    EXPECT_EQ(modeOf(d), (Mode{0, 0, 0}));
    EXPECT_EQ(modeOf(v), (Mode{0, 0, 0xBDBD}));
}

} // namespace
