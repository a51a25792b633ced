// Where the host looks for its modules beside itself: the installed library
// folder next to its own, once, and never through a link back to its own.
#include <host/modules.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using zlv::ctl::installedLibraryFolder;
using zlv::ctl::kHostToLibrary;

namespace {

class InstalledFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/modulesXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = fs::canonical(pattern);
        m_bin = m_root / "bin";
        fs::create_directories(m_bin);
        m_library = (m_bin / kHostToLibrary).lexically_normal();
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root, m_bin, m_library;
};

TEST_F(InstalledFolderTest, ARealFolderIsNamedWithoutDotDot) {
    fs::create_directories(m_library);
    EXPECT_EQ(installedLibraryFolder(m_bin.string()), m_library.string());
    EXPECT_EQ(m_library.string().find(".."), std::string::npos) << m_library;
}

TEST_F(InstalledFolderTest, NoFolderOrALinkBackToTheHostsFolderIsNone) {
    EXPECT_EQ(installedLibraryFolder(m_bin.string()), "");
    // As in the build tree: the folder links back to bin/.
    fs::create_directories(m_library.parent_path());
    fs::create_directory_symlink(fs::relative(m_bin, m_library.parent_path()), m_library);
    ASSERT_TRUE(fs::is_directory(m_library));
    EXPECT_EQ(installedLibraryFolder(m_bin.string()), "");
}

TEST_F(InstalledFolderTest, AFileInItsPlaceIsNone) {
    fs::create_directories(m_library.parent_path());
    {
        std::FILE* f = std::fopen(m_library.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(installedLibraryFolder(m_bin.string()), "");
}

} // namespace
