// CZLVRegistry keys and values over the platform registry: what each open,
// read, write and delete passes, the key states, the text rule and copies
// sharing a handle.
#include <afxwin.h>
#include <windows.h>
#include <zlv/registry.h>

#include "registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace reg = zlv::platform::registry;

namespace {

const HKEY kSentinelKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xDEAD));

class RegistryClassTest : public testing::Test {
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

    static bool keyExists(HKEY root, const char* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    static std::string keyClass(HKEY root, const char* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return "<missing>";
        char cls[64] = {};
        DWORD count = sizeof cls;
        RegQueryInfoKeyA(key, cls, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
        RegCloseKey(key);
        return cls;
    }
    // Stores raw bytes of any type, through the platform.
    static void putRaw(HKEY root, const char* path, const char* name, DWORD type,
                       const std::string& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    struct Raw {
        LONG status = -1;
        DWORD type = 0;
        std::string bytes;
    };
    static Raw getRaw(HKEY root, const char* path, const char* name) {
        Raw raw;
        HKEY key = nullptr;
        raw.status = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
        if (raw.status != ERROR_SUCCESS)
            return raw;
        std::vector<BYTE> data(1 << 16);
        DWORD count = static_cast<DWORD>(data.size());
        raw.status = RegQueryValueExA(key, name, nullptr, &raw.type, data.data(), &count);
        if (raw.status == ERROR_SUCCESS)
            raw.bytes.assign(reinterpret_cast<const char*>(data.data()), count);
        RegCloseKey(key);
        return raw;
    }
};

TEST_F(RegistryClassTest, FreshObjectHoldsNothing) {
    CZLVRegistry r;
    EXPECT_EQ(r.m_hKey, nullptr);
    EXPECT_TRUE(r.m_strValue.IsEmpty());
    EXPECT_EQ(r.CloseRegistryKey(), 1);
    EXPECT_EQ(r.CloseRegistryKey(), 1);
    EXPECT_EQ(r.m_hKey, nullptr);
}

TEST_F(RegistryClassTest, OpenTableOverFormsCreateFlagAndExistence) {
    struct Case {
        bool textForm;
        int create;
        bool exists;
        int result;
    } const cases[] = {
        {false, 0, false, 0}, {false, 0, true, 1}, {false, 1, false, 1}, {false, 1, true, 1},
        {true, 0, false, 0},  {true, 0, true, 1},  {true, 7, false, 1},  {true, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text form " << c.textForm << ", create " << c.create
                                        << ", exists " << c.exists);
        reg::reset();
        if (c.exists)
            putRaw(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "x", REG_SZ, "1");
        CZLVRegistry r;
        r.m_hKey = kSentinelKey;
        char path[] = "Software\\Zolvane";
        int result = c.textForm ? r.OpenRegistryKey(CString(path), HKEY_LOCAL_MACHINE, c.create)
                                : r.OpenRegistryKey(path, HKEY_LOCAL_MACHINE, c.create);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, "Software\\Zolvane"), c.exists || c.create != 0);
        if (c.result == 1) {
            EXPECT_NE(r.m_hKey, kSentinelKey);
            EXPECT_NE(r.m_hKey, nullptr);
            EXPECT_EQ(reg::testing::openHandles(), 1);
            r.CloseRegistryKey();
        } else {
            EXPECT_EQ(r.m_hKey, kSentinelKey) << "a failed open keeps the handle";
            EXPECT_EQ(reg::testing::openHandles(), 0);
        }
        EXPECT_STREQ(path, "Software\\Zolvane");
    }
}

TEST_F(RegistryClassTest, CreateGivesNewKeysTheClassTextAndLeavesExistingOnes) {
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Display\\Settings"), HKEY_CURRENT_CONFIG, 1), 1);
    r.CloseRegistryKey();
    EXPECT_EQ(keyClass(HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings"), "Zolvane Class");

    HKEY key = nullptr;
    char other[] = "Other";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, other, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Existing"), HKEY_LOCAL_MACHINE, 1), 1);
    r.CloseRegistryKey();
    EXPECT_EQ(keyClass(HKEY_LOCAL_MACHINE, "Software\\Existing"), "Other");
}

TEST_F(RegistryClassTest, EmptyPathTextFormRefusesBufferFormOpensTheRoot) {
    CZLVRegistry r;
    r.m_hKey = kSentinelKey;
    EXPECT_EQ(r.OpenRegistryKey(CString(""), HKEY_LOCAL_MACHINE, 1), 0);
    EXPECT_EQ(r.m_hKey, kSentinelKey);
    EXPECT_EQ(reg::testing::openHandles(), 0);

    // The buffer form hands the empty path on: the platform opens the root
    // itself, whose values are then the object's.
    putRaw(HKEY_LOCAL_MACHINE, "", "AtRoot", REG_SZ, "yes");
    char empty[] = "";
    ASSERT_EQ(r.OpenRegistryKey(empty, HKEY_LOCAL_MACHINE, 0), 1);
    CString name("AtRoot"), value;
    EXPECT_EQ(r.GetRegistryValue(&name, &value, CString("default")), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "yes");
    r.CloseRegistryKey();
}

TEST_F(RegistryClassTest, SecondOpenReplacesTheHandleWithoutClosingTheFirst) {
    putRaw(HKEY_LOCAL_MACHINE, "Software\\First", "Which", REG_SZ, "first");
    putRaw(HKEY_LOCAL_MACHINE, "Software\\Second", "Which", REG_SZ, "second");
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\First"), HKEY_LOCAL_MACHINE, 0), 1);
    HKEY first = r.m_hKey;

    reg::testing::failOpenKey(HKEY_LOCAL_MACHINE, "Software\\Second");
    EXPECT_EQ(r.OpenRegistryKey(CString("Software\\Second"), HKEY_LOCAL_MACHINE, 1), 0);
    EXPECT_EQ(r.m_hKey, first) << "a failed open keeps the first key";
    reg::testing::clearFaults();

    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Second"), HKEY_LOCAL_MACHINE, 0), 1);
    EXPECT_NE(r.m_hKey, first);
    EXPECT_EQ(reg::testing::openHandles(), 2) << "the first key is still open";
    CString name("Which"), value;
    EXPECT_EQ(r.GetRegistryValue(&name, &value, CString()), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "second");
    r.CloseRegistryKey();
    EXPECT_EQ(reg::testing::openHandles(), 1);
    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
}

TEST_F(RegistryClassTest, CloseReleasesTheKeyOnce) {
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 1), 1);
    EXPECT_EQ(reg::testing::openHandles(), 1);
    EXPECT_EQ(r.CloseRegistryKey(), 1);
    EXPECT_EQ(r.m_hKey, nullptr);
    EXPECT_EQ(reg::testing::openHandles(), 0);
    EXPECT_EQ(r.CloseRegistryKey(), 1);
}

struct ReadCase {
    const char* what;
    DWORD type;
    std::string stored;
    int result;
    std::string expected; // "<default>" when the default is expected
};

TEST_F(RegistryClassTest, GetRegistryValueByTheTextRule) {
    const ReadCase cases[] = {
        {"terminated", REG_SZ, std::string("1024,768\0", 9), 1, "1024,768"},
        {"stored without terminator", REG_SZ, "abc", 1, "abc"},
        {"embedded zero", REG_SZ, std::string("ab\0cd", 5), 1, "ab"},
        {"empty", REG_SZ, "", 1, ""},
        {"other type taken as text", REG_BINARY, "\x44\x43\x42\x41", 1, "DCBA"},
        {"dword", REG_DWORD, std::string("\x38\x00\x00\x00", 4), 1, "8"},
        {"1024 bytes exactly", REG_SZ, std::string(1024, 'k'), 1, std::string(1024, 'k')},
        {"1023 bytes and zero", REG_SZ, std::string(1023, 'k') + '\0', 1, std::string(1023, 'k')},
        {"1025 bytes", REG_SZ, std::string(1025, 'k'), 0, "<default>"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        reg::reset();
        putRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", c.type, c.stored);
        CZLVRegistry r;
        ASSERT_EQ(r.OpenRegistryKey(CString("Display\\Settings"), HKEY_CURRENT_CONFIG, 1), 1);
        CString name("Resolution");
        CString value("before");
        EXPECT_EQ(r.GetRegistryValue(&name, &value, CString("640,480")), c.result);
        const std::string expected = c.expected == "<default>" ? "640,480" : c.expected;
        EXPECT_EQ(std::string(static_cast<LPCSTR>(value), value.GetLength()), expected);
        r.CloseRegistryKey();
    }
}

TEST_F(RegistryClassTest, GetRegistryValueMissingAndWithoutKey) {
    CZLVRegistry r;
    CString name("BitsPerPixel");
    CString value("untouched");
    EXPECT_EQ(r.GetRegistryValue(&name, &value, CString("8")), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "untouched") << "no key: no default either";

    ASSERT_EQ(r.OpenRegistryKey(CString("Display\\Settings"), HKEY_CURRENT_CONFIG, 1), 1);
    EXPECT_EQ(r.GetRegistryValue(&name, &value, CString("8")), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "8");
    EXPECT_EQ(r.GetRegistryValue(&name, nullptr, CString("8")), 0);
    r.CloseRegistryKey();
}

TEST_F(RegistryClassTest, WritesAreRegSzWithoutTerminator) {
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Display\\Settings"), HKEY_CURRENT_CONFIG, 1), 1);
    EXPECT_EQ(r.SetRegistryValue(CString("Resolution"), CString("1024,768")), 1);
    Raw raw = getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution");
    EXPECT_EQ(raw.status, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "1024,768");

    EXPECT_EQ(r.SetRegistryValue(CString("Resolution"), CString("800,600")), 1); // replaced
    EXPECT_EQ(getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution").bytes, "800,600");

    EXPECT_EQ(r.SetRegistryValue(CString("Empty"), CString("")), 1);
    raw = getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "Empty");
    EXPECT_EQ(raw.status, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "");

    char name[] = "BitsPerPixel";
    char value[] = "16";
    EXPECT_EQ(r.SetRegistryNameValue(name, value), 1);
    raw = getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "16");
    EXPECT_EQ(r.SetRegistryNameValue(name, nullptr), 0);
    EXPECT_EQ(getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel").bytes, "16");

    reg::testing::failWrites(true);
    EXPECT_EQ(r.SetRegistryValue(CString("Resolution"), CString("640,480")), 0);
    EXPECT_EQ(r.SetRegistryNameValue(name, value), 0);
    reg::testing::failWrites(false);
    EXPECT_EQ(getRaw(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution").bytes, "800,600");
    r.CloseRegistryKey();
}

TEST_F(RegistryClassTest, WritesWithoutKeyDoNothing) {
    CZLVRegistry r;
    EXPECT_EQ(r.SetRegistryValue(CString("Resolution"), CString("1024,768")), 0);
    char name[] = "Resolution";
    char value[] = "1";
    EXPECT_EQ(r.SetRegistryNameValue(name, value), 0);
    EXPECT_EQ(r.DeleteRegistryValue(name), 0);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_CONFIG, "Display"));
}

TEST_F(RegistryClassTest, DeleteRegistryValue) {
    putRaw(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "A", REG_SZ, "1");
    putRaw(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "B", REG_SZ, "2");
    CZLVRegistry r;
    ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 0), 1);
    char a[] = "A", b[] = "B", missing[] = "Missing";
    EXPECT_EQ(r.DeleteRegistryValue(a), 1);
    EXPECT_EQ(getRaw(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "A").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.DeleteRegistryValue(a), 0);
    EXPECT_EQ(r.DeleteRegistryValue(missing), 0);
    reg::testing::failDeleteValue(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "B");
    EXPECT_EQ(r.DeleteRegistryValue(b), 0);
    EXPECT_EQ(getRaw(HKEY_LOCAL_MACHINE, "Software\\Zolvane", "B").bytes, "2");
    r.CloseRegistryKey();
}

TEST_F(RegistryClassTest, CopiesShareTheHandle) {
    CZLVRegistry source;
    ASSERT_EQ(source.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 1), 1);
    source.m_strValue = "rest;of;walk;";
    CZLVRegistry copy(source);
    EXPECT_EQ(copy.m_hKey, source.m_hKey);
    EXPECT_STREQ(static_cast<LPCSTR>(copy.m_strValue), "rest;of;walk;");
    EXPECT_EQ(reg::testing::openHandles(), 1) << "copying opens nothing";

    EXPECT_EQ(copy.SetRegistryValue(CString("Via"), CString("copy")), 1);
    CString name("Via"), value;
    EXPECT_EQ(source.GetRegistryValue(&name, &value, CString()), 1);
    EXPECT_STREQ(static_cast<LPCSTR>(value), "copy");

    const HKEY shared = source.m_hKey;
    EXPECT_EQ(copy.CloseRegistryKey(), 1);
    EXPECT_EQ(copy.m_hKey, nullptr);
    EXPECT_EQ(source.m_hKey, shared) << "the source keeps the handle value";
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

TEST_F(RegistryClassTest, AssignmentDoesNotCloseTheTargetsKey) {
    CZLVRegistry a, b;
    ASSERT_EQ(a.OpenRegistryKey(CString("Software\\A"), HKEY_LOCAL_MACHINE, 1), 1);
    ASSERT_EQ(b.OpenRegistryKey(CString("Software\\B"), HKEY_LOCAL_MACHINE, 1), 1);
    const HKEY bKey = b.m_hKey;
    a.m_strValue = "x;";
    EXPECT_EQ(&(b = a), &b);
    EXPECT_EQ(b.m_hKey, a.m_hKey);
    EXPECT_STREQ(static_cast<LPCSTR>(b.m_strValue), "x;");
    EXPECT_EQ(reg::testing::openHandles(), 2);
    a.CloseRegistryKey();
    EXPECT_EQ(RegCloseKey(bKey), ERROR_SUCCESS);
}

TEST_F(RegistryClassTest, DestructionLeavesTheKeyOpen) {
    HKEY held = nullptr;
    {
        CZLVRegistry r;
        ASSERT_EQ(r.OpenRegistryKey(CString("Software\\Zolvane"), HKEY_LOCAL_MACHINE, 1), 1);
        held = r.m_hKey;
    }
    EXPECT_EQ(reg::testing::openHandles(), 1);
    EXPECT_EQ(RegCloseKey(held), ERROR_SUCCESS);
}

} // namespace
