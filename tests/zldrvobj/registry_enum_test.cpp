// CZLVRegistry enumeration, bulk deletion, token lists and vendor strings over
// the platform registry.
#include <afxwin.h>
#include <windows.h>
#include <zlv/registry.h>

#include "registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace reg = zlv::platform::registry;

namespace {

const unsigned long kSentinelCount = 0xDEAD;

class RegistryEnumTest : public testing::Test {
  protected:
    void SetUp() override {
        reg::reset();
        reg::testing::clearFaults();
    }
    void TearDown() override {
        EXPECT_EQ(reg::testing::openHandles(), 0) << "a key was left open";
        reg::testing::clearFaults();
        reg::reset();
    }

    static void put(HKEY root, const char* path, const char* name, const std::string& bytes,
                    DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (name != nullptr) {
            ASSERT_EQ(RegSetValueExA(key, name, 0, type,
                                     reinterpret_cast<const BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
    static std::vector<std::string> valueNames(HKEY root, const char* path) {
        std::vector<std::string> names;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return {"<no key>"};
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD count = sizeof name;
            if (RegEnumValueA(key, i, name, &count, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
        RegCloseKey(key);
        return names;
    }
    static bool keyExists(HKEY root, const char* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Three values and two sub-keys under HKLM\Software\Zolvane, opened.
    void openPopulated(CZLVRegistry& r) {
        put(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "Zolvane Dir", "C:\\ZOLVANE");
        put(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "Brand", "Vantorell");
        put(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "Raw", "abc"); // no terminator
        put(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Tools", nullptr, "");
        put(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Help", "File", "zolvane.hlp");
        ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 0), 1);
    }
};

TEST_F(RegistryEnumTest, GetNumberEntriesCountsValuesAndSubKeys) {
    CZLVRegistry r;
    unsigned long values = kSentinelCount, subKeys = kSentinelCount;
    EXPECT_EQ(r.GetNumberEntries(&values, &subKeys), 0);
    EXPECT_EQ(values, kSentinelCount);
    EXPECT_EQ(subKeys, kSentinelCount);

    openPopulated(r);
    EXPECT_EQ(r.GetNumberEntries(&values, &subKeys), 1);
    EXPECT_EQ(values, 3ul);
    EXPECT_EQ(subKeys, 2ul);
    values = kSentinelCount;
    EXPECT_EQ(r.GetNumberEntries(&values, nullptr), 1);
    EXPECT_EQ(values, 3ul);

    // A key deleted under the open handle: the count fails, outputs stay.
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &parent),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(parent, "Zolvane"), ERROR_SUCCESS);
    RegCloseKey(parent);
    values = subKeys = kSentinelCount;
    EXPECT_EQ(r.GetNumberEntries(&values, &subKeys), 0);
    EXPECT_EQ(values, kSentinelCount);
    EXPECT_EQ(subKeys, kSentinelCount);
    r.CloseRegistryKey();
}

// The count asks for the key's class text in a 64-character buffer and needs
// the platform's ERROR_SUCCESS: a class text that does not fit (64 characters
// and more, with its terminator) fails the count, and with it DeleteEntries.
TEST_F(RegistryEnumTest, GetNumberEntriesAsksForTheClassTextIn64Characters) {
    struct Case {
        size_t classLength;
        int result;
    } const cases[] = {{0, 1}, {13, 1}, {63, 1}, {64, 0}, {200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class text of " << c.classLength << " characters");
        reg::reset();
        std::string className(c.classLength, 'c');
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classy", 0, className.data(), 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        put(HKEY_LOCAL_MACHINE, "Software\\Classy", "A", "1");
        put(HKEY_LOCAL_MACHINE, "Software\\Classy", "B", "2");
        put(HKEY_LOCAL_MACHINE, "Software\\Classy\\Sub", nullptr, "");

        CZLVRegistry r;
        ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Classy"), HKEY_LOCAL_MACHINE, 0), 1);
        unsigned long values = kSentinelCount, subKeys = kSentinelCount;
        EXPECT_EQ(r.GetNumberEntries(&values, &subKeys), c.result);
        EXPECT_EQ(values, c.result == 1 ? 2ul : kSentinelCount);
        EXPECT_EQ(subKeys, c.result == 1 ? 1ul : kSentinelCount);
        EXPECT_EQ(r.DeleteEntries(), c.result);
        const std::vector<std::string> remaining =
            c.result == 1 ? std::vector<std::string>{} : std::vector<std::string>{"A", "B"};
        EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE, "Software\\Classy"), remaining);
        r.CloseRegistryKey();
    }
}

TEST_F(RegistryEnumTest, GetRegistryNameValueIntoBuffers) {
    CZLVRegistry r;
    char name[1024], data[1024];
    std::memset(name, 0xBD, sizeof name);
    std::memset(data, 0xBD, sizeof data);
    EXPECT_EQ(r.GetRegistryNameValue(0ul, name, data), 0);
    EXPECT_EQ(static_cast<unsigned char>(name[0]), 0xBD);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xBD);

    openPopulated(r);
    const std::pair<const char*, const char*> expected[] = {
        {"Zolvane Dir", "C:\\ZOLVANE"}, {"Brand", "Vantorell"}, {"Raw", "abc"}};
    for (unsigned long i = 0; i < 3; ++i) {
        std::memset(name, 0xBD, sizeof name);
        std::memset(data, 0xBD, sizeof data);
        EXPECT_EQ(r.GetRegistryNameValue(i, name, data), 1) << i;
        EXPECT_STREQ(name, expected[i].first);
        EXPECT_STREQ(data, expected[i].second) << "terminated even when stored without zero";
        EXPECT_EQ(static_cast<unsigned char>(data[std::strlen(expected[i].second) + 1]), 0xBD)
            << "nothing written past the data and its terminator";
    }
    std::memset(name, 0xBD, sizeof name);
    std::memset(data, 0xBD, sizeof data);
    EXPECT_EQ(r.GetRegistryNameValue(3ul, name, data), 0) << "past the end";
    // A position beyond 32 bits does not wrap around to position 0.
    EXPECT_EQ(r.GetRegistryNameValue(0x100000000ul, name, data), 0);
    EXPECT_EQ(static_cast<unsigned char>(name[0]), 0xBD);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xBD);
    r.CloseRegistryKey();
}

TEST_F(RegistryEnumTest, EntriesAtAndBeyondTheBufferSize) {
    put(HKEY_LOCAL_MACHINE, "Software\\Big", "Full", std::string(1024, 'f'));
    put(HKEY_LOCAL_MACHINE, "Software\\Big", "TooBig", std::string(1025, 't'));
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Big"), HKEY_LOCAL_MACHINE, 0), 1);

    // 1024 bytes fit exactly: the text form keeps them all; the buffer form
    // gives up the last byte for the terminator.
    CString name, data;
    EXPECT_EQ(r.GetRegistryNameValue(0ul, &name, &data), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "Full");
    EXPECT_EQ(std::string(static_cast<LPCSTR>(data)), std::string(1024, 'f'));
    std::vector<char> nameBuf(1024 + 16, '\xBD'), dataBuf(1024 + 16, '\xBD');
    EXPECT_EQ(r.GetRegistryNameValue(0ul, nameBuf.data(), dataBuf.data()), 1);
    EXPECT_EQ(std::string(dataBuf.data()), std::string(1023, 'f'));
    for (size_t i = 1024; i < dataBuf.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(dataBuf[i]), 0xBD) << "written past 1024 at " << i;

    // 1025 bytes do not fit: 0, and the outputs stay as they were.
    name = "name sentinel";
    data = "data sentinel";
    EXPECT_EQ(r.GetRegistryNameValue(1ul, &name, &data), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "name sentinel");
    EXPECT_STREQ(static_cast<LPCSTR>(data), "data sentinel");
    std::fill(dataBuf.begin(), dataBuf.end(), '\xBD');
    std::fill(nameBuf.begin(), nameBuf.end(), '\xBD');
    EXPECT_EQ(r.GetRegistryNameValue(1ul, nameBuf.data(), dataBuf.data()), 0);
    for (size_t i = 0; i < dataBuf.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(dataBuf[i]), 0xBD) << "byte " << i;
    r.CloseRegistryKey();
}

TEST_F(RegistryEnumTest, TextFormsAndFailedEnumerationLeaveOutputs) {
    CZLVRegistry r;
    CString name("name sentinel"), data("data sentinel");
    EXPECT_EQ(r.GetRegistryNameValue(0ul, &name, &data), 0);
    EXPECT_EQ(r.GetRegistryKeyName(0ul, &name), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "name sentinel");
    EXPECT_STREQ(static_cast<LPCSTR>(data), "data sentinel");

    openPopulated(r);
    EXPECT_EQ(r.GetRegistryNameValue(2ul, &name, &data), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "Raw");
    EXPECT_EQ(data.GetLength(), 3);
    EXPECT_STREQ(static_cast<LPCSTR>(data), "abc");

    name = "name sentinel";
    data = "data sentinel";
    EXPECT_EQ(r.GetRegistryNameValue(3ul, &name, &data), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "name sentinel");
    EXPECT_STREQ(static_cast<LPCSTR>(data), "data sentinel");

    EXPECT_EQ(r.GetRegistryKeyName(0ul, &name), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "Tools");
    EXPECT_EQ(r.GetRegistryKeyName(1ul, &name), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "Help");
    name = "name sentinel";
    EXPECT_EQ(r.GetRegistryKeyName(2ul, &name), 0);
    EXPECT_EQ(r.GetRegistryKeyName(0x100000001ul, &name), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(name), "name sentinel");
    r.CloseRegistryKey();
}

TEST_F(RegistryEnumTest, DeleteRegistryKeyRemovesTheSubtree) {
    CZLVRegistry r;
    EXPECT_EQ(r.DeleteRegistryKey(CString("Help")), 0) << "no key open";
    openPopulated(r);
    put(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Help\\Deeper", "x", "1");
    EXPECT_EQ(r.DeleteRegistryKey(CString("Help")), 1);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Help"));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Tools"));
    EXPECT_EQ(r.DeleteRegistryKey(CString("Help")), 0) << "already gone";
    EXPECT_EQ(r.DeleteRegistryKey(CString("")), 0) << "an empty name names no sub-key";
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Zolvane"));
    unsigned long values = 0, subKeys = 0;
    EXPECT_EQ(r.GetNumberEntries(&values, &subKeys), 1);
    EXPECT_EQ(subKeys, 1ul);
    r.CloseRegistryKey();
}

TEST_F(RegistryEnumTest, DeleteEntriesRemovesValuesAndKeepsSubKeys) {
    CZLVRegistry r;
    EXPECT_EQ(r.DeleteEntries(), 0) << "no key open";
    openPopulated(r);
    EXPECT_EQ(r.DeleteEntries(), 1);
    EXPECT_TRUE(valueNames(HKEY_LOCAL_MACHINE, "Software\\Zolvane").empty());
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Tools"));
    EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE, "Software\\Zolvane\\Help"),
              std::vector<std::string>{"File"});
    EXPECT_EQ(r.DeleteEntries(), 1) << "a key without values";
    r.CloseRegistryKey();
}

TEST_F(RegistryEnumTest, DeleteEntriesStopsAtAValueItCannotRemove) {
    struct Case {
        const char* what;
        const char* blocked; // value that refuses deletion, or null
        bool bigFirst;       // a value too large for the buffer at position 0
        std::vector<std::string> remaining;
    } const cases[] = {
        {"first value undeletable", "A", false, {"A", "B", "C"}},
        {"middle value undeletable", "B", false, {"B", "C"}},
        {"last value undeletable", "C", false, {"C"}},
        {"first value does not fit", nullptr, true, {"Big", "A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg::reset();
        reg::testing::clearFaults();
        if (c.bigFirst)
            put(HKEY_LOCAL_MACHINE, "Software\\Bulk", "Big", std::string(2000, 'b'));
        for (const char* n : {"A", "B", "C"})
            put(HKEY_LOCAL_MACHINE, "Software\\Bulk", n, n);
        if (c.blocked != nullptr)
            reg::testing::failDeleteValue(HKEY_LOCAL_MACHINE, "Software\\Bulk", c.blocked);
        CZLVRegistry r;
        ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Bulk"), HKEY_LOCAL_MACHINE, 0), 1);
        EXPECT_EQ(r.DeleteEntries(), 0);
        EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE, "Software\\Bulk"), c.remaining);
        r.CloseRegistryKey();
    }
}

// One call of a token walk: the list passed (null for none) and what it gives.
struct WalkStep {
    const char* list; // null: pass a null pointer; "" : pass an empty text
    const char* token;
    int result;
    const char* rest; // m_strValue afterwards
};

void runWalk(CZLVRegistry& r, const std::vector<WalkStep>& steps, int line) {
    int n = 0;
    for (const WalkStep& s : steps) {
        SCOPED_TRACE(testing::Message() << "walk at line " << line << ", step " << n++);
        CString token("token sentinel");
        int result;
        if (s.list == nullptr) {
            result = r.GetTheValueToken(nullptr, &token);
        } else {
            CString list(s.list);
            result = r.GetTheValueToken(&list, &token);
            EXPECT_STREQ(static_cast<LPCSTR>(list), s.list) << "the list is never changed";
        }
        EXPECT_EQ(result, s.result);
        EXPECT_STREQ(static_cast<LPCSTR>(token), s.token);
        EXPECT_STREQ(static_cast<LPCSTR>(r.m_strValue), s.rest);
    }
}

TEST(RegistryTokens, WalkTable) {
    struct Walk {
        int line;
        std::vector<WalkStep> steps;
    } const walks[] = {
        {__LINE__,
         {{"red;green;blue;", "red", 3, "green;blue;"},
          {nullptr, "green", 5, "blue;"},
          {nullptr, "blue", 4, ""},
          {nullptr, "", 0, ""}}},
        {__LINE__,
         {{"red;green;blue", "red", 3, "green;blue"},
          {"", "green", 5, "blue"}, // an empty list goes on with the walk
          {nullptr, "blue", 4, ""},
          {"", "", 0, ""}}},
        {__LINE__,
         {{";x", "", 0, "x"}, // an empty token looks like the end
          {nullptr, "x", 1, ""},
          {nullptr, "", 0, ""}}},
        {__LINE__, {{"a;;b;", "a", 1, ";b;"}, {nullptr, "", 0, "b;"}, {nullptr, "b", 1, ""}}},
        {__LINE__, {{" sp ace ;", " sp ace ", 8, ""}}}, // blanks stay part of the token
        {__LINE__, {{";", "", 0, ""}, {nullptr, "", 0, ""}}},
        {__LINE__, {{nullptr, "", 0, ""}, {"", "", 0, ""}}}, // a fresh object
        {__LINE__,
         {{"one;two;", "one", 3, "two;"},
          {"new;list;", "new", 3, "list;"}, // a non-empty list restarts the walk
          {nullptr, "list", 4, ""}}},
    };
    for (const Walk& w : walks) {
        CZLVRegistry r;
        runWalk(r, w.steps, w.line);
    }
}

TEST(RegistryTokens, NullTokenChangesNothing) {
    CZLVRegistry r;
    CString list("a;b;");
    EXPECT_EQ(r.GetTheValueToken(&list, nullptr), 0);
    EXPECT_TRUE(r.m_strValue.IsEmpty());
    EXPECT_EQ(r.AddTheValueToken(&list, nullptr), 0);
    EXPECT_EQ(r.AddTheValueToken(nullptr, &list), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(list), "a;b;");
}

TEST(RegistryTokens, AddTheValueTokenAppendsTokenAndSeparator) {
    CZLVRegistry r;
    r.m_strValue = "walk;in;progress;";
    CString list;
    CString red("red"), empty, blue("b;lue");
    EXPECT_EQ(r.AddTheValueToken(&list, &red), 4);
    EXPECT_STREQ(static_cast<LPCSTR>(list), "red;");
    EXPECT_EQ(r.AddTheValueToken(&list, &red), 8);
    EXPECT_STREQ(static_cast<LPCSTR>(list), "red;red;");
    EXPECT_EQ(r.AddTheValueToken(&list, &empty), 9);
    EXPECT_EQ(r.AddTheValueToken(&list, &blue), 15);
    EXPECT_STREQ(static_cast<LPCSTR>(list), "red;red;;b;lue;");
    EXPECT_STREQ(static_cast<LPCSTR>(red), "red");
    EXPECT_STREQ(static_cast<LPCSTR>(r.m_strValue), "walk;in;progress;") << "walk untouched";

    // What AddTheValueToken builds, GetTheValueToken walks back.
    CString built;
    CString tokens[] = {CString("red"), CString("green"), CString("blue")};
    for (CString& t : tokens)
        r.AddTheValueToken(&built, &t);
    runWalk(r,
            {{static_cast<LPCSTR>(built), "red", 3, "green;blue;"},
             {nullptr, "green", 5, "blue;"},
             {nullptr, "blue", 4, ""},
             {nullptr, "", 0, ""}},
            __LINE__);
}

TEST_F(RegistryEnumTest, VendorStringsLiveUnderTheUsersDefaultKey) {
    CZLVRegistry r;
    CString subKey("Panel"), name("LastTab"), value("Desktop");
    EXPECT_EQ(r.SetZolvaneString(subKey, name, value), 1);
    EXPECT_EQ(r.m_hKey, nullptr) << "the key is closed again";
    // HKEY_CURRENT_USER is HKEY_USERS\.Default.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_USERS, ".Default\\SOFTWARE\\Zolvane\\Panel", 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    char data[64] = {};
    DWORD count = sizeof data, type = 0;
    EXPECT_EQ(
        RegQueryValueExA(key, "LastTab", nullptr, &type, reinterpret_cast<BYTE*>(data), &count),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(data, count), "Desktop");

    CString readBack("sentinel");
    EXPECT_EQ(r.GetZolvaneString(subKey, &name, &readBack), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(readBack), "Desktop");
    EXPECT_EQ(r.m_hKey, nullptr);

    CString missing("Missing");
    readBack = "sentinel";
    EXPECT_EQ(r.GetZolvaneString(subKey, &missing, &readBack), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(readBack), "") << "a missing value reads as empty";
}

TEST_F(RegistryEnumTest, ReadingAVendorStringCreatesItsKey) {
    CZLVRegistry r;
    CString subKey("NotThereYet"), name("Anything"), value("sentinel");
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "SOFTWARE\\Zolvane\\NotThereYet"));
    EXPECT_EQ(r.GetZolvaneString(subKey, &name, &value), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "");
    EXPECT_TRUE(keyExists(HKEY_USERS, ".Default\\SOFTWARE\\Zolvane\\NotThereYet"));
    EXPECT_EQ(r.m_hKey, nullptr);

    // An empty sub-key name leaves the trailing backslash: the maker's key.
    CString none, top("Top"), topValue("1");
    EXPECT_EQ(r.SetZolvaneString(none, top, topValue), 1);
    EXPECT_EQ(valueNames(HKEY_CURRENT_USER, "SOFTWARE\\Zolvane"), std::vector<std::string>{"Top"});
}

TEST_F(RegistryEnumTest, VendorStringFailures) {
    CZLVRegistry r;
    CString subKey("Locked"), name("Name"), value("v");
    const HKEY sentinel = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xDEAD));
    r.m_hKey = sentinel;
    reg::testing::failOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\Zolvane\\Locked");
    EXPECT_EQ(r.SetZolvaneString(subKey, name, value), 0);
    CString out("untouched");
    EXPECT_EQ(r.GetZolvaneString(subKey, &name, &out), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(out), "untouched");
    EXPECT_EQ(r.m_hKey, sentinel) << "a failed open keeps the handle, nothing is closed";
    r.m_hKey = nullptr;
    reg::testing::clearFaults();

    reg::testing::failWrites(true);
    CString other("Writable");
    EXPECT_EQ(r.SetZolvaneString(other, name, value), 0);
    reg::testing::failWrites(false);
    EXPECT_EQ(r.m_hKey, nullptr) << "closed after the failed write";
    EXPECT_TRUE(valueNames(HKEY_CURRENT_USER, "SOFTWARE\\Zolvane\\Writable").empty());
}

TEST_F(RegistryEnumTest, VendorStringDropsAKeyHeldBefore) {
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 1), 1);
    const HKEY held = r.m_hKey;
    CString subKey("Panel"), name("N"), value("V");
    EXPECT_EQ(r.SetZolvaneString(subKey, name, value), 1);
    EXPECT_EQ(r.m_hKey, nullptr);
    EXPECT_EQ(reg::testing::openHandles(), 1) << "the earlier key was dropped, not closed";
    EXPECT_EQ(RegCloseKey(held), ERROR_SUCCESS);
}

} // namespace
