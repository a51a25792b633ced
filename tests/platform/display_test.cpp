// The screen: device caps from the installed adapter, escapes to the installed
// driver, display changes to the adapter, and GetDC/ReleaseDC accounting.
#include <windows.h>
#include <zlv/display.h>
#include <zlv/gdi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scripted_driver.h"

namespace {

using zlv::platform::DisplayMode;
using zlv::testing::FakeAdapter;
using zlv::testing::InstalledDisplay;
using zlv::testing::ScriptedDriver;

class ScreenTest : public ::testing::Test {
  protected:
    void TearDown() override {
        zlv::platform::testing::setScreenDCFails(false);
        zlv::platform::installDisplayAdapter(nullptr);
        zlv::platform::installDisplayDriver(nullptr);
        EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
        EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), 0u);
    }
};

struct CapsCase {
    DisplayMode mode;
    bool palette;
    int sizePalette;
    int numColors;
};

class ScreenCapsTest : public ScreenTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(ScreenCapsTest, AnswersFromTheAdapterMode) {
    const CapsCase& c = GetParam();
    FakeAdapter adapter;
    adapter.mode = c.mode;
    InstalledDisplay display(nullptr, &adapter);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), c.mode.width);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), c.mode.height);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), c.mode.bitsPerPixel);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), c.mode.dpiX);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.mode.dpiY);
    int raster = GetDeviceCaps(screen, RASTERCAPS);
    EXPECT_EQ((raster & RC_PALETTE) != 0, c.palette) << "RASTERCAPS 0x" << std::hex << raster;
    EXPECT_NE(raster & RC_BITBLT, 0);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), c.sizePalette);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), c.numColors);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(screen, 9999), 0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenCapsTest,
                         ::testing::Values(CapsCase{{640, 480, 8, 96, 96}, true, 256, 20},
                                           CapsCase{{800, 600, 4, 72, 72}, true, 16, 16},
                                           CapsCase{{1024, 768, 16, 120, 120}, false, 0, -1},
                                           CapsCase{{1280, 1024, 24, 96, 110}, false, 0, -1},
                                           CapsCase{{1600, 1200, 32, 144, 96}, false, 0, -1}));

TEST_F(ScreenTest, WithoutAnAdapterTheScreenIs640By480At8Bpp) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 480);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, CapsFollowAModeChangeWhileTheDCIsHeld) {
    FakeAdapter adapter;
    adapter.mode = {640, 480, 8, 96, 96};
    InstalledDisplay display(nullptr, &adapter);
    HDC screen = GetDC(nullptr);
    adapter.mode = {1024, 768, 32, 96, 96};
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, EscapeReachesTheDriverUnchanged) {
    ScriptedDriver driver([](const zlv::testing::Escape& e, void* out, int outSize) {
        if (out != nullptr && outSize >= 4)
            std::memcpy(out, "\x11\x22\x33\x44", 4);
        return e.escapeCode == 0x6001 ? 7 : -3;
    });
    InstalledDisplay display(&driver, nullptr);
    HDC screen = GetDC(nullptr);
    const char in[6] = {0x05, 0x00, 0x01, 0x02, 0x03, 0x04};
    char out[8];
    std::memset(out, 0xBD, sizeof out);
    EXPECT_EQ(ExtEscape(screen, 0x6001, sizeof in, in, 4, out), 7);
    ASSERT_EQ(driver.escapes.size(), 1u);
    const auto& e = driver.escapes[0];
    EXPECT_EQ(e.escapeCode, 0x6001);
    EXPECT_EQ(e.inSize, 6);
    EXPECT_EQ(e.outSize, 4);
    EXPECT_TRUE(e.hasOut);
    EXPECT_EQ(e.in, std::vector<unsigned char>(in, in + 6));
    EXPECT_EQ(e.subfunction(), 5);
    EXPECT_EQ(std::memcmp(out, "\x11\x22\x33\x44", 4), 0);
    EXPECT_EQ(static_cast<unsigned char>(out[4]), 0xBD) << "bytes past outSize untouched";

    // The same buffer for both directions reaches the driver as one buffer;
    // a negative answer is passed on as it is.
    char both[4] = {0x01, 0x00, 0, 0};
    EXPECT_EQ(ExtEscape(screen, 0x6002, 4, both, 4, both), -3);
    ASSERT_EQ(driver.escapes.size(), 2u);
    EXPECT_TRUE(driver.escapes[1].sameBuffer);
    EXPECT_EQ(ExtEscape(screen, 0x6001, 0, nullptr, 0, nullptr), 7);
    EXPECT_FALSE(driver.escapes[2].hasOut);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, EscapeWithoutADriverOrOnAnotherDCAnswersZero) {
    char out[4];
    std::memset(out, 0xBD, sizeof out);
    const char in[2] = {0, 0};
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(ExtEscape(screen, 0x6001, 2, in, 4, out), 0);
    ReleaseDC(nullptr, screen);
    for (char c : out)
        EXPECT_EQ(static_cast<unsigned char>(c), 0xBD);

    ScriptedDriver driver([](const zlv::testing::Escape&, void*, int) { return 1; });
    InstalledDisplay display(&driver, nullptr);
    HDC bitmap = zlv::platform::gdi::createBitmapDC(4, 4, 32);
    EXPECT_EQ(ExtEscape(bitmap, 0x6001, 2, in, 4, out), 0);
    DeleteDC(bitmap);
    EXPECT_EQ(ExtEscape(nullptr, 0x6001, 2, in, 4, out), 0);
    EXPECT_EQ(ExtEscape(reinterpret_cast<HDC>(0x12345), 0x6001, 2, in, 4, out), 0);
    EXPECT_TRUE(driver.escapes.empty()) << driver.escapes.size() << " escapes reached the driver";
}

TEST_F(ScreenTest, ChangeDisplaySettingsGoesToTheAdapter) {
    for (LONG answer : {DISP_CHANGE_SUCCESSFUL, DISP_CHANGE_RESTART, DISP_CHANGE_FAILED,
                        DISP_CHANGE_BADMODE, DISP_CHANGE_BADFLAGS}) {
        FakeAdapter adapter;
        adapter.changeAnswer = answer;
        InstalledDisplay display(nullptr, &adapter);
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        mode.dmBitsPerPel = 16;
        mode.dmPelsWidth = 800;
        mode.dmPelsHeight = 600;
        EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY), answer);
        ASSERT_EQ(adapter.changes.size(), 1u);
        EXPECT_EQ(std::memcmp(&adapter.changes[0], &mode, sizeof mode), 0);
        EXPECT_EQ(adapter.changeFlags[0], static_cast<DWORD>(CDS_UPDATEREGISTRY));
    }
}

TEST_F(ScreenTest, ChangeDisplaySettingsWithNullModeAsksTheAdapter) {
    FakeAdapter adapter;
    adapter.changeAnswer = DISP_CHANGE_SUCCESSFUL;
    InstalledDisplay display(nullptr, &adapter);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(adapter.changes.size(), 1u);
    adapter.changeAnswer = DISP_CHANGE_FAILED;
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_FAILED);
}

TEST_F(ScreenTest, ChangeDisplaySettingsWithoutAnAdapterFails) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_FAILED);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_FAILED);
}

TEST_F(ScreenTest, GetDCAndReleaseDCAreCounted) {
    HDC a = GetDC(nullptr);
    HDC b = GetDC(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 2);
    EXPECT_EQ(zlv::platform::gdi::testing::liveObjects(), 2u);
    EXPECT_EQ(DeleteDC(a), FALSE) << "a DC from GetDC is released, not deleted";
    EXPECT_EQ(ReleaseDC(nullptr, a), 1);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 1);
    EXPECT_EQ(ReleaseDC(nullptr, a), 0) << "released twice";
    EXPECT_EQ(GetDeviceCaps(a, HORZRES), 0) << "a released DC is gone";
    EXPECT_EQ(ReleaseDC(nullptr, b), 1);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
}

TEST_F(ScreenTest, ReleaseDCRefusesWhatGetDCDidNotGive) {
    HDC bitmap = zlv::platform::gdi::createBitmapDC(4, 4, 8);
    EXPECT_EQ(ReleaseDC(nullptr, bitmap), 0);
    EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
    EXPECT_EQ(ReleaseDC(nullptr, reinterpret_cast<HDC>(0xDEAD0)), 0);
    EXPECT_EQ(GetDeviceCaps(bitmap, HORZRES), 4) << "the bitmap DC survived";
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
    DeleteDC(bitmap);
}

TEST_F(ScreenTest, ScreenDCCanBeMadeToFail) {
    zlv::platform::testing::setScreenDCFails(true);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
    zlv::platform::testing::setScreenDCFails(false);
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, InstalledDisplayIsReported) {
    ScriptedDriver driver;
    FakeAdapter adapter;
    {
        InstalledDisplay display(&driver, &adapter);
        EXPECT_EQ(zlv::platform::installedDisplayDriver(), &driver);
        EXPECT_EQ(zlv::platform::installedDisplayAdapter(), &adapter);
    }
    EXPECT_EQ(zlv::platform::installedDisplayDriver(), nullptr);
    EXPECT_EQ(zlv::platform::installedDisplayAdapter(), nullptr);
}

TEST_F(ScreenTest, ScreenCallsAreRecorded) {
    FakeAdapter adapter;
    InstalledDisplay display(nullptr, &adapter);
    HDC screen = GetDC(nullptr);
    zlv::platform::gdi::testing::startRecording(screen);
    GetDeviceCaps(screen, LOGPIXELSY);
    ExtEscape(screen, 0x6001, 0, nullptr, 0, nullptr);
    auto calls = zlv::platform::gdi::testing::recordedCalls(screen);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "GetDeviceCaps");
    EXPECT_EQ(calls[0].arg, static_cast<DWORD>(LOGPIXELSY));
    EXPECT_EQ(calls[0].result, 96);
    EXPECT_EQ(calls[1].name, "ExtEscape");
    EXPECT_EQ(calls[1].arg, 0x6001u);
    ReleaseDC(nullptr, screen);
}

} // namespace
