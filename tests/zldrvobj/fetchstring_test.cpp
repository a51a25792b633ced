// FetchString and its cache szString over the resource library.
#include "frame_support.h"

namespace {

class FetchStringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zlv::testing::resetLibraryState();
        saved = CZLVDisplayObject::m_hInstance;
        resources = LoadLibraryA(ZLV_BIN_DIR "/_ZLDRVOB.LOC");
        ASSERT_NE(resources, nullptr) << "the resource library is built into " ZLV_BIN_DIR;
        CZLVDisplayObject::m_hInstance = resources;
    }
    void TearDown() override {
        CZLVDisplayObject::m_hInstance = saved;
        if (resources != nullptr)
            FreeLibrary(resources);
        zlv::testing::resetLibraryState();
    }
    // Every row filled with its own sentinel text.
    static void markRows() {
        for (int i = 0; i < ZLV_STRING_COUNT; ++i) {
            std::memset(szString[i], 0xBD, ZLV_STRING_LENGTH);
            std::snprintf(szString[i], ZLV_STRING_LENGTH, "row %d", i);
        }
    }
    HINSTANCE saved = nullptr;
    HINSTANCE resources = nullptr;
};

TEST_F(FetchStringTest, LoadsIntoTheRowOfTheId) {
    const struct {
        unsigned id;
        const char* text;
    } cases[] = {{0, "Desktop area"},
                 {11, "On"},
                 {27, "The computer must be restarted for the new settings to take effect."},
                 {36, "Vantorell Tools 95"}};
    for (const auto& c : cases) {
        char* s = FetchString(c.id);
        EXPECT_EQ(s, szString[c.id]) << c.id;
        EXPECT_STREQ(s, c.text) << c.id;
    }
    // Rows not asked for stay empty.
    EXPECT_EQ(szString[1][0], 0);
    EXPECT_EQ(szString[35][0], 0);
}

TEST_F(FetchStringTest, LoadedRowIsServedFromTheCache) {
    std::snprintf(szString[5], ZLV_STRING_LENGTH, "%s", "cached text");
    EXPECT_STREQ(FetchString(5), "cached text");
    CZLVDisplayObject::m_hInstance = nullptr;
    FetchString(36);
    CZLVDisplayObject::m_hInstance = resources;
    EXPECT_STREQ(FetchString(5), "cached text");
}

TEST_F(FetchStringTest, IdsPastTheCacheGiveEmptyAndTouchNothing) {
    markRows();
    char before[ZLV_STRING_COUNT][ZLV_STRING_LENGTH];
    std::memcpy(before, szString, sizeof before);
    for (unsigned id : {37u, 38u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        char* s = FetchString(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_STREQ(s, "") << id;
        EXPECT_EQ(std::memcmp(before, szString, sizeof before), 0) << "a row changed for " << id;
    }
}

// The answer for an id past the cache is writable memory; what one caller
// wrote there is not what the next caller reads.
TEST_F(FetchStringTest, EmptyAnswerCannotBeChangedByACaller) {
    char* s = FetchString(40);
    s[0] = 'X';
    EXPECT_STREQ(FetchString(41), "");
}

TEST_F(FetchStringTest, MissingStringIsTriedAgainAtEveryCall) {
    CZLVDisplayObject::m_hInstance = nullptr; // no resource library: every load fails
    std::memset(szString[36], 0, ZLV_STRING_LENGTH);
    EXPECT_STREQ(FetchString(36), "");
    EXPECT_STREQ(FetchString(36), "");
    EXPECT_EQ(szString[36][0], 0);
    // Once the string can be had, the next call loads it.
    CZLVDisplayObject::m_hInstance = resources;
    EXPECT_STREQ(FetchString(36), "Vantorell Tools 95");
}

} // namespace

namespace {

// Over the platform suites' string table (built with the whole tree): a long
// string, an empty one and a gap.
class FetchStringTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zlv::testing::resetLibraryState();
        saved = CZLVDisplayObject::m_hInstance;
        table = LoadLibraryA(ZLV_BIN_DIR "/tests/strings_test.dll");
        ASSERT_NE(table, nullptr) << "strings_test.dll is built by the target zlv_strings_test";
        CZLVDisplayObject::m_hInstance = table;
    }
    void TearDown() override {
        CZLVDisplayObject::m_hInstance = saved;
        if (table != nullptr)
            FreeLibrary(table);
        zlv::testing::resetLibraryState();
    }
    HINSTANCE saved = nullptr;
    HINSTANCE table = nullptr;
};

TEST_F(FetchStringTableTest, LongStringIsCutTo254Characters) {
    std::memset(szString[3], 0xBD, ZLV_STRING_LENGTH);
    szString[3][0] = 0;
    char* s = FetchString(2);
    EXPECT_EQ(std::strlen(s), 254u);
    EXPECT_EQ(std::string(s, 12), "000-004-008-");
    EXPECT_EQ(static_cast<unsigned char>(szString[3][1]), 0xBD) << "wrote past the row";
}

TEST_F(FetchStringTableTest, EmptyAndMissingStringsStayEmpty) {
    for (unsigned id : {1u, 4u}) {
        EXPECT_STREQ(FetchString(id), "") << id;
        EXPECT_STREQ(FetchString(id), "") << id;
        EXPECT_EQ(szString[id][0], 0) << id;
    }
    EXPECT_STREQ(FetchString(0), "zero");
    EXPECT_STREQ(FetchString(16), "sixteen");
    EXPECT_STREQ(FetchString(5), "Gr\xFC\xDF"
                                 "e \x80");
}

} // namespace
