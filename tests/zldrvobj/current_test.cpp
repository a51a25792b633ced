// What the display shows now: the current desktop, viewport, viewport
// rectangle and colour depth.
#include "frame_support.h"

namespace {

using zlv::testing::Escape;
using zlv::testing::FrameTest;

class CurrentTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        object = std::make_unique<CZLVDisplayObject>();
        zlv::testing::resetLibraryState();
        driver.escapes.clear();
        maker.viewport[0] = 640;
        maker.viewport[1] = 400;
        maker.viewport[2] = 16;
        maker.viewport[3] = 32;
        maker.viewport[4] = 655;
        maker.viewport[5] = 0xFFFF;
    }
    void TearDown() override {
        object.reset();
        FrameTest::TearDown();
    }
    void withViewports(bool supported) {
        maker.support[6] = supported ? 1 : 0;
        useMakerDriver();
    }
    std::unique_ptr<CZLVDisplayObject> object;
};

TEST_F(CurrentTest, DesktopFromTheScreen) {
    const struct {
        int width, height, bits;
        WORD horz, vert, depth;
    } cases[] = {{1024, 768, 16, 1024, 768, 16},
                 {640, 480, 8, 640, 480, 8},
                 {1600, 1200, 32, 1600, 1200, 32},
                 {70000, 65536, 24, 4464, 0, 24}}; // kept to 16 bits
    for (const auto& c : cases) {
        adapter.mode = zlv::platform::DisplayMode{c.width, c.height, c.bits, 96, 96};
        CZLVDesktop desktop;
        desktop.m_Desktop = {0xBDBD, 0xBDBD, 0xBDBD};
        EXPECT_EQ(object->GetCurrentDesktop(&desktop), 1) << c.width;
        EXPECT_EQ(desktop.m_Desktop.wHorz, c.horz) << c.width;
        EXPECT_EQ(desktop.m_Desktop.wVert, c.vert) << c.width;
        EXPECT_EQ(desktop.m_Desktop.wBitsPerPixel, c.depth) << c.width;
    }
}

TEST_F(CurrentTest, DesktopFailuresLeaveTheRecord) {
    EXPECT_EQ(object->GetCurrentDesktop(nullptr), 0);
    zlv::platform::testing::setScreenDCFails(true);
    CZLVDesktop desktop;
    desktop.m_Desktop = {0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(object->GetCurrentDesktop(&desktop), 0);
    EXPECT_EQ(desktop.m_Desktop.wHorz, 0xDEAD);
    EXPECT_EQ(desktop.m_Desktop.wVert, 0xDEAD);
    EXPECT_EQ(desktop.m_Desktop.wBitsPerPixel, 0xDEAD);
}

TEST_F(CurrentTest, ViewportFromTheDriver) {
    withViewports(true);
    maker.viewportAnswer = 9;
    CZLVViewport viewport;
    viewport.m_Viewport = {0xBDBD, 0xBDBD, 0xDEAD};
    EXPECT_EQ(object->GetCurrentViewport(&viewport), 9);
    EXPECT_EQ(viewport.m_Viewport.wHorz, 640);
    EXPECT_EQ(viewport.m_Viewport.wVert, 400);
    EXPECT_EQ(viewport.m_Viewport.wBitsPerPixel, 0xDEAD);
    ASSERT_EQ(driver.count(ZLVEXT_GETVIEWPORT), 1u);
    const Escape& e = driver.escapes.back();
    EXPECT_EQ(e.subfunction(), ZLVEXT_GETVIEWPORT);
    EXPECT_EQ(e.inSize, 14);
    EXPECT_EQ(e.outSize, 14);
    EXPECT_TRUE(e.sameBuffer);
    for (size_t w = 1; w < 7; ++w)
        EXPECT_EQ(e.word(w), 0) << "word " << w << " sent";
}

TEST_F(CurrentTest, ViewportRequestFailureLeavesTheRecord) {
    withViewports(true);
    maker.viewportAnswer = 0;
    CZLVViewport viewport;
    viewport.m_Viewport = {0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(object->GetCurrentViewport(&viewport), 0);
    EXPECT_EQ(viewport.m_Viewport.wHorz, 0xDEAD);
    EXPECT_EQ(viewport.m_Viewport.wVert, 0xDEAD);
    EXPECT_EQ(viewport.m_Viewport.wBitsPerPixel, 0xDEAD);
    EXPECT_EQ(driver.count(ZLVEXT_GETVIEWPORT), 1u);
}

TEST_F(CurrentTest, WithoutViewportFeatureTheDesktopIsTheViewport) {
    withViewports(false);
    CZLVViewport viewport;
    viewport.m_Viewport = {0xBDBD, 0xBDBD, 0xDEAD};
    EXPECT_EQ(object->GetCurrentViewport(&viewport), 1);
    EXPECT_EQ(viewport.m_Viewport.wHorz, 1024);
    EXPECT_EQ(viewport.m_Viewport.wVert, 768);
    EXPECT_EQ(viewport.m_Viewport.wBitsPerPixel, 0xDEAD);
    EXPECT_EQ(driver.count(ZLVEXT_GETVIEWPORT), 0u);

    zlv::platform::testing::setScreenDCFails(true);
    viewport.m_Viewport = {0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(object->GetCurrentViewport(&viewport), 0);
    EXPECT_EQ(viewport.m_Viewport.wHorz, 0xDEAD);
    EXPECT_EQ(viewport.m_Viewport.wVert, 0xDEAD);
}

TEST_F(CurrentTest, NullViewportAsksNothing) {
    withViewports(true);
    EXPECT_EQ(object->GetCurrentViewport(nullptr), 0);
    EXPECT_TRUE(driver.escapes.empty());
    EXPECT_EQ(CZLVDisplayObject::m_bInitialized, 0);
}

TEST_F(CurrentTest, RectangleIsAskedEvenWithoutTheFeature) {
    withViewports(false);
    object->DetermineFeatureSupport();
    ASSERT_EQ(CZLVDisplayObject::m_bViewPort, 0);
    driver.escapes.clear();
    RECT rect = {-1, -1, -1, -1};
    EXPECT_EQ(object->GetViewportSizeAndPosition(&rect), 1);
    EXPECT_EQ(rect.left, 16);
    EXPECT_EQ(rect.top, 32);
    EXPECT_EQ(rect.right, 655);
    EXPECT_EQ(rect.bottom, 65535); // widened without sign
    ASSERT_EQ(driver.escapes.size(), 1u);
    EXPECT_EQ(driver.escapes[0].subfunction(), ZLVEXT_GETVIEWPORT);
    EXPECT_EQ(driver.escapes[0].inSize, 14);
    EXPECT_TRUE(driver.escapes[0].sameBuffer);
}

TEST_F(CurrentTest, RectangleFailuresLeaveIt) {
    withViewports(true);
    maker.viewportAnswer = 0;
    RECT rect = {0x0DEAD, 0x0DEAD, 0x0DEAD, 0x0DEAD};
    EXPECT_EQ(object->GetViewportSizeAndPosition(&rect), 0);
    EXPECT_EQ(rect.left, 0x0DEAD);
    EXPECT_EQ(rect.top, 0x0DEAD);
    EXPECT_EQ(rect.right, 0x0DEAD);
    EXPECT_EQ(rect.bottom, 0x0DEAD);
    driver.escapes.clear();
    EXPECT_EQ(object->GetViewportSizeAndPosition(nullptr), 0);
    EXPECT_TRUE(driver.escapes.empty());
}

TEST_F(CurrentTest, ColourDepthIsStoredNotReturned) {
    adapter.mode.bitsPerPixel = 24;
    object->m_wColorDepth = 0xDEAD;
    EXPECT_EQ(object->GetCurrentColorDepth(), 1);
    EXPECT_EQ(object->m_wColorDepth, 24);
    adapter.mode.bitsPerPixel = 8;
    EXPECT_EQ(object->GetCurrentColorDepth(), 1);
    EXPECT_EQ(object->m_wColorDepth, 8);

    zlv::platform::testing::setScreenDCFails(true);
    object->m_wColorDepth = 0xDEAD;
    EXPECT_EQ(object->GetCurrentColorDepth(), 0);
    EXPECT_EQ(object->m_wColorDepth, 0xDEAD);
}

} // namespace
