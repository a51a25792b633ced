// Windows: client area, window DCs, invalidation, erase and the immediate
// repaint through the paint callback, destruction, recording.
#include <windows.h>
#include <zlv/display.h>
#include <zlv/gdi.h>
#include <zlv/kernel.h>

#include <gtest/gtest.h>

#include <vector>

#include "gdi_test_support.h"

namespace {

namespace gdi = zlv::platform::gdi;

class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        gdi::testing::setWindowDCFails(false);
        zlv::platform::resetSysColors();
        EXPECT_EQ(gdi::testing::liveWindows(), 0u);
        EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
        EXPECT_EQ(gdi::testing::liveObjects(), 0u);
    }
};

// A window destroyed at the end of the scope.
class TestWindow {
  public:
    TestWindow(int w, int h, int bpp, int dpi, gdi::PaintCallback paint = {})
        : m_hwnd(gdi::createWindow(w, h, bpp, dpi, std::move(paint))) {}
    ~TestWindow() { gdi::destroyWindow(m_hwnd); }
    operator HWND() const { return m_hwnd; }

  private:
    HWND m_hwnd;
};

TEST_F(WindowTest, BadWindowsAreRefused) {
    EXPECT_EQ(gdi::createWindow(0, 10, 32, 96), nullptr);
    EXPECT_EQ(gdi::createWindow(10, -1, 32, 96), nullptr);
    EXPECT_EQ(gdi::createWindow(10, 10, 16, 96), nullptr);
    EXPECT_EQ(gdi::createWindow(10, 10, 8, 0), nullptr);
    HWND garbage = reinterpret_cast<HWND>(0x4560);
    for (HWND w : {static_cast<HWND>(nullptr), garbage}) {
        EXPECT_FALSE(IsWindow(w));
        RECT r{7, 7, 7, 7};
        EXPECT_FALSE(GetClientRect(w, &r));
        EXPECT_TRUE(gdi_test::sameRect(r, RECT{7, 7, 7, 7})) << "left untouched";
        EXPECT_FALSE(UpdateWindow(w));
        EXPECT_FALSE(gdi::destroyWindow(w));
        EXPECT_EQ(gdi::paintCount(w), -1);
    }
    EXPECT_EQ(GetDC(garbage), nullptr);
    EXPECT_FALSE(InvalidateRect(garbage, nullptr, TRUE));
}

TEST_F(WindowTest, ClientAreaAndWindowDCs) {
    TestWindow w(120, 80, 8, 120);
    ASSERT_TRUE(IsWindow(w));
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_TRUE(gdi_test::sameRect(r, RECT{0, 0, 120, 80})) << gdi_test::rectText(r);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 1);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 120);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    SetPixel(dc, 3, 4, RGB(255, 0, 0));
    HDC other = GetDC(w);
    EXPECT_EQ(GetPixel(other, 3, 4), RGB(255, 0, 0)) << "both DCs show the one client area";
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "not a screen DC";
    TestWindow second(10, 10, 32, 96);
    EXPECT_EQ(ReleaseDC(second, dc), 0) << "a DC of another window";
    EXPECT_EQ(DeleteDC(dc), FALSE);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    EXPECT_EQ(ReleaseDC(w, other), 1);
    EXPECT_EQ(ReleaseDC(w, other), 0);
}

TEST_F(WindowTest, UpdateWindowPaintsOnlyWhenInvalid) {
    std::vector<HDC> dcs;
    TestWindow w(50, 40, 32, 96, [&](HWND hwnd, HDC dc) {
        dcs.push_back(dc);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 50);
        EXPECT_TRUE(IsWindow(hwnd));
    });
    EXPECT_EQ(gdi::paintCount(w), 0);
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(gdi::paintCount(w), 0) << "valid: no paint";
    EXPECT_TRUE(InvalidateRect(w, nullptr, FALSE));
    EXPECT_EQ(gdi::paintCount(w), 0) << "invalidating does not paint by itself";
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(gdi::paintCount(w), 1);
    ASSERT_EQ(dcs.size(), 1u);
    EXPECT_EQ(GetDeviceCaps(dcs[0], HORZRES), 0) << "the paint DC is gone after the paint";
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(gdi::paintCount(w), 1) << "valid again";
    RECT outside{100, 100, 200, 200};
    InvalidateRect(w, &outside, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(gdi::paintCount(w), 1) << "a rectangle outside the client area invalidates nothing";
}

TEST_F(WindowTest, EraseFillsTheInvalidRectangleWithTheButtonFace) {
    zlv::platform::setSysColor(COLOR_BTNFACE, RGB(10, 200, 30));
    int paints = 0;
    TestWindow w(40, 30, 32, 96, [&](HWND, HDC dc) {
        ++paints;
        // The paint DC is clipped to the invalid rectangle.
        gdi::fillRect(dc, RECT{0, 0, 40, 30}, RGB(255, 0, 0));
    });
    HDC dc = GetDC(w);
    gdi::fillRect(dc, RECT{0, 0, 40, 30}, RGB(0, 0, 255));
    RECT part{5, 5, 15, 10};
    InvalidateRect(w, &part, TRUE);
    gdi::setPaintCallback(w, {});
    UpdateWindow(w);
    EXPECT_EQ(gdi_test::countColour(dc, RGB(10, 200, 30)), 50) << "erased: the invalid part";
    EXPECT_EQ(gdi_test::countColour(dc, RGB(0, 0, 255)), 40 * 30 - 50);

    gdi::setPaintCallback(w, [&](HWND, HDC pdc) {
        ++paints;
        gdi::fillRect(pdc, RECT{0, 0, 40, 30}, RGB(255, 0, 0));
    });
    RECT other{20, 20, 25, 22};
    InvalidateRect(w, &other, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(gdi_test::countColour(dc, RGB(255, 0, 0)), 10)
        << "painting clipped to the invalid part";
    EXPECT_EQ(gdi_test::countColour(dc, RGB(10, 200, 30)), 50) << "no erase asked";
    ReleaseDC(w, dc);
}

TEST_F(WindowTest, InvalidRectanglesAccumulate) {
    TestWindow w(100, 100, 32, 96, [](HWND, HDC dc) {
        gdi::fillRect(dc, RECT{0, 0, 100, 100}, RGB(255, 255, 255));
    });
    RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    UpdateWindow(w);
    HDC dc = GetDC(w);
    auto ink = gdi_test::inkOf(dc, RGB(0, 0, 0));
    EXPECT_EQ(ink.minX, 10);
    EXPECT_EQ(ink.minY, 10);
    EXPECT_EQ(ink.maxX, 69);
    EXPECT_EQ(ink.maxY, 79);
    ReleaseDC(w, dc);
    EXPECT_EQ(gdi::paintCount(w), 1);
}

TEST_F(WindowTest, APaintThatInvalidatesDoesNotLoop) {
    TestWindow w(10, 10, 32, 96);
    gdi::setPaintCallback(w, [&](HWND hwnd, HDC) { InvalidateRect(hwnd, nullptr, TRUE); });
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(gdi::paintCount(w), 1);
    UpdateWindow(w);
    EXPECT_EQ(gdi::paintCount(w), 2);
}

TEST_F(WindowTest, NullWindowInvalidatesEveryWindow) {
    TestWindow a(10, 10, 32, 96), b(10, 10, 8, 96);
    EXPECT_TRUE(InvalidateRect(nullptr, nullptr, TRUE));
    UpdateWindow(a);
    UpdateWindow(b);
    EXPECT_EQ(gdi::paintCount(a), 1);
    EXPECT_EQ(gdi::paintCount(b), 1);
}

TEST_F(WindowTest, WindowDCCanBeMadeToFail) {
    TestWindow w(10, 10, 32, 96);
    gdi::testing::setWindowDCFails(true);
    EXPECT_EQ(GetDC(w), nullptr);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr) << "the screen's DC has its own switch";
    ReleaseDC(nullptr, screen);
    gdi::testing::setWindowDCFails(false);
    HDC dc = GetDC(w);
    EXPECT_NE(dc, nullptr);
    ReleaseDC(w, dc);
}

TEST_F(WindowTest, DestroyingAWindowEndsItsDCs) {
    HWND w = gdi::createWindow(10, 10, 32, 96);
    HDC dc = GetDC(w);
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 1);
    EXPECT_TRUE(gdi::destroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(zlv::platform::testing::outstandingDCs(), 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(w, dc), 0);
    EXPECT_FALSE(gdi::destroyWindow(w));
}

TEST_F(WindowTest, WindowRecordingSeesItsDCsAndUserCalls) {
    TestWindow w(20, 20, 8, 96, [](HWND, HDC dc) { SetBkMode(dc, TRANSPARENT); });
    gdi::testing::startRecording(static_cast<HWND>(w));
    HDC dc = GetDC(w);
    HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    SelectPalette(dc, stock, FALSE);
    RealizePalette(dc);
    RECT r{1, 2, 3, 4};
    InvalidateRect(w, &r, TRUE);
    UpdateWindow(w);
    ReleaseDC(w, dc);
    auto calls = gdi::testing::recordedCalls(static_cast<HWND>(w));
    std::vector<std::string> names;
    for (auto& c : calls)
        names.push_back(c.name);
    std::vector<std::string> expected{"GetDC",          "SelectPalette", "RealizePalette",
                                      "InvalidateRect", "UpdateWindow",  "SetBkMode",
                                      "ReleaseDC"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(calls.size(), expected.size());
    EXPECT_EQ(calls[1].handle, stock);
    EXPECT_EQ(calls[1].arg, 0u);
    EXPECT_TRUE(calls[3].hasRect);
    EXPECT_TRUE(gdi_test::sameRect(calls[3].rect, r));
    EXPECT_EQ(calls[3].arg, 1u) << "erase";
    EXPECT_EQ(calls[6].handle, dc);
}

} // namespace
