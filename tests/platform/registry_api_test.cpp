// The Reg*A functions in memory: paths, roots, handles, values, enumeration,
// error codes and injected faults.
#include "registry_test_support.h"

#include <cstring>
#include <thread>

using namespace zlv::test;
namespace reg = zlv::platform::registry;

namespace {

HKEY bogusHandle() {
    return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678));
}
HKEY const kSentinelKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xDEAD));

class RegistryApi : public ::testing::Test {
  protected:
    void SetUp() override { reg::reset(); }
    void TearDown() override { reg::reset(); }
};

// ---- paths -------------------------------------------------------------

TEST_F(RegistryApi, PathFormsNameOneKey) {
    HKEY created = createKey(HKEY_LOCAL_MACHINE, "Display\\Settings");
    ASSERT_EQ(setString(created, "Resolution", "800,600"), ERROR_SUCCESS);
    closeKey(created);
    const char* forms[] = {"Display\\Settings", "\\Display\\Settings", "display\\SETTINGS",
                           "Display\\Settings\\", "\\DISPLAY\\settings\\"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        HKEY key = kSentinelKey;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, form, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        EXPECT_NE(key, kSentinelKey);
        auto v = query(key, "Resolution");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->bytes, bytes(std::string_view("800,600\0", 8)));
        DWORD disposition = 0;
        HKEY again = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, form, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &again, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
        closeKey(again);
        closeKey(key);
    }
    HKEY root = createKey(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_EQ(subKeyNames(root), std::vector<std::string>{"Display"});
    closeKey(root);
}

TEST_F(RegistryApi, BadPathsAnswerBadKeyAndCreateNothing) {
    const std::string tooLong(256, 'k');
    const std::string longest(255, 'k');
    struct Case {
        std::string path;
        LONG expected;
    } cases[] = {
        {"\\\\Display", ERROR_BADKEY},         // only one leading backslash is skipped
        {"Display\\\\Settings", ERROR_BADKEY}, // empty component
        {"Display\\\\", ERROR_BADKEY},         // two trailing backslashes
        {"\\\\", ERROR_BADKEY},
        {tooLong, ERROR_BADKEY},
        {"Display\\" + tooLong, ERROR_BADKEY},
        {"Dis\nplay", ERROR_BADKEY},
        {"Dis\rplay", ERROR_BADKEY},
        {longest, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        HKEY key = kSentinelKey;
        LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
        EXPECT_EQ(r, c.expected);
        if (r == ERROR_SUCCESS) {
            closeKey(key);
        } else {
            EXPECT_EQ(key, kSentinelKey);
        }
        key = kSentinelKey;
        LONG o = RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_ALL_ACCESS, &key);
        EXPECT_EQ(o, c.expected);
        if (o == ERROR_SUCCESS)
            closeKey(key);
    }
    HKEY root = createKey(HKEY_LOCAL_MACHINE, "");
    EXPECT_EQ(subKeyNames(root), std::vector<std::string>{longest});
    closeKey(root);
}

TEST_F(RegistryApi, EmptyOrNullPathOpensTheKeyItselfAsANewHandle) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Software\\Zolvane");
    ASSERT_EQ(setDword(key, "Count", 31), ERROR_SUCCESS);
    const char* paths[] = {nullptr, "", "\\"};
    for (const char* p : paths) {
        SCOPED_TRACE(p ? p : "(null)");
        HKEY same = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, p, 0, KEY_READ, &same), ERROR_SUCCESS);
        EXPECT_NE(same, key);
        EXPECT_EQ(reg::testing::openHandles(), 2);
        auto v = query(same, "Count");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD));
        closeKey(same);
        HKEY created = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(
            RegCreateKeyExA(key, p, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, &disposition),
            ERROR_SUCCESS);
        EXPECT_NE(created, key);
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
        closeKey(created);
    }
    // The key still works after its copies were closed.
    EXPECT_TRUE(query(key, "Count").has_value());
    closeKey(key);
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

TEST_F(RegistryApi, CreateMakesIntermediatesStoresClassAndReportsDisposition) {
    char cls[] = "Zolvane Class";
    HKEY key = nullptr;
    DWORD disposition = 0xDEAD;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "A\\B\\C", 0, cls, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    char buf[64];
    DWORD cch = sizeof buf;
    ASSERT_EQ(RegQueryInfoKeyA(key, buf, &cch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "Zolvane Class");
    EXPECT_EQ(cch, 13u);
    closeKey(key);

    // The intermediates exist, without the class.
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B", 0, KEY_READ, &a), ERROR_SUCCESS);
    char name[16], childClass[32];
    DWORD cchName = sizeof name, cchClass = sizeof childClass;
    FILETIME ft{0xDEAD, 0xDEAD};
    ASSERT_EQ(RegEnumKeyExA(a, 0, name, &cchName, nullptr, childClass, &cchClass, &ft),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "C");
    EXPECT_STREQ(childClass, "Zolvane Class");
    EXPECT_EQ(cchClass, 13u);
    EXPECT_EQ(ft.dwLowDateTime, 0u); // Windows 95 keeps no last-write time
    EXPECT_EQ(ft.dwHighDateTime, 0u);
    cch = sizeof buf;
    ASSERT_EQ(RegQueryInfoKeyA(a, buf, &cch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(cch, 0u);

    // Creating again reports the existing key and keeps its class.
    char other[] = "Other";
    disposition = 0xDEAD;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExA(a, "c", 0, other, 0, KEY_ALL_ACCESS, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    cch = sizeof buf;
    ASSERT_EQ(RegQueryInfoKeyA(again, buf, &cch, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "Zolvane Class");
    closeKey(again);
    closeKey(a);
}

TEST_F(RegistryApi, OpenOfMissingKeyFailsAndLeavesResultUntouched) {
    HKEY key = kSentinelKey;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing\\Key", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, kSentinelKey);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // Nothing was created along the way.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

// ---- handles -----------------------------------------------------------

TEST_F(RegistryApi, InvalidHandlesAreRefusedByEveryFunction) {
    HKEY closed = createKey(HKEY_LOCAL_MACHINE, "Closed");
    closeKey(closed);
    struct HandleCase {
        const char* what;
        HKEY handle;
    } handles[] = {
        {"null", nullptr},
        {"closed", closed},
        {"bogus", bogusHandle()},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA},
    };
    for (const auto& h : handles) {
        SCOPED_TRACE(h.what);
        HKEY out = kSentinelKey;
        EXPECT_EQ(RegOpenKeyExA(h.handle, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(
            RegCreateKeyExA(h.handle, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_INVALID_HANDLE);
        EXPECT_EQ(out, kSentinelKey);
        BYTE data[4] = {0xBD, 0xBD, 0xBD, 0xBD};
        DWORD cb = sizeof data;
        EXPECT_EQ(RegQueryValueExA(h.handle, "v", nullptr, nullptr, data, &cb),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(cb, 4u);
        EXPECT_EQ(RegSetValueExA(h.handle, "v", 0, REG_BINARY, data, 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueA(h.handle, "v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyA(h.handle, "x"), ERROR_INVALID_HANDLE);
        char name[8];
        DWORD cch = sizeof name;
        EXPECT_EQ(RegEnumValueA(h.handle, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExA(h.handle, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        DWORD count = 0xDEAD;
        EXPECT_EQ(RegQueryInfoKeyA(h.handle, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(count, 0xDEADu);
        EXPECT_EQ(RegCloseKey(h.handle), ERROR_INVALID_HANDLE);
    }
}

TEST_F(RegistryApi, HandlesAreCountedUntilClosedAndCloseTwiceFails) {
    EXPECT_EQ(reg::testing::openHandles(), 0);
    HKEY a = createKey(HKEY_LOCAL_MACHINE, "A");
    HKEY b = createKey(HKEY_LOCAL_MACHINE, "A");
    EXPECT_NE(a, b);
    EXPECT_EQ(reg::testing::openHandles(), 2);
    closeKey(a);
    EXPECT_EQ(reg::testing::openHandles(), 1);
    EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg::testing::openHandles(), 1);
    closeKey(b);
    EXPECT_EQ(reg::testing::openHandles(), 0);
    // Closing a root does nothing and succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_CONFIG), ERROR_SUCCESS);
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

TEST_F(RegistryApi, HandleToDeletedKeyAnswersKeyDeleted) {
    HKEY deep = createKey(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf");
    ASSERT_EQ(setString(deep, "v", "x"), ERROR_SUCCESS);
    HKEY branch = createKey(HKEY_LOCAL_MACHINE, "Tree\\Branch");
    HKEY sibling = createKey(HKEY_LOCAL_MACHINE, "Other");
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "\\tree"), ERROR_SUCCESS);

    for (HKEY h : {deep, branch}) {
        HKEY out = kSentinelKey;
        EXPECT_EQ(RegOpenKeyExA(h, nullptr, 0, KEY_READ, &out), ERROR_KEY_DELETED);
        EXPECT_EQ(RegCreateKeyExA(h, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(out, kSentinelKey);
        BYTE data[4] = {0xBD, 0xBD, 0xBD, 0xBD};
        DWORD cb = sizeof data;
        EXPECT_EQ(RegQueryValueExA(h, "v", nullptr, nullptr, data, &cb), ERROR_KEY_DELETED);
        EXPECT_EQ(data[0], 0xBD);
        EXPECT_EQ(RegSetValueExA(h, "v", 0, REG_BINARY, data, 4), ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteValueA(h, "v"), ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteKeyA(h, "Leaf"), ERROR_KEY_DELETED);
        char name[8];
        DWORD cch = sizeof name;
        EXPECT_EQ(RegEnumValueA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumKeyExA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
    }
    // A key made again under the same name is a new key: the old handle stays dead.
    HKEY remade = createKey(HKEY_LOCAL_MACHINE, "Tree\\Branch\\Leaf");
    EXPECT_EQ(RegQueryValueExA(deep, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(remade, "v", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(query(sibling, nullptr) == std::nullopt);
    EXPECT_EQ(RegSetValueExA(sibling, "ok", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(reg::testing::openHandles(), 4);
    closeKey(deep);
    closeKey(branch);
    closeKey(sibling);
    closeKey(remade);
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

// ---- roots -------------------------------------------------------------

TEST_F(RegistryApi, AliasRootsAreKeysOfTheHives) {
    struct Case {
        HKEY alias;
        HKEY hive;
        const char* target;
    } cases[] = {
        {HKEY_CURRENT_CONFIG, HKEY_LOCAL_MACHINE, "Config\\0001"},
        {HKEY_CURRENT_USER, HKEY_USERS, ".Default"},
        {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        HKEY viaAlias = createKey(c.alias, "\\Display\\Settings");
        ASSERT_EQ(setString(viaAlias, "BitsPerPixel", "16"), ERROR_SUCCESS);
        closeKey(viaAlias);
        std::string physical = std::string(c.target) + "\\Display\\Settings";
        HKEY viaHive = nullptr;
        ASSERT_EQ(RegOpenKeyExA(c.hive, physical.c_str(), 0, KEY_READ, &viaHive), ERROR_SUCCESS);
        auto v = query(viaHive, "BitsPerPixel");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->bytes, bytes(std::string_view("16\0", 3)));
        closeKey(viaHive);
        // The root itself, as a handle of its own.
        HKEY self = nullptr;
        ASSERT_EQ(RegOpenKeyExA(c.alias, "", 0, KEY_READ, &self), ERROR_SUCCESS);
        EXPECT_EQ(subKeyNames(self), std::vector<std::string>{"Display"});
        closeKey(self);
    }
    // The roots lie in their hives, nothing else was made.
    HKEY users = createKey(HKEY_USERS, nullptr);
    EXPECT_EQ(subKeyNames(users), std::vector<std::string>{".Default"});
    closeKey(users);
    HKEY machine = createKey(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_EQ(subKeyNames(machine), (std::vector<std::string>{"Config", "SOFTWARE"}));
    closeKey(machine);
}

TEST_F(RegistryApi, ValuesOnRootsThemselves) {
    ASSERT_EQ(setDword(HKEY_CURRENT_USER, "Direct", 7), ERROR_SUCCESS);
    auto v = query(HKEY_CURRENT_USER, "direct");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->bytes, (std::vector<BYTE>{7, 0, 0, 0}));
    EXPECT_EQ(valueNames(HKEY_CURRENT_USER), std::vector<std::string>{"Direct"});
    EXPECT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "DIRECT"), ERROR_SUCCESS);
    EXPECT_FALSE(query(HKEY_CURRENT_USER, "Direct").has_value());
}

// ---- names: case and order --------------------------------------------

TEST_F(RegistryApi, NamesKeepFirstCaseAndCompareWithoutCase) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "MixedCase");
    closeKey(createKey(HKEY_LOCAL_MACHINE, "MIXEDCASE\\Sub"));
    closeKey(createKey(HKEY_LOCAL_MACHINE, "mixedcase\\SUB"));
    ASSERT_EQ(setString(key, "ValueName", "first"), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "VALUENAME", "second"), ERROR_SUCCESS);
    HKEY root = createKey(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_EQ(subKeyNames(root), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(subKeyNames(key), std::vector<std::string>{"Sub"});
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"ValueName"});
    auto v = query(key, "valuename");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->bytes, bytes(std::string_view("second\0", 7)));
    closeKey(root);
    closeKey(key);
}

TEST_F(RegistryApi, EnumerationFollowsInsertionOrder) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Order");
    for (const char* name : {"zeta", "Alpha", "mid", "beta"})
        closeKey(createKey(key, name));
    for (const char* name : {"z", "A", "m"})
        ASSERT_EQ(setDword(key, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "a", 2), ERROR_SUCCESS); // replaced in place
    ASSERT_EQ(setDword(key, "b", 3), ERROR_SUCCESS);
    EXPECT_EQ(subKeyNames(key), (std::vector<std::string>{"zeta", "Alpha", "mid", "beta"}));
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"z", "A", "m", "b"}));
    ASSERT_EQ(RegDeleteValueA(key, "A"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_SUCCESS);
    EXPECT_EQ(subKeyNames(key), (std::vector<std::string>{"zeta", "mid", "beta"}));
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"z", "m", "b"}));
    closeKey(key);
}

// ---- values ------------------------------------------------------------

TEST_F(RegistryApi, ValuesKeepTypeAndExactBytes) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"string with terminator", REG_SZ, bytes(std::string_view("abc\0", 4))},
        {"string without terminator", REG_SZ, bytes("abc")},
        {"empty string data", REG_SZ, {}},
        {"embedded zero", REG_SZ, bytes(std::string_view("a\0b\0", 4))},
        {"dword", REG_DWORD, {0x1f, 0, 0, 0}},
        {"short dword", REG_DWORD, {1, 2}},
        {"binary", REG_BINARY, {0, 0xff, 0x80, 0x0a}},
        {"multi", REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5))},
        {"odd type", 0x12345, {9}},
    };
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Values");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setValue(key, c.what, c.type, c.data), ERROR_SUCCESS);
        auto v = query(key, c.what);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, (Data{c.type, c.data}));
    }
    closeKey(key);
}

TEST_F(RegistryApi, NullAndEmptyNameAreTheDefaultValue) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Default");
    ASSERT_EQ(setString(key, nullptr, "one"), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "", "two"), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(key), std::vector<std::string>{""});
    auto v = query(key, nullptr);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->bytes, bytes(std::string_view("two\0", 4)));
    EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_FILE_NOT_FOUND);
    closeKey(key);
}

TEST_F(RegistryApi, QueryWithTooSmallBufferAnswersMoreDataAndWritesNothing) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Query");
    const std::vector<BYTE> data = bytes(std::string_view("1024,768\0", 9));
    ASSERT_EQ(setValue(key, "Resolution", REG_SZ, data), ERROR_SUCCESS);
    for (DWORD given : {0u, 1u, 8u}) {
        SCOPED_TRACE(given);
        BYTE buf[32];
        std::memset(buf, 0xBD, sizeof buf);
        DWORD cb = given;
        DWORD type = 0xDEAD;
        EXPECT_EQ(RegQueryValueExA(key, "Resolution", nullptr, &type, buf, &cb), ERROR_MORE_DATA);
        EXPECT_EQ(cb, 9u);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        for (size_t i = 0; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0xBD) << "byte " << i << " was written";
    }
    // Exactly the size needed, and more: the data, the rest of the buffer untouched.
    for (DWORD given : {9u, 20u}) {
        SCOPED_TRACE(given);
        BYTE buf[32];
        std::memset(buf, 0xBD, sizeof buf);
        DWORD cb = given;
        ASSERT_EQ(RegQueryValueExA(key, "Resolution", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);
        EXPECT_EQ(cb, 9u);
        EXPECT_EQ(std::vector<BYTE>(buf, buf + 9), data);
        for (size_t i = 9; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0xBD) << "byte " << i << " was written";
    }
    // A null buffer asks for the size.
    DWORD cb = 0xDEAD;
    DWORD type = 0xDEAD;
    EXPECT_EQ(RegQueryValueExA(key, "Resolution", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 9u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    closeKey(key);
}

TEST_F(RegistryApi, QueryErrors) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Query");
    ASSERT_EQ(setDword(key, "v", 5), ERROR_SUCCESS);
    BYTE buf[8];
    std::memset(buf, 0xBD, sizeof buf);
    DWORD cb = sizeof buf;
    DWORD type = 0xDEAD;
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, buf, &cb), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(cb, 8u);
    EXPECT_EQ(type, 0xDEADu);
    EXPECT_EQ(buf[0], 0xBD);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", &reserved, nullptr, buf, &cb), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(buf[0], 0xBD);
    // Only existence asked.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    closeKey(key);
}

TEST_F(RegistryApi, SetValueErrorsStoreNothing) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Set");
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    BYTE one = 1;
    EXPECT_EQ(RegSetValueExA(key, tooLong.c_str(), 0, REG_BINARY, &one, 1),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "line\nbreak", 0, REG_BINARY, &one, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "nodata", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(valueNames(key).empty());
    EXPECT_EQ(RegSetValueExA(key, longest.c_str(), 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{longest, "empty"}));
    auto v = query(key, "empty");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->bytes.empty());
    closeKey(key);
}

TEST_F(RegistryApi, DeleteValue) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Delete");
    ASSERT_EQ(setDword(key, "a", 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "b", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"b"});
    closeKey(key);
}

TEST_F(RegistryApi, DeleteKeyRemovesTheWholeSubtree) {
    closeKey(createKey(HKEY_LOCAL_MACHINE, "Top\\Mid\\Low\\Lowest"));
    closeKey(createKey(HKEY_LOCAL_MACHINE, "Top\\Mid\\Side"));
    closeKey(createKey(HKEY_LOCAL_MACHINE, "Top\\Keep"));
    HKEY top = createKey(HKEY_LOCAL_MACHINE, "Top");
    ASSERT_EQ(setDword(top, "v", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(top, "MID"), ERROR_SUCCESS);
    EXPECT_EQ(subKeyNames(top), std::vector<std::string>{"Keep"});
    HKEY out = nullptr;
    for (const char* gone : {"Top\\Mid", "Top\\Mid\\Side", "Top\\Mid\\Low\\Lowest"}) {
        SCOPED_TRACE(gone);
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, gone, 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_TRUE(query(top, "v").has_value());
    EXPECT_EQ(RegDeleteKeyA(top, "Mid"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(top, "No\\Such"), ERROR_FILE_NOT_FOUND);
    // No key is deleted through itself, and a root never.
    for (const char* self : {static_cast<const char*>(nullptr), "", "\\"}) {
        EXPECT_EQ(RegDeleteKeyA(top, self), ERROR_BADKEY);
        EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, self), ERROR_BADKEY);
    }
    EXPECT_TRUE(query(top, "v").has_value());
    closeKey(top);
}

// ---- enumeration -------------------------------------------------------

TEST_F(RegistryApi, EnumValueReportsNamesDataAndSizes) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Enum");
    ASSERT_EQ(setString(key, "Resolution", "800,600"), ERROR_SUCCESS); // 8 bytes
    ASSERT_EQ(setDword(key, "Bits", 16), ERROR_SUCCESS);

    char name[32];
    BYTE data[32];
    DWORD cch = sizeof name, cb = sizeof data, type = 0xDEAD;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Resolution");
    EXPECT_EQ(cch, 10u);
    EXPECT_EQ(cb, 8u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::memcmp(data, "800,600", 8), 0);

    struct Case {
        const char* what;
        DWORD cchName, cbData;
        LONG expected;
        DWORD wantCch, wantCb;
    } cases[] = {
        {"name needs its terminator", 10, 32, ERROR_MORE_DATA, 11, 8},
        {"name fits exactly", 11, 32, ERROR_SUCCESS, 10, 8},
        {"data one short", 32, 7, ERROR_MORE_DATA, 11, 8},
        {"data exact", 32, 8, ERROR_SUCCESS, 10, 8},
        {"no room at all", 0, 0, ERROR_MORE_DATA, 11, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(name, 0xBD, sizeof name);
        std::memset(data, 0xBD, sizeof data);
        cch = c.cchName;
        cb = c.cbData;
        EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, nullptr, data, &cb), c.expected);
        EXPECT_EQ(cch, c.wantCch);
        EXPECT_EQ(cb, c.wantCb);
        if (c.expected != ERROR_SUCCESS) {
            for (size_t i = 0; i < sizeof name; ++i)
                ASSERT_EQ(static_cast<BYTE>(name[i]), 0xBD) << "name byte " << i;
            for (size_t i = 0; i < sizeof data; ++i)
                ASSERT_EQ(data[i], 0xBD) << "data byte " << i;
        } else {
            EXPECT_STREQ(name, "Resolution");
            EXPECT_EQ(static_cast<BYTE>(name[11]), 0xBD);
            EXPECT_EQ(data[8], 0xBD);
        }
    }
    // No data buffer: only its size.
    cch = sizeof name;
    cb = 0;
    ASSERT_EQ(RegEnumValueA(key, 1, name, &cch, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Bits");
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Past the end; bad arguments.
    cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueA(key, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueA(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, nullptr, data, nullptr),
              ERROR_INVALID_PARAMETER);
    closeKey(key);
}

TEST_F(RegistryApi, EnumKeyReportsNamesAndSizes) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "EnumKeys");
    char cls[] = "Class";
    closeKey(createKey(key, "Settings", cls));
    char name[16];
    char childClass[16];
    struct Case {
        const char* what;
        DWORD cchName, cchClass;
        LONG expected;
        DWORD wantName, wantClass;
    } cases[] = {
        {"name short", 8, 16, ERROR_MORE_DATA, 9, 6},
        {"name exact", 9, 16, ERROR_SUCCESS, 8, 5},
        {"class short", 16, 5, ERROR_MORE_DATA, 9, 6},
        {"class exact", 16, 6, ERROR_SUCCESS, 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(name, 0xBD, sizeof name);
        std::memset(childClass, 0xBD, sizeof childClass);
        DWORD cch = c.cchName, cchClass = c.cchClass;
        EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, childClass, &cchClass, nullptr),
                  c.expected);
        EXPECT_EQ(cch, c.wantName);
        EXPECT_EQ(cchClass, c.wantClass);
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_STREQ(name, "Settings");
            EXPECT_STREQ(childClass, "Class");
        } else {
            for (size_t i = 0; i < sizeof name; ++i)
                ASSERT_EQ(static_cast<BYTE>(name[i]), 0xBD) << "name byte " << i;
            for (size_t i = 0; i < sizeof childClass; ++i)
                ASSERT_EQ(static_cast<BYTE>(childClass[i]), 0xBD) << "class byte " << i;
        }
    }
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, childClass, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    closeKey(key);
}

TEST_F(RegistryApi, QueryInfoKeyFillsCountsAndLongestLengths) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Info");
    char longClass[] = "A longer class";
    closeKey(createKey(key, "ab"));
    closeKey(createKey(key, "abcdef", longClass));
    ASSERT_EQ(setString(key, "n", "0123456789"), ERROR_SUCCESS); // 11 bytes
    ASSERT_EQ(setDword(key, "longer name", 1), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "", REG_BINARY, {}), ERROR_SUCCESS);

    DWORD subKeys = 0xDEAD, maxSub = 0xDEAD, maxClass = 0xDEAD, values = 0xDEAD,
          maxValueName = 0xDEAD, maxValue = 0xDEAD, security = 0xDEAD;
    FILETIME ft{0xDEAD, 0xDEAD};
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass,
                               &values, &maxValueName, &maxValue, &security, &ft),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(maxClass, 14u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxValueName, 11u);
    EXPECT_EQ(maxValue, 11u);
    EXPECT_EQ(security, 0u);
    EXPECT_EQ(ft.dwLowDateTime, 0u);

    // Every output may be null.
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);

    // A class buffer too small for the key's own class.
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "abcdef", 0, KEY_READ, &child), ERROR_SUCCESS);
    char buf[32];
    std::memset(buf, 0xBD, sizeof buf);
    DWORD cch = 14;
    values = 0xDEAD;
    EXPECT_EQ(RegQueryInfoKeyA(child, buf, &cch, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(cch, 15u);
    EXPECT_EQ(static_cast<BYTE>(buf[0]), 0xBD);
    EXPECT_EQ(values, 0u);
    cch = 15;
    EXPECT_EQ(RegQueryInfoKeyA(child, buf, &cch, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "A longer class");
    EXPECT_EQ(cch, 14u);
    EXPECT_EQ(static_cast<BYTE>(buf[15]), 0xBD);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryInfoKeyA(child, nullptr, nullptr, &reserved, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryInfoKeyA(child, buf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    closeKey(child);
    closeKey(key);
}

// ---- faults ------------------------------------------------------------

TEST_F(RegistryApi, FailOpenKeyRefusesOpenAndCreateOfThatKeyOnly) {
    reg::testing::failOpenKey(HKEY_CURRENT_CONFIG, "Display\\Settings");
    struct Case {
        HKEY root;
        const char* path;
    } faulted[] = {
        {HKEY_CURRENT_CONFIG, "Display\\Settings"},
        {HKEY_CURRENT_CONFIG, "\\display\\settings"},
        {HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings"},
    };
    for (const auto& c : faulted) {
        SCOPED_TRACE(c.path);
        HKEY key = kSentinelKey;
        EXPECT_EQ(
            RegCreateKeyExA(c.root, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(key, kSentinelKey);
    }
    // Its parent and its siblings work, and the faulted key was never made.
    HKEY display = createKey(HKEY_CURRENT_CONFIG, "Display");
    EXPECT_TRUE(subKeyNames(display).empty());
    closeKey(createKey(display, "Other"));
    // Through a handle of the parent it is refused too.
    HKEY key = kSentinelKey;
    EXPECT_EQ(RegOpenKeyExA(display, "Settings", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    closeKey(display);
    reg::testing::clearFaults();
    closeKey(createKey(HKEY_CURRENT_CONFIG, "Display\\Settings"));
    EXPECT_EQ(reg::testing::openHandles(), 0);
}

TEST_F(RegistryApi, FailDeleteValueRefusesThatValueOnly) {
    HKEY key = createKey(HKEY_CURRENT_USER, "SOFTWARE\\Zolvane\\Test");
    ASSERT_EQ(setString(key, "Stuck", "1"), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, "Free", "2"), ERROR_SUCCESS);
    reg::testing::failDeleteValue(HKEY_CURRENT_USER, "Software\\Zolvane\\Test", "stuck");
    EXPECT_EQ(RegDeleteValueA(key, "Stuck"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "Free"), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"Stuck"});
    reg::testing::clearFaults();
    EXPECT_EQ(RegDeleteValueA(key, "Stuck"), ERROR_SUCCESS);
    closeKey(key);
}

TEST_F(RegistryApi, FailWritesRefusesEverySetAndKeepsTheOldValue) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Writes");
    ASSERT_EQ(setString(key, "v", "old"), ERROR_SUCCESS);
    reg::testing::failWrites(true);
    EXPECT_EQ(setString(key, "v", "new"), ERROR_CANTWRITE);
    EXPECT_EQ(setString(key, "w", "new"), ERROR_CANTWRITE);
    EXPECT_EQ(setDword(HKEY_CURRENT_CONFIG, "x", 1), ERROR_CANTWRITE);
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"v"});
    EXPECT_EQ(query(key, "v")->bytes, bytes(std::string_view("old\0", 4)));
    reg::testing::failWrites(false);
    EXPECT_EQ(setString(key, "v", "new"), ERROR_SUCCESS);
    reg::testing::failWrites(true);
    reg::testing::clearFaults();
    EXPECT_EQ(setString(key, "w", "new"), ERROR_SUCCESS);
    closeKey(key);
}

TEST_F(RegistryApi, ResetDropsKeysHandlesAndFaults) {
    HKEY key = createKey(HKEY_LOCAL_MACHINE, "Gone");
    reg::testing::failWrites(true);
    reg::testing::failOpenKey(HKEY_LOCAL_MACHINE, "Blocked");
    reg::reset();
    EXPECT_EQ(reg::testing::openHandles(), 0);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Gone", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    closeKey(createKey(HKEY_LOCAL_MACHINE, "Blocked"));
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "v", 1), ERROR_SUCCESS);
}

// ---- threads -----------------------------------------------------------

TEST_F(RegistryApi, ConcurrentThreadsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kKeys; ++i) {
                std::string path = "Shared\\T" + std::to_string(t) + "\\K" + std::to_string(i);
                HKEY key = nullptr;
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr) != ERROR_SUCCESS)
                    return;
                setDword(key, "i", static_cast<DWORD>(i));
                setDword(HKEY_LOCAL_MACHINE, ("T" + std::to_string(t)).c_str(),
                         static_cast<DWORD>(i));
                RegCloseKey(key);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(reg::testing::openHandles(), 0);
    HKEY shared = createKey(HKEY_LOCAL_MACHINE, "Shared");
    EXPECT_EQ(subKeyNames(shared).size(), static_cast<size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        std::string path = "T" + std::to_string(t);
        HKEY sub = nullptr;
        ASSERT_EQ(RegOpenKeyExA(shared, path.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
        EXPECT_EQ(subKeyNames(sub).size(), static_cast<size_t>(kKeys)) << path;
        closeKey(sub);
        auto last = query(HKEY_LOCAL_MACHINE, path.c_str());
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->bytes, (std::vector<BYTE>{kKeys - 1, 0, 0, 0}));
    }
    closeKey(shared);
}

} // namespace
