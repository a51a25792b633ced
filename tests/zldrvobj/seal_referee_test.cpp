// The brand seal against a real GDI: the library's own ApplyTheSeal on a
// 32-bit bitmap, pixel for pixel what the referee (Wine's GDI, through
// tests/platform/referee) drew with the same calls, at four resolutions and
// for both brands; and on an 8-bit palette device, whose drawing (the seal's
// palette path) puts its ink on the same pixels.
#include "environment.h"
#include "frame_support.h"

#include <zlv/gdi.h>

#include "text_referee.h"

#include <string>
#include <tuple>

namespace {

using zlv::testing::FrameTest;
namespace cases = text_cases;

class SealRefereeTest : public FrameTest,
                        public ::testing::WithParamInterface<std::tuple<cases::SealCase, int>> {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        zlv::platform::resetSysColors();
        CZLVWaterMark().DestroyResources();
        std::string why;
        if (!text_referee::sameFontAsReferences(why))
            ZLV_SKIP_UNLESS_REQUIRED() << why;
    }
    void TearDown() override {
        CZLVWaterMark().DestroyResources();
        zlv::platform::resetSysColors();
        FrameTest::TearDown();
    }
};

TEST_P(SealRefereeTest, MatchesTheReferencePicture) {
    const cases::SealCase& c = std::get<0>(GetParam());
    const int bits = std::get<1>(GetParam());
    if (c.secondBrand)
        setValue("Software\\VELMORAX", "BrandName", "OLBA");
    ASSERT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192)) << "the machine's button face";
    HDC hdc = zlv::platform::gdi::createBitmapDC(cases::kSealWidth, cases::kSealHeight, bits, c.dpi,
                                                 c.dpi);
    ASSERT_NE(hdc, nullptr);
    const COLORREF background = RGB(192, 192, 192), ink = RGB(172, 172, 172);
    RECT all = {0, 0, cases::kSealWidth, cases::kSealHeight};
    zlv::platform::gdi::fillRect(hdc, all, background);
    {
        CDC dc;
        dc.Attach(hdc);
        CZLVWaterMark mark;
        mark.ApplyTheSeal(&dc, &all);
        dc.Detach();
    }
    EXPECT_STREQ(g_szZLVSealText, c.secondBrand ? cases::kSecondText : cases::kMakerText);
    LOGFONTA lf{};
    ASSERT_NE(CZLVWaterMark::m_Font.GetLogFont(&lf), 0);
    EXPECT_EQ(lf.lfQuality, PROOF_QUALITY) << "the seal's own font, drawn without smoothing";
    EXPECT_EQ(CZLVWaterMark::m_bPaletteInitialized, bits == 8 ? 1 : 0)
        << "the palette path on the palette device only";
    int other = 0;
    auto picture = text_referee::pictureOf(hdc, background, ink, other);
    EXPECT_EQ(other, 0) << "pixels of neither colour";
    EXPECT_TRUE(text_referee::matchesReference(c.name, picture));
    DeleteDC(hdc);
}

INSTANTIATE_TEST_SUITE_P(Referee, SealRefereeTest,
                         ::testing::Combine(::testing::ValuesIn(cases::kSeals),
                                            ::testing::Values(32, 8)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param)) + "bpp";
                         });

} // namespace
