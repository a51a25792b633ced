// OpenFile on the machine's drives: DOS paths mapped to folders, ".." kept
// inside the drive, symlinks out of the drive refused, the error codes, and
// the OFSTRUCT it fills.
#include <windows.h>
#include <zlv/kernel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int openDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

class OpenFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/openfileXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(::realpath(pattern.c_str(), real), nullptr);
        m_root = real;
        m_drive = m_root + "/drive_c";
        fs::create_directories(m_drive + "/a/b");
        fs::create_directories(m_drive + "/y");
        fs::create_directories(m_drive + "/Mixed");
        fs::create_directories(m_root + "/outside");
        writeFile(m_drive + "/a/b/file.txt", "file in a\\b");
        writeFile(m_drive + "/y/f.txt", "f in y");
        writeFile(m_drive + "/Mixed/Case.TXT", "mixed case");
        writeFile(m_drive + "/top.txt", "top");
        writeFile(m_root + "/outside/secret.txt", "secret");
        fs::create_directory_symlink(m_root + "/outside", m_drive + "/escape");
        fs::create_symlink(m_root + "/outside/secret.txt", m_drive + "/secret_link.txt");
        fs::create_directory_symlink(m_drive + "/a", m_drive + "/inlink");
        fs::create_symlink(m_drive + "/nothing_there", m_drive + "/dangling.txt");
        zlv::platform::unmapAllDrives();
        zlv::platform::mapDrive('c', m_drive);
    }
    void TearDown() override {
        zlv::platform::unmapAllDrives();
        fs::remove_all(m_root);
    }
    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_root;
    std::string m_drive;
};

struct PathCase {
    const char* name;
    const char* path;
    HFILE result;        // 1 for "exists" (OF_EXIST), HFILE_ERROR otherwise
    WORD error;          // nErrCode
    const char* dosPath; // szPathName
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.path;
}

class OpenFilePathTest : public OpenFileTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OpenFilePathTest, ExistAnswersAndFillsTheStruct) {
    const PathCase& c = GetParam();
    OFSTRUCT ofs;
    std::memset(&ofs, 0xBD, sizeof(ofs));
    SetLastError(0xDEAD);
    HFILE result = OpenFile(c.path, &ofs, OF_EXIST);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ofs.nErrCode, c.error);
    EXPECT_STREQ(ofs.szPathName, c.dosPath);
    EXPECT_EQ(ofs.cBytes, sizeof(OFSTRUCT));
    if (c.result == HFILE_ERROR) {
        EXPECT_EQ(GetLastError(), DWORD(c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenFilePathTest,
    ::testing::Values(
        PathCase{"Backslashes", "C:\\a\\b\\file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"ForwardSlashes", "C:/a/b/file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"LowerCaseDrive", "c:\\top.txt", 1, 0, "C:\\top.txt"},
        PathCase{"PartsIgnoreCase", "C:\\MIXED\\case.txt", 1, 0, "C:\\MIXED\\case.txt"},
        PathCase{"DotsAndDoubleSlashes", "C:\\.\\a\\\\b\\.\\file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"DotDotInside", "C:/x/../y/f.txt", 1, 0, "C:\\y\\f.txt"},
        PathCase{"DotDotStopsAtTheRoot", "C:\\a\\..\\..\\..\\y\\f.txt", 1, 0, "C:\\y\\f.txt"},
        PathCase{"DotDotCannotReachHostEtc", "C:\\a\\..\\..\\..\\etc\\passwd", HFILE_ERROR, 3,
                 "C:\\etc\\passwd"},
        PathCase{"DotDotAfterAnEscapingLink", "C:\\escape\\..\\y\\f.txt", 1, 0, "C:\\y\\f.txt"},
        PathCase{"NoDriveMeansDriveC", "a\\b\\file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"RootedWithoutDrive", "\\a\\b\\file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"DriveRelative", "C:a\\b\\file.txt", 1, 0, "C:\\a\\b\\file.txt"},
        PathCase{"LinkInsideTheDrive", "C:\\inlink\\b\\file.txt", 1, 0, "C:\\inlink\\b\\file.txt"},
        PathCase{"LinkedFolderOutside", "C:\\escape\\secret.txt", HFILE_ERROR, 5,
                 "C:\\escape\\secret.txt"},
        PathCase{"MissingBehindAnOutsideLink", "C:\\escape\\nothing.txt", HFILE_ERROR, 5,
                 "C:\\escape\\nothing.txt"},
        PathCase{"LinkedFileOutside", "C:\\secret_link.txt", HFILE_ERROR, 5, "C:\\secret_link.txt"},
        PathCase{"DanglingLink", "C:\\dangling.txt", HFILE_ERROR, 2, "C:\\dangling.txt"},
        PathCase{"MissingFile", "C:\\a\\missing.txt", HFILE_ERROR, 2, "C:\\a\\missing.txt"},
        PathCase{"MissingFolder", "C:\\nodir\\file.txt", HFILE_ERROR, 3, "C:\\nodir\\file.txt"},
        PathCase{"FileUsedAsFolder", "C:\\top.txt\\x", HFILE_ERROR, 3, "C:\\top.txt\\x"},
        PathCase{"Folder", "C:\\a", HFILE_ERROR, 5, "C:\\a"},
        PathCase{"DriveRoot", "C:\\", HFILE_ERROR, 5, "C:\\"},
        PathCase{"UnmappedDrive", "D:\\top.txt", HFILE_ERROR, 3, "D:\\top.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenFileTest, NullOrEmptyPathFails) {
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        OFSTRUCT ofs;
        std::memset(&ofs, 0xBD, sizeof(ofs));
        EXPECT_EQ(OpenFile(path, &ofs, OF_EXIST), HFILE_ERROR);
        EXPECT_EQ(ofs.nErrCode, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(ofs.szPathName[0], '\0');
    }
    SetLastError(0xDEAD);
    EXPECT_EQ(OpenFile("C:\\top.txt", nullptr, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(OpenFileTest, ExistKeepsNoFileOpen) {
    int before = openDescriptors();
    OFSTRUCT ofs;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(OpenFile("C:\\top.txt", &ofs, OF_EXIST), 1);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(OpenFileTest, LongPathIsTruncatedInsideTheStruct) {
    std::string folder = m_drive;
    std::string dos = "C:";
    for (int i = 0; i < 10; ++i) {
        std::string part = "folder_with_a_long_name_" + std::to_string(i);
        folder += "/" + part;
        dos += "\\" + part;
    }
    fs::create_directories(folder);
    writeFile(folder + "/deep.txt", "deep");
    dos += "\\deep.txt";
    ASSERT_GT(dos.size(), size_t(OFS_MAXPATHNAME));
    struct {
        OFSTRUCT ofs;
        unsigned char after[8];
    } block;
    std::memset(&block, 0xBD, sizeof(block));
    EXPECT_EQ(OpenFile(dos.c_str(), &block.ofs, OF_EXIST), 1);
    EXPECT_EQ(std::string(block.ofs.szPathName), dos.substr(0, OFS_MAXPATHNAME - 1));
    for (unsigned char b : block.after)
        EXPECT_EQ(b, 0xBD);
}

TEST_F(OpenFileTest, ParseFillsThePathWithoutTouchingTheDisk) {
    OFSTRUCT ofs;
    std::memset(&ofs, 0xBD, sizeof(ofs));
    EXPECT_EQ(OpenFile("c:/nodir/../missing.txt", &ofs, OF_PARSE), 0);
    EXPECT_STREQ(ofs.szPathName, "C:\\missing.txt");
    EXPECT_EQ(ofs.nErrCode, 0);
    EXPECT_EQ(OpenFile("E:\\x.txt", &ofs, OF_PARSE), 0);
    EXPECT_STREQ(ofs.szPathName, "E:\\x.txt");
}

TEST_F(OpenFileTest, ReadOpensAFileForReading) {
    OFSTRUCT ofs;
    HFILE file = OpenFile("C:\\a\\b\\file.txt", &ofs, OF_READ | OF_SHARE_DENY_NONE);
    ASSERT_NE(file, HFILE_ERROR) << "error " << ofs.nErrCode;
    char buffer[32];
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(_lread(file, buffer, sizeof(buffer)), 11u);
    EXPECT_STREQ(buffer, "file in a\\b");
    EXPECT_EQ(_lread(file, buffer, sizeof(buffer)), 0u) << "past the end";
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(_lclose(file), HFILE_ERROR) << "closed twice";
    EXPECT_EQ(_lread(file, buffer, 1), UINT(HFILE_ERROR)) << "read after close";
    // Descriptors OpenFile did not hand out are not closed by _lclose.
    EXPECT_EQ(_lclose(STDERR_FILENO), HFILE_ERROR);
}

TEST_F(OpenFileTest, WritingStylesAreRefusedAndTheFileStays) {
    for (UINT style : {UINT(OF_WRITE), UINT(OF_READWRITE), UINT(OF_DELETE), UINT(OF_CREATE),
                       UINT(OF_CREATE | OF_WRITE)}) {
        OFSTRUCT ofs;
        std::memset(&ofs, 0xBD, sizeof(ofs));
        EXPECT_EQ(OpenFile("C:\\top.txt", &ofs, style), HFILE_ERROR) << "style " << style;
        EXPECT_EQ(ofs.nErrCode, ERROR_INVALID_ACCESS) << "style " << style;
        EXPECT_STREQ(ofs.szPathName, "C:\\top.txt");
    }
    EXPECT_TRUE(fs::exists(m_drive + "/top.txt"));
    std::ifstream in(m_drive + "/top.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "top");
}

TEST_F(OpenFileTest, ReopenTakesThePathFromTheStruct) {
    OFSTRUCT ofs;
    ASSERT_EQ(OpenFile("c:/y/./f.txt", &ofs, OF_PARSE), 0);
    EXPECT_EQ(OpenFile(nullptr, &ofs, OF_REOPEN | OF_EXIST), 1);
    EXPECT_STREQ(ofs.szPathName, "C:\\y\\f.txt");
}

TEST_F(OpenFileTest, DrivesMapAndUnmap) {
    std::string other = m_root + "/outside";
    zlv::platform::mapDrive('D', other);
    EXPECT_EQ(zlv::platform::mappedDrive('d'), other);
    OFSTRUCT ofs;
    EXPECT_EQ(OpenFile("D:\\secret.txt", &ofs, OF_EXIST), 1);
    EXPECT_EQ(ofs.fFixedDisk, 1);
    zlv::platform::mapDrive('D', "");
    EXPECT_EQ(zlv::platform::mappedDrive('D'), "");
    EXPECT_EQ(OpenFile("D:\\secret.txt", &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, ERROR_PATH_NOT_FOUND);
    // Not a letter: nothing is mapped.
    zlv::platform::mapDrive('1', other);
    EXPECT_EQ(zlv::platform::mappedDrive('1'), "");
    // A drive whose folder is gone behaves as unmapped.
    zlv::platform::mapDrive('E', m_root + "/gone");
    EXPECT_EQ(OpenFile("E:\\x.txt", &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(ofs.nErrCode, ERROR_PATH_NOT_FOUND);
}

} // namespace
