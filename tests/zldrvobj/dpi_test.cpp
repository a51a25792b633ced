// SyncRegDPIWithDrvrDPI: the screen's dots per inch recorded as the logical
// and the physical values.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

// The tests set the dots per inch on the fixture's adapter, run the method on a fresh display
// object and read the outcome back from the settings.
class DpiTest : public ModesTest {};

TEST_F(DpiTest, TheLogicalAndPhysicalValuesAreTheScreensDotsPerInch) {
    struct Case {
        int x, y;
        const char* textX;
        const char* textY;
    };
    // Different x and y values would reveal swapped axes. 0 is recorded like any other number, and
    // 65536 shows that the value isn't cut to 16 bits, which would turn it into "0".
    const Case cases[] = {
        {96, 96, "96", "96"},
        {120, 144, "120", "144"},
        {72, 600, "72", "600"},
        {0, 65536, "0", "65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " x " << c.y);
        restart();
        adapter.mode.dpiX = c.x;
        adapter.mode.dpiY = c.y;
        CZLVDisplayObject& display = make();
        EXPECT_EQ(display.SyncRegDPIWithDrvrDPI(), 1);
        EXPECT_EQ(settingsValue("DPILogicalX"), c.textX);
        EXPECT_EQ(settingsValue("DPIPhysicalX"), c.textX);
        EXPECT_EQ(settingsValue("DPILogicalY"), c.textY);
        EXPECT_EQ(settingsValue("DPIPhysicalY"), c.textY);
        // The complete list of names is compared, so a fifth value written by the method would
        // fail the test.
        EXPECT_EQ(settingsValueNames(), (std::vector<std::string>{"DPILogicalX", "DPILogicalY",
                                                                  "DPIPhysicalX", "DPIPhysicalY"}));
        // Nothing else of the mode is recorded.
        EXPECT_EQ(Recorded::now(), Recorded{});
        // The numbers come from the screen, so no request may reach the driver.
        EXPECT_TRUE(driver.escapes.empty());
        expectNothingHeld();
    }
}

TEST_F(DpiTest, ExistingValuesAreReplaced) {
    // One logical and one physical value are seeded, one of them not even a number: old content is
    // overwritten whatever it is.
    seedSettings("DPILogicalX", "999");
    seedSettings("DPIPhysicalY", "abc");
    adapter.mode.dpiX = 120;
    adapter.mode.dpiY = 120;
    CZLVDisplayObject& display = make();
    EXPECT_EQ(display.SyncRegDPIWithDrvrDPI(), 1);
    EXPECT_EQ(settingsValue("DPILogicalX"), "120");
    EXPECT_EQ(settingsValue("DPIPhysicalY"), "120");
}

TEST_F(DpiTest, NoScreenOrNoKeyRecordsNothing) {
    struct Case {
        const char* name;
        bool noScreen, noKey;
    };
    // One fault at a time, so each failure alone must be enough to make the method answer 0.
    const Case cases[] = {{"no screen", true, false}, {"no key", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        CZLVDisplayObject& display = make();
        if (c.noKey)
            zlv::platform::registry::testing::failOpenKey(HKEY_CURRENT_CONFIG, "Display\\Settings");
        zlv::platform::testing::setScreenDCFails(c.noScreen);
        EXPECT_EQ(display.SyncRegDPIWithDrvrDPI(), 0);
        // Both faults are lifted before the checks, which have to look at the settings themselves.
        zlv::platform::testing::setScreenDCFails(false);
        zlv::platform::registry::testing::clearFaults();
        // Even an empty key must not remain after a failure.
        EXPECT_FALSE(settingsKeyExists());
        expectNothingHeld();
    }
}

} // namespace
