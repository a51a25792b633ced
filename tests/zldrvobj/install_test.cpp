// Installation facts: the program folder, the help file and the brand.
#include "frame_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using zlv::testing::FrameTest;

const char kZolvaneKey[] = "Software\\Zolvane";
const char kBrandKey[] = "Software\\VELMORAX";
const char kUntouched[] = "untouched \xBD\xBD";

class InstallTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        object = std::make_unique<CZLVDisplayObject>();
        zlv::testing::resetLibraryState();
        char pattern[] = "/tmp/zlv-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/drive_c");
        zlv::platform::mapDrive('C', folder + "/drive_c");
    }
    void TearDown() override {
        object.reset();
        zlv::platform::unmapAllDrives();
        std::filesystem::remove_all(folder);
        FrameTest::TearDown();
    }
    void setFolder(const char* value) { setValue(kZolvaneKey, "Zolvane Dir", value); }
    void createHelpFile(const std::string& relative) {
        std::filesystem::path path = folder + "/drive_c/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "help";
    }
    std::unique_ptr<CZLVDisplayObject> object;
    std::string folder;
};

TEST_F(InstallTest, ProgramFolderIsTheFolderAndTheSuiteName) {
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {"C:\\Program Files\\Zolvane", "C:\\Program Files\\Zolvane\\Vantorell Tools 95"},
        {"C:\\Zolvane\\", "C:\\Zolvane\\\\Vantorell Tools 95"}, // no separator removed
        {"", "\\Vantorell Tools 95"},                           // none added either
        {"D:\\Nowhere\\On\\Disk", "D:\\Nowhere\\On\\Disk\\Vantorell Tools 95"},
    };
    for (const auto& c : cases) {
        setFolder(c.folder);
        CString path(kUntouched);
        EXPECT_EQ(object->GetProgramFilesPath(&path), 1) << '"' << c.folder << '"';
        EXPECT_STREQ(path, c.expected);
    }
}

TEST_F(InstallTest, PathFailuresLeaveThePath) {
    const struct {
        const char* name;
        bool createKey;
        bool failOpen;
    } cases[] = {{"no key", false, false}, {"no value", true, false}, {"key refused", false, true}};
    for (const auto& c : cases) {
        zlv::platform::registry::reset();
        zlv::platform::registry::testing::clearFaults();
        if (c.createKey)
            setValue(kZolvaneKey, "Other", "x");
        if (c.failOpen)
            zlv::platform::registry::testing::failOpenKey(HKEY_LOCAL_MACHINE, kZolvaneKey);
        CString program(kUntouched);
        CString help(kUntouched);
        EXPECT_EQ(object->GetProgramFilesPath(&program), 0) << c.name;
        EXPECT_EQ(object->GetHelpFilePath(&help), 0) << c.name;
        EXPECT_STREQ(program, kUntouched) << c.name;
        EXPECT_STREQ(help, kUntouched) << c.name;
        zlv::platform::registry::testing::clearFaults();
        // The key is created by the open unless the open itself was refused.
        EXPECT_EQ(keyExists(kZolvaneKey), !c.failOpen) << c.name;
    }
}

TEST_F(InstallTest, MissingKeyIsCreatedEmpty) {
    CString path(kUntouched);
    EXPECT_EQ(object->GetProgramFilesPath(&path), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kZolvaneKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD values = 99, subKeys = 99;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(subKeys, 0u);
}

TEST_F(InstallTest, HelpFileExistsOrNot) {
    setFolder("C:\\Program Files\\Zolvane");
    const char* expected = "C:\\Program Files\\Zolvane\\Vantorell Tools 95\\zlvvtx.hlp";
    CString path(kUntouched);
    // Missing: 0, yet the composed path is handed back.
    EXPECT_EQ(object->GetHelpFilePath(&path), 0);
    EXPECT_STREQ(path, expected);

    createHelpFile("Program Files/Zolvane/Vantorell Tools 95/zlvvtx.hlp");
    path = kUntouched;
    EXPECT_EQ(object->GetHelpFilePath(&path), 1);
    EXPECT_STREQ(path, expected);
}

TEST_F(InstallTest, HelpFileOnAnUnmappedDriveIsMissing) {
    createHelpFile("Program Files/Zolvane/Vantorell Tools 95/zlvvtx.hlp");
    setFolder("Q:\\Program Files\\Zolvane");
    CString path;
    EXPECT_EQ(object->GetHelpFilePath(&path), 0);
    EXPECT_STREQ(path, "Q:\\Program Files\\Zolvane\\Vantorell Tools 95\\zlvvtx.hlp");
}

TEST_F(InstallTest, NullPathReadsNothing) {
    setFolder("C:\\Z");
    EXPECT_EQ(object->GetProgramFilesPath(nullptr), 0);
    EXPECT_EQ(object->GetHelpFilePath(nullptr), 0);
}

struct BrandCase {
    const char* name;
    bool createKey;
    const char* value; // null: no "BrandName"
    int expected;
};

class BrandTest : public InstallTest, public ::testing::WithParamInterface<BrandCase> {};

TEST_P(BrandTest, SecondBrandIsAnythingButZolvane) {
    const BrandCase& c = GetParam();
    if (c.createKey)
        setValue(kBrandKey, "BrandName", c.value);
    EXPECT_EQ(object->GetBrandName(), c.expected) << c.name;
    EXPECT_EQ(g_bZLVBrandLookedUp, 1);
    EXPECT_TRUE(keyExists(kBrandKey)) << "the lookup leaves its key behind";
}

INSTANTIATE_TEST_SUITE_P(Values, BrandTest,
                         ::testing::Values(BrandCase{"no_key", false, nullptr, 0},
                                           BrandCase{"no_value", true, nullptr, 0},
                                           BrandCase{"maker", true, "ZOLVANE", 0},
                                           BrandCase{"lower_case", true, "zolvane", 1},
                                           BrandCase{"mixed_case", true, "Zolvane", 1},
                                           BrandCase{"empty", true, "", 1},
                                           BrandCase{"other", true, "OLBA", 1},
                                           BrandCase{"longer", true, "ZOLVANE2", 1},
                                           BrandCase{"shorter", true, "ZOLVAN", 1},
                                           BrandCase{"trailing_space", true, "ZOLVANE ", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, BrandIsLookedUpOncePerProcess) {
    setValue(kBrandKey, "BrandName", "OLBA");
    EXPECT_EQ(object->GetBrandName(), 1);
    // Neither a change nor a registry that refuses the key is seen again.
    setValue(kBrandKey, "BrandName", "ZOLVANE");
    EXPECT_EQ(object->GetBrandName(), 1);
    zlv::platform::registry::testing::failOpenKey(HKEY_LOCAL_MACHINE, kBrandKey);
    CZLVDisplayObject other;
    EXPECT_EQ(other.GetBrandName(), 1);
}

// The once flag goes up before the registry is read: a first lookup that
// fails is final for the process.
TEST_F(InstallTest, FailedFirstLookupIsFinal) {
    zlv::platform::registry::testing::failOpenKey(HKEY_LOCAL_MACHINE, kBrandKey);
    EXPECT_EQ(object->GetBrandName(), 0);
    EXPECT_EQ(g_bZLVBrandLookedUp, 1);
    zlv::platform::registry::testing::clearFaults();
    setValue(kBrandKey, "BrandName", "OLBA");
    EXPECT_EQ(object->GetBrandName(), 0);

    // Same for a first lookup that found no key.
    zlv::testing::resetLibraryState();
    zlv::platform::registry::reset();
    EXPECT_EQ(object->GetBrandName(), 0);
    setValue(kBrandKey, "BrandName", "OLBA");
    EXPECT_EQ(object->GetBrandName(), 0);
}

} // namespace
