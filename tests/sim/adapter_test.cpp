// The simulated adapter behind ChangeDisplaySettingsA and GetDeviceCaps:
// desktop changes at the same depth, the viewport after a change, restoring
// the recorded mode, forced answers, and what a change leaves for the next
// process.
#include "machine_fixture.h"

#include "zlvext.h"

#include <cstring>

using namespace zlv::simtest;

namespace {

const char* const kSettings = "Display\\Settings";

DEVMODEA devmode(DWORD width, DWORD height, DWORD bpp,
                 DWORD fields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT) {
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    dm.dmFields = fields;
    dm.dmBitsPerPel = bpp;
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    return dm;
}

Json state(int w, int h, int bpp, int vw, int vh, int px = 0, int py = 0) {
    return Json{{"desktop", {{"width", w}, {"height", h}, {"bpp", bpp}}},
                {"viewport", {{"width", vw}, {"height", vh}}},
                {"pan", {{"x", px}, {"y", py}}}};
}

// The mode parts of adapter.json.
Json modeOf(const std::string& folder) {
    Json s = adapterJson(folder);
    return Json{{"desktop", s["desktop"]}, {"viewport", s["viewport"]}, {"pan", s["pan"]}};
}

class AdapterTest : public SimTest {
  protected:
    void screenIs(int w, int h, int bpp) {
        HDC dc = GetDC(nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), w);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), h);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), bpp);
        ReleaseDC(nullptr, dc);
    }
};

TEST_F(AdapterTest, ChangesTheDesktopAtTheSameDepthOnly) {
    struct Case {
        const char* what;
        DEVMODEA mode;
        LONG answer;
        Json after; // adapter.json's mode afterwards
    };
    // Each case starts at 1024 x 768 x 16 showing 800 x 600 at (100, 50),
    // "ScreenResolution" 800,600.
    const Json unchanged = state(1024, 768, 16, 800, 600, 100, 50);
    const Case cases[] = {
        {"larger desktop keeps the recorded viewport", devmode(1280, 1024, 16),
         DISP_CHANGE_SUCCESSFUL, state(1280, 1024, 16, 800, 600, 100, 50)},
        {"smaller desktop clamps the pan position", devmode(800, 600, 16), DISP_CHANGE_SUCCESSFUL,
         state(800, 600, 16, 800, 600, 0, 0)},
        {"the largest desktop, larger than the monitor", devmode(1600, 1200, 16),
         DISP_CHANGE_SUCCESSFUL, state(1600, 1200, 16, 800, 600, 100, 50)},
        {"another depth goes through the companion", devmode(1024, 768, 8), DISP_CHANGE_BADMODE,
         unchanged},
        {"not listed", devmode(1000, 700, 16), DISP_CHANGE_BADMODE, unchanged},
        {"too large for the word", devmode(65536 + 1024, 768, 16), DISP_CHANGE_BADMODE, unchanged},
        {"only the width marked", devmode(1280, 1, 1, DM_PELSWIDTH), DISP_CHANGE_BADMODE,
         unchanged},
        {"width and height marked, depth kept", devmode(800, 600, 1, DM_PELSWIDTH | DM_PELSHEIGHT),
         DISP_CHANGE_SUCCESSFUL, state(800, 600, 16, 800, 600, 0, 0)},
        {"the same mode", devmode(1024, 768, 16), DISP_CHANGE_SUCCESSFUL,
         state(1024, 768, 16, 800, 600, 100, 50)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json j = defaultProfile();
        j["adapter"]["pan"] = {{"x", 100}, {"y", 50}};
        openMachine(j, "m" + std::to_string(n++));
        DEVMODEA dm = c.mode;
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), c.answer);
        EXPECT_EQ(modeOf(m_folder), c.after) << modeOf(m_folder).dump();
        screenIs(c.after["desktop"]["width"], c.after["desktop"]["height"],
                 c.after["desktop"]["bpp"]);
        closeMachine();
    }
}

TEST_F(AdapterTest, ViewportAfterAChangeFollowsScreenResolution) {
    struct Case {
        const char* recorded; // null: absent
        int width, height;
    };
    // To 1280 x 1024 x 16 from the default machine.
    const Case cases[] = {
        {"1024,768", 1024, 768},   {"640,480", 640, 480},     {nullptr, 1280, 1024},
        {"1600,1200", 1280, 1024}, // larger than the new desktop: the whole desktop
        {"garbage", 1280, 1024},   {"1280,1024", 1280, 1024},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded ? c.recorded : "absent");
        openMachine(defaultProfile(), "m" + std::to_string(n++));
        if (c.recorded) {
            ASSERT_TRUE(
                regSetString(HKEY_CURRENT_CONFIG, kSettings, "ScreenResolution", c.recorded));
        } else {
            ASSERT_TRUE(regDeleteValue(HKEY_CURRENT_CONFIG, kSettings, "ScreenResolution"));
        }
        DEVMODEA dm = devmode(1280, 1024, 16);
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_SUCCESSFUL);
        EXPECT_EQ(adapterJson(m_folder)["viewport"],
                  (Json{{"width", c.width}, {"height", c.height}}));
        closeMachine();
    }
}

TEST_F(AdapterTest, SmallMemoryRefusesLargeModes) {
    openShipped("smallvram"); // 1 MiB, at 800 x 600 x 16
    struct Case {
        DWORD w, h;
        LONG answer;
    };
    const Case cases[] = {{1024, 768, DISP_CHANGE_BADMODE},
                          {640, 480, DISP_CHANGE_SUCCESSFUL},
                          {800, 600, DISP_CHANGE_SUCCESSFUL},
                          {1280, 1024, DISP_CHANGE_BADMODE}};
    for (const auto& c : cases) {
        DEVMODEA dm = devmode(c.w, c.h, 16);
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), c.answer) << c.w << " x " << c.h;
    }
    screenIs(800, 600, 16);
}

TEST_F(AdapterTest, ForcedAnswerWinsAndChangesNothing) {
    for (int forced : {-1, 1, 0, -2}) {
        SCOPED_TRACE(forced);
        Json j = defaultProfile();
        j["faults"]["changeDisplaySettings"] = forced;
        openMachine(j, "m" + std::to_string(forced + 5));
        std::string before = readFile(m_folder + "/adapter.json");
        DEVMODEA dm = devmode(1280, 1024, 16);
        EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), forced);
        EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), forced);
        EXPECT_EQ(readFile(m_folder + "/adapter.json"), before);
        screenIs(1024, 768, 16);
        closeMachine();
    }
}

TEST_F(AdapterTest, TestFlagChecksOnly) {
    openShipped("default");
    std::string before = readFile(m_folder + "/adapter.json");
    DEVMODEA good = devmode(1280, 1024, 16);
    DEVMODEA bad = devmode(1280, 1024, 8);
    EXPECT_EQ(ChangeDisplaySettingsA(&good, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettingsA(&bad, CDS_TEST), DISP_CHANGE_BADMODE);
    EXPECT_EQ(readFile(m_folder + "/adapter.json"), before);
}

TEST_F(AdapterTest, UpdateRegistryFlagRecordsTheMode) {
    openShipped("default");
    DEVMODEA dm = devmode(800, 600, 16);
    EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(regString(HKEY_CURRENT_CONFIG, kSettings, "Resolution"), "800,600");
    EXPECT_EQ(regString(HKEY_CURRENT_CONFIG, kSettings, "BitsPerPixel"), "16");
    // Flags 0 leave the registry as it is.
    DEVMODEA back = devmode(1024, 768, 16);
    EXPECT_EQ(ChangeDisplaySettingsA(&back, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(regString(HKEY_CURRENT_CONFIG, kSettings, "Resolution"), "800,600");
}

TEST_F(AdapterTest, NullModeRestoresTheRecordedMode) {
    struct Case {
        const char* what;
        const char* resolution; // null: absent
        const char* depth;      // null: absent
        LONG answer;
        Json after;
    };
    const Json unchanged = state(1024, 768, 16, 800, 600);
    const Case cases[] = {
        {"recorded size", "800,600", "16", DISP_CHANGE_SUCCESSFUL, state(800, 600, 16, 800, 600)},
        {"recorded size and depth", "1280,1024", "8", DISP_CHANGE_SUCCESSFUL,
         state(1280, 1024, 8, 800, 600)},
        {"nothing recorded", nullptr, nullptr, DISP_CHANGE_SUCCESSFUL, unchanged},
        {"only a depth", nullptr, "32", DISP_CHANGE_SUCCESSFUL, state(1024, 768, 32, 800, 600)},
        {"a size that does not read", "800 x 600", "16", DISP_CHANGE_FAILED, unchanged},
        {"a depth that does not read", "800,600", "sixteen", DISP_CHANGE_FAILED, unchanged},
        {"a mode not listed", "1000,700", "16", DISP_CHANGE_FAILED, unchanged},
        {"a mode too large for the memory", "1600,1200", "32", DISP_CHANGE_FAILED, unchanged},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openMachine(defaultProfile(), "m" + std::to_string(n++));
        auto record = [](const char* name, const char* value) {
            if (value) {
                ASSERT_TRUE(regSetString(HKEY_CURRENT_CONFIG, kSettings, name, value));
            } else {
                ASSERT_TRUE(regDeleteValue(HKEY_CURRENT_CONFIG, kSettings, name));
            }
        };
        record("Resolution", c.resolution);
        record("BitsPerPixel", c.depth);
        EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), c.answer);
        EXPECT_EQ(modeOf(m_folder), c.after) << modeOf(m_folder).dump();
        closeMachine();
    }
}

TEST_F(AdapterTest, ChangeIsSeenAfterReopen) {
    openShipped("default");
    ASSERT_TRUE(regSetString(HKEY_CURRENT_CONFIG, kSettings, "ScreenResolution", "1024,768"));
    DEVMODEA dm = devmode(1280, 1024, 16);
    ASSERT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_SUCCESSFUL);
    reopen();
    screenIs(1280, 1024, 16);
    auto* driver = zlv::platform::installedDisplayDriver();
    ASSERT_NE(driver, nullptr);
    ZLVGETVIEWPORT vp{};
    vp.wSubFunction = ZLVEXT_GETVIEWPORT;
    ASSERT_EQ(driver->escape(ZLVEXT_ESCAPE, sizeof vp, &vp, sizeof vp, &vp), 1);
    EXPECT_EQ(vp.wHorz, 1024);
    EXPECT_EQ(vp.wVert, 768);
}

TEST_F(AdapterTest, NoDriverMachineStillChangesModes) {
    openShipped("nodriver"); // 800 x 600 x 16, no panning
    ASSERT_TRUE(regSetString(HKEY_CURRENT_CONFIG, kSettings, "ScreenResolution", "640,480"));
    DEVMODEA dm = devmode(1024, 768, 16);
    EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_SUCCESSFUL);
    // A driver that cannot pan shows the whole desktop whatever is recorded.
    EXPECT_EQ(modeOf(m_folder), state(1024, 768, 16, 1024, 768));
}

} // namespace
