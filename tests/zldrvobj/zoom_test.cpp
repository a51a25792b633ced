// Zoom: a step along the current desktop's viewport list, in the driver's
// order, without wrap-around.
#include "modes_fixture.h"

using namespace zlv::testing;

namespace {

class ZoomTest : public ModesTest {
  protected:
    void SetUp() override {
        ModesTest::SetUp();
        setMonitorLimit("1280,1024");
        adapter.mode.width = 1024;
        adapter.mode.height = 768;
        adapter.mode.bitsPerPixel = 8;
        // Listed for the 8 bpp desktop: 1024 x 768, 800 x 600, 640 x 480.
        driver.viewports = {{1024, 768, 8}, {800, 600, 16}, {800, 600, 8}, {640, 480, 8}};
    }
    void setCurrentViewport(WORD w, WORD h) {
        driver.viewportWidth = w;
        driver.viewportHeight = h;
    }
};

TEST_F(ZoomTest, StepsAlongTheListAndFailsPastItsEnds) {
    struct Case {
        const char* name;
        Mode current;
        int step;
        int result;
        // After the zoom: what ScreenResolution holds (nullopt: absent) and
        // whether the driver was re-initialised.
        std::optional<std::string> screenResolution;
        bool reinitialised;
    };
    const Case cases[] = {
        {"in from the middle", {800, 600, 0}, 1, 1, "640,480", true},
        // The full-size viewport is recorded by deleting the value.
        {"out from the middle", {800, 600, 0}, -1, 1, std::nullopt, true},
        {"in from the first", {1024, 768, 0}, 1, 1, "800,600", true},
        {"two in from the first", {1024, 768, 0}, 2, 1, "640,480", true},
        {"in from the last", {640, 480, 0}, 1, 0, "seed", false},
        {"out from the first", {1024, 768, 0}, -1, 0, "seed", false},
        {"past the end", {1024, 768, 0}, 3, 0, "seed", false},
        {"in from an unlisted viewport", {720, 400, 0}, 1, 0, "seed", false},
        {"out from an unlisted viewport", {720, 400, 0}, -1, 1, "640,480", true},
        {"65537 is one step in", {800, 600, 0}, 65537, 1, "640,480", true},
        {"-65537 is one step out", {800, 600, 0}, -65537, 1, std::nullopt, true},
        // Zoom(0) finds the requested viewport current: nothing is done.
        {"no step", {800, 600, 0}, 0, 1, "seed", false},
        {"65536 is no step", {640, 480, 0}, 65536, 1, "seed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        seedSettings("ScreenResolution", "seed");
        setCurrentViewport(c.current.w, c.current.h);
        CZLVDisplayObject& display = make();
        EXPECT_EQ(display.Zoom(c.step), c.result);
        EXPECT_EQ(settingsValue("ScreenResolution"), c.screenResolution);
        EXPECT_EQ(driver.count(ZLVEXT_REINITIALIZE), c.reinitialised ? 1u : 0u);
        EXPECT_TRUE(adapter.changes.empty());
        EXPECT_TRUE(companion.colorDepthChanges.empty());
        // The list of the current desktop is left in m_Viewports.
        EXPECT_EQ(modesOf(display.m_Viewports),
                  (std::vector<Mode>{{1024, 768, 8}, {800, 600, 8}, {640, 480, 8}}));
        if (!c.reinitialised) {
            // Nothing was validated: the zoom stopped before the change, or
            // the change found the viewport current.
            EXPECT_EQ(driver.count(ZLVEXT_VALIDATEDESKTOP), 0u);
        }
        expectNothingHeld();
    }
}

TEST_F(ZoomTest, ZoomInAndZoomOutAreOneStep) {
    for (bool in : {true, false}) {
        SCOPED_TRACE(in ? "ZoomIn" : "ZoomOut");
        restart();
        setCurrentViewport(800, 600);
        CZLVDisplayObject& display = make();
        EXPECT_EQ(in ? display.ZoomIn() : display.ZoomOut(), 1);
        ASSERT_EQ(driver.count(ZLVEXT_VALIDATEVIEWPORT), 4u); // 3 listed, 1 for the change
        const Escape change = driver.sent(ZLVEXT_VALIDATEVIEWPORT).back();
        EXPECT_EQ(change.word(7), in ? 640 : 1024);
        EXPECT_EQ(change.word(8), in ? 480 : 768);
        // Both bits: the new viewport is kept after the re-initialisation.
        EXPECT_EQ(settingsValue("Resolution"), "1024,768");
        EXPECT_EQ(settingsValue("ScreenResolution"),
                  in ? std::optional<std::string>("640,480") : std::nullopt);
        EXPECT_EQ(settingsValue("DPILogicalX"), "96");
    }
}

TEST_F(ZoomTest, AFailedReinitialisationFailsTheZoomAndRestoresTheRecord) {
    setCurrentViewport(800, 600);
    driver.reinitAnswer = 0;
    CZLVDisplayObject& display = make();
    EXPECT_EQ(display.ZoomIn(), 0);
    EXPECT_EQ(driver.count(ZLVEXT_REINITIALIZE), 1u);
    EXPECT_EQ(settingsValue("ScreenResolution"), "800,600");
}

TEST_F(ZoomTest, AFailingStepStopsTheZoomAtOnce) {
    struct Case {
        const char* name;
        bool noScreen;
        int viewportAnswer;
        std::vector<WORD> requests; // besides 0, 1 and 6
    };
    const Case cases[] = {
        {"no current desktop", true, 1, {}},
        // The list is built, then the current viewport cannot be read.
        {"no current viewport", false, 0, {10, 12, 10, 10, 12, 10, 12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        driver.viewportAnswer = c.viewportAnswer;
        CZLVDisplayObject& display = make();
        zlv::platform::testing::setScreenDCFails(c.noScreen);
        EXPECT_EQ(display.ZoomIn(), 0);
        EXPECT_EQ(display.ZoomOut(), 0);
        zlv::platform::testing::setScreenDCFails(false);
        std::vector<WORD> twice = c.requests;
        twice.insert(twice.end(), c.requests.begin(), c.requests.end());
        EXPECT_EQ(driver.requestOrder(), twice);
        EXPECT_FALSE(settingsKeyExists());
        expectNothingHeld();
    }
}

} // namespace
