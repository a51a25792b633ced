// Start-up without the resource library. In a process of its own: once
// "_ZLDRVOB.LOC" has been loaded it stays loaded, and the loader would find
// it by name.
#include "frame_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

using zlv::testing::FakeCompanion;

TEST(StartupMissingTest, MissingResourceLibraryShowsTheMessageAndRefuses) {
    FakeCompanion companion;
    companion.registerModule();
    struct Box {
        HWND owner;
        std::string text, caption;
        UINT style;
    };
    std::vector<Box> boxes;
    zlv::platform::setMessageBoxSink(
        [&](HWND owner, const char* text, const char* caption, UINT style) {
            boxes.push_back({owner, text ? text : "", caption ? caption : "", style});
            return IDOK;
        });
    // Nowhere to find it: no search path, and a current folder without it.
    zlv::platform::setLibrarySearchPath({});
    char pattern[] = "/tmp/zlv-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(pattern);
    HINSTANCE sentinel = reinterpret_cast<HINSTANCE>(0xBD0);
    CZLVDisplayObject::m_hInstance = sentinel;

    BOOL result = DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    zlv::platform::setMessageBoxSink({});
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "_ZLDRVOB.LOC file missing");
    EXPECT_EQ(boxes[0].caption, "Zolvane Vantorell Error");
    EXPECT_EQ(boxes[0].style, 0u);
    EXPECT_EQ(CZLVDisplayObject::m_hInstance, sentinel);

    ConnectCompanion(nullptr, DLL_PROCESS_DETACH);
    FakeCompanion::unregisterModule();
    CZLVDisplayObject::m_hInstance = nullptr;
}

} // namespace
