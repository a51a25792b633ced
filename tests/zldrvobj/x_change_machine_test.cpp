// The library on a machine bound to a real X server (Xorg with the dummy
// driver): its own enumeration and validation answer the server's modes, a
// change it makes is the server's, and a change the server cuts off fails
// with the old mode recorded in the registry again.
#ifdef ZLV_X_MACHINE
#include "class_state.h"
#include "environment.h"
#include <windows.h>
#include <zlv/display.h>
#include <zlv/kernel.h>
#include <zlv/registry.h>

#include <gtest/gtest.h>

#include "machine.h"
#include "zldrvobj.h"

// After gtest and the library: Xlib's macros would spoil them.
#include "x_session.h"
#include "xorg_server.h"

#include <csignal>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using zlv::test::ServerView;
using zlv::test::XorgServer;
using zlv::test::XSession;

std::string setting(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_CONFIG, "Display\\Settings", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return "<no key>";
    }
    char data[64] = {};
    DWORD size = sizeof data - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(data, strnlen(data, size)) : "<absent>";
}

class XChangeMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zlv_x_change_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        zlv::platform::setLibrarySearchPath({ZLV_BIN_DIR});
        resetClassState();
        if (!m_server.start())
            ZLV_SKIP_UNLESS_REQUIRED() << "no X server for these tests: " << m_server.whyNot();
        m_x = std::make_unique<XSession>(m_server.display());
        std::string error;
        std::string folder = (m_root / "machine").string();
        ASSERT_TRUE(zlv::sim::Machine::createOnDisplay(folder, "", {m_server.display(), "DUMMY0"},
                                                       false, error))
            << error;
        m_machine = zlv::sim::Machine::open(folder, error);
        ASSERT_NE(m_machine, nullptr) << error;
        m_library = LoadLibraryA("zldrvobj.dll");
        ASSERT_NE(m_library, nullptr);
    }
    void TearDown() override {
        if (m_library != nullptr)
            FreeLibrary(m_library);
        if (m_machine) {
            std::string error;
            EXPECT_TRUE(m_machine->close(error)) << error;
            m_machine.reset();
        }
        m_x.reset();
        m_server.stop();
        resetClassState();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path m_root;
    XorgServer m_server;
    std::unique_ptr<XSession> m_x;
    std::unique_ptr<zlv::sim::Machine> m_machine;
    HMODULE m_library = nullptr;
};

TEST_F(XChangeMachineTest, TheLibraryEnumeratesValidatesAndChangesTheServersModes) {
    ServerView v = m_x->view();
    CZLVDisplayObject display;
    ASSERT_NE(display.IsFeatureSupported(0), 0) << "the maker's driver is found";
    // Each of the server's mode sizes is a desktop the library lists at 32 bpp.
    unsigned short count = 0;
    ASSERT_NE(display.GetNumberDesktops(0, &count), 0);
    std::set<std::pair<int, int>> listed;
    for (unsigned short i = 0; i < count; ++i) {
        _tagDESKTOP desktop{};
        ASSERT_NE(display.GetDesktopAt(i, &desktop), 0);
        EXPECT_EQ(desktop.wBitsPerPixel, 32);
        listed.insert({desktop.wHorz, desktop.wVert});
    }
    for (auto size : v.modeSizes)
        EXPECT_TRUE(listed.count(size)) << size.first << "x" << size.second;
    // Validation: a mode size of the server is valid, another depth and a
    // size the server has no mode for are not.
    _tagDESKTOP good{800, 600, 32}, otherDepth{800, 600, 16}, odd{1000, 700, 32};
    EXPECT_NE(display.ValidateMode(&good), 0);
    EXPECT_EQ(display.ValidateMode(&otherDepth), 0);
    EXPECT_EQ(display.ValidateMode(&odd), 0);

    _tagDESKTOP desktop{1280, 1024, 32};
    _tagVIEWPORT viewport{800, 600, 0};
    EXPECT_EQ(display.SetDisplaySettings(&desktop, &viewport, ZLVDS_KEEPREGISTRY | ZLVDS_APPLYNOW),
              DISP_CHANGE_SUCCESSFUL);
    ServerView after = m_x->view();
    EXPECT_EQ(std::make_tuple(after.screenWidth, after.screenHeight, after.modeWidth,
                              after.modeHeight, after.panWidth, after.panHeight),
              std::make_tuple(1280, 1024, 800, 600, 1280, 1024))
        << after;
    EXPECT_EQ(setting("Resolution"), "1280,1024");
    EXPECT_EQ(setting("ScreenResolution"), "800,600");
}

TEST_F(XChangeMachineTest, AChangeTheServerCutsOffFailsAndTheOldModeIsRecordedAgain) {
    std::string resolution = setting("Resolution");
    std::string screen = setting("ScreenResolution");
    m_x.reset(); // the test's own connection would end the process with the server
    kill(m_server.pid(), SIGKILL);
    m_server.stop();
    {
        CZLVDisplayObject display;
        _tagDESKTOP desktop{1280, 1024, 32};
        _tagVIEWPORT viewport{800, 600, 0};
        EXPECT_NE(display.SetDisplaySettings(&desktop, &viewport,
                                             ZLVDS_KEEPREGISTRY | ZLVDS_APPLYNOW),
                  DISP_CHANGE_SUCCESSFUL);
    }
    EXPECT_EQ(setting("Resolution"), resolution);
    EXPECT_EQ(setting("ScreenResolution"), screen);
    EXPECT_EQ(setting("BitsPerPixel"), "32");
}

} // namespace
#endif // ZLV_X_MACHINE
