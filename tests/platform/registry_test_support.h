// Helpers shared by the registry suites: temporary machine folders, files,
// and short forms of the Reg*A calls that report the caller's line.
#pragma once
#include <windows.h>
#include <zlv/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zlv::test {

// A fresh folder below the test temporary directory, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "zlvreg-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a
        // zero.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        // ASSERT_ macros return from the function, which a constructor does not allow, so the
        // failure is recorded and construction goes on.
        if (::mkdtemp(buf.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        m_path = buf.data();
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code form does not throw for file system errors; an exception leaving a
        // destructor would end the test program.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// Nothing means the file could not be opened; an empty file gives an empty string.
inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Adds no terminating zero: bytes("ab") is 61 62, where setString stores 61 62 00.
inline std::vector<BYTE> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

struct Data {
    DWORD type = 0xDEAD;
    std::vector<BYTE> bytes;
    bool operator==(const Data&) const = default;
};

// Lets gtest print a mismatch as, say, "type 3, 2 bytes: 1 ff". Bytes go through int because a
// BYTE would print as a character, and std::dec is restored because std::hex stays set on the
// stream.
inline std::ostream& operator<<(std::ostream& os, const Data& d) {
    os << "type " << d.type << ", " << d.bytes.size() << " bytes:";
    for (BYTE b : d.bytes)
        os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os;
}

// Creates (or opens) a key; a failure is reported at the caller's line.
inline HKEY createKey(HKEY root, const char* path, LPSTR cls = nullptr) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG r = RegCreateKeyExA(root, path, 0, cls, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &key, &disposition);
    EXPECT_EQ(r, ERROR_SUCCESS) << "RegCreateKeyExA(" << (path ? path : "(null)") << ")";
    return key;
}

inline LONG setValue(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    // An empty vector's data() may or may not be null, so null is passed outright, with size 0.
    return RegSetValueExA(key, name, 0, type, data.empty() ? nullptr : data.data(),
                          static_cast<DWORD>(data.size()));
}

inline LONG setString(HKEY key, const char* name, std::string_view text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    return setValue(key, name, REG_SZ, data);
}

inline LONG setDword(HKEY key, const char* name, DWORD v) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    return setValue(key, name, REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
}

// The value's type and bytes, or nothing when the query fails.
inline std::optional<Data> query(HKEY key, const char* name) {
    DWORD size = 0;
    // The first call asks for the size alone; the second fills a buffer of that size.
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    Data d;
    d.bytes.resize(size);
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, d.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    d.type = type;
    d.bytes.resize(size);
    return d;
}

// Names of a key's sub-keys or values in enumeration order.
inline std::vector<std::string> subKeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[300];
        // Reset on every pass: the call reads it as the room in name and writes back the length
        // without the zero, so a short name would leave too little room for the next.
        DWORD cch = sizeof name;
        LONG r = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) {
            EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(name, cch);
    }
    return names;
}

inline std::vector<std::string> valueNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD cch = sizeof name;
        LONG r = RegEnumValueA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) {
            // Any other end, such as a name too long for the buffer, fails the test instead of
            // passing for a complete list.
            EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(name, cch);
    }
    return names;
}

// Closes a key, checking the result.
inline void closeKey(HKEY key) {
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

} // namespace zlv::test
