// CZLVRegistry: the one gateway to the registry. An object holds at most one
// open key (m_hKey) and the rest of a token-list walk (m_strValue).
//
// Every open asks for KEY_ALL_ACCESS; a create gives a new key the class text
// "Zolvane Class"; every value is written as REG_SZ with the text's length
// without its terminator. Names and data travel through fixed buffers of 1024
// bytes. Data read back becomes text by one rule: the bytes up to the first
// zero, never more than the count the platform returned.
//
// Pointer arguments are the caller's duty; a null output pointer is still
// caught and answers 0 with nothing changed, instead of faulting.
#include <afxwin.h>
#include <windows.h>

#include "registry.h"

#include <cstring>

namespace {

const DWORD kNameBuffer = 1024; // characters, terminating zero included
const DWORD kDataBuffer = 1024; // bytes
const DWORD kClassBuffer = 64;  // characters

char s_className[] = "Zolvane Class";
const char kVendorRoot[] = "SOFTWARE\\Zolvane\\";

// The text rule: bytes up to the first zero, never more than `count`.
CString textOf(const BYTE* data, DWORD count) {
    if (count > kDataBuffer)
        count = kDataBuffer;
    const void* zero = std::memchr(data, 0, count);
    DWORD length =
        zero != nullptr ? static_cast<DWORD>(static_cast<const BYTE*>(zero) - data) : count;
    return CString(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

// Positions are DWORDs on the platform; a wider index names no entry (it must
// not wrap around to a small one).
bool fitsPosition(unsigned long index) {
    return index <= 0xFFFFFFFFul;
}

} // namespace

CZLVRegistry::CZLVRegistry() : m_hKey(nullptr) {}

CZLVRegistry::CZLVRegistry(const CZLVRegistry& other)
    : m_hKey(other.m_hKey), m_strValue(other.m_strValue) {}

// The copy shares the handle; this object's own open key, if any, stays open.
CZLVRegistry& CZLVRegistry::operator=(const CZLVRegistry& other) {
    m_hKey = other.m_hKey;
    m_strValue = other.m_strValue;
    return *this;
}

// An open key is left open: a copy sharing the handle may still close it.
CZLVRegistry::~CZLVRegistry() {}

// ---------------------------------------------------------------------------
// Keys

// The path goes to the platform as it is (an empty or null one too). On
// success a key held before is dropped without being closed.
int CZLVRegistry::OpenRegistryKey(char* keyPath, HKEY root, int create) {
    HKEY key = nullptr;
    LONG status;
    if (create != 0) {
        DWORD disposition = 0;
        status = RegCreateKeyExA(root, keyPath, 0, s_className, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, &disposition);
    } else {
        status = RegOpenKeyExA(root, keyPath, 0, KEY_ALL_ACCESS, &key);
    }
    if (status != ERROR_SUCCESS)
        return 0;
    m_hKey = key;
    return 1;
}

int CZLVRegistry::OpenRegistryKey(const CString& keyPath, HKEY root, int create) {
    if (keyPath.IsEmpty())
        return 0;
    return OpenRegistryKey(const_cast<char*>(static_cast<LPCSTR>(keyPath)), root, create);
}

int CZLVRegistry::CloseRegistryKey() {
    if (m_hKey != nullptr)
        RegCloseKey(m_hKey);
    m_hKey = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------
// Values

// A null `name` reads the key's unnamed value, as the platform does.
int CZLVRegistry::GetRegistryValue(const CString* name, CString* value, CString defaultValue) {
    if (m_hKey == nullptr || value == nullptr)
        return 0;
    BYTE data[kDataBuffer];
    DWORD count = kDataBuffer;
    DWORD type = 0;
    LONG status = RegQueryValueExA(m_hKey, name != nullptr ? static_cast<LPCSTR>(*name) : nullptr,
                                   nullptr, &type, data, &count);
    if (status != ERROR_SUCCESS) {
        *value = defaultValue;
        return 0;
    }
    *value = textOf(data, count);
    return 1;
}

int CZLVRegistry::SetRegistryValue(const CString& name, const CString& value) {
    if (m_hKey == nullptr)
        return 0;
    LONG status = RegSetValueExA(m_hKey, name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(value)),
                                 static_cast<DWORD>(value.GetLength()));
    return status == ERROR_SUCCESS ? 1 : 0;
}

// A null `value` writes nothing and answers 0.
int CZLVRegistry::SetRegistryNameValue(char* name, char* value) {
    if (m_hKey == nullptr || value == nullptr)
        return 0;
    LONG status = RegSetValueExA(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>(std::strlen(value)));
    return status == ERROR_SUCCESS ? 1 : 0;
}

// With no key open the platform refuses the null handle.
int CZLVRegistry::DeleteRegistryValue(char* name) {
    return RegDeleteValueA(m_hKey, name) == ERROR_SUCCESS ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Enumeration and bulk deletion

// The counts are DWORDs on the platform and `unsigned long` is wider here:
// they are read into DWORDs and copied out. A failed count leaves both outputs
// as they were.
int CZLVRegistry::GetNumberEntries(unsigned long* values, unsigned long* subKeys) {
    if (m_hKey == nullptr || values == nullptr)
        return 0;
    char className[kClassBuffer];
    DWORD classCount = kClassBuffer;
    DWORD subKeyCount = 0, maxSubKey = 0, maxClass = 0, valueCount = 0, maxValueName = 0,
          maxValue = 0, securitySize = 0;
    FILETIME lastWrite;
    LONG status = RegQueryInfoKeyA(m_hKey, className, &classCount, nullptr, &subKeyCount,
                                   &maxSubKey, &maxClass, &valueCount, &maxValueName, &maxValue,
                                   &securitySize, &lastWrite);
    if (status != ERROR_SUCCESS)
        return 0;
    *values = valueCount;
    if (subKeys != nullptr)
        *subKeys = subKeyCount;
    return 1;
}

// The caller's buffers (each at least 1024 bytes) receive the name and the
// data. The data is terminated for the caller when the value was stored
// without a zero: after the data when there is room, else in its last byte
// (a 1024-byte value with no zero in it then loses its last character), so
// the buffer can always be read as a C string.
int CZLVRegistry::GetRegistryNameValue(unsigned long index, char* name, char* data) {
    if (m_hKey == nullptr || name == nullptr || data == nullptr || !fitsPosition(index))
        return 0;
    DWORD nameCount = kNameBuffer;
    DWORD dataCount = kDataBuffer;
    DWORD type = 0;
    LONG status = RegEnumValueA(m_hKey, static_cast<DWORD>(index), name, &nameCount, nullptr, &type,
                                reinterpret_cast<LPBYTE>(data), &dataCount);
    if (status != ERROR_SUCCESS)
        return 0;
    if (dataCount < kDataBuffer)
        data[dataCount] = '\0';
    else if (std::memchr(data, 0, kDataBuffer) == nullptr)
        data[kDataBuffer - 1] = '\0';
    return 1;
}

// After a failed enumeration (no such position, or an entry that does not
// fit the buffers) both texts are left exactly as they were.
int CZLVRegistry::GetRegistryNameValue(unsigned long index, CString* name, CString* data) {
    if (m_hKey == nullptr || name == nullptr || data == nullptr || !fitsPosition(index))
        return 0;
    char nameBuffer[kNameBuffer];
    BYTE dataBuffer[kDataBuffer];
    DWORD nameCount = kNameBuffer;
    DWORD dataCount = kDataBuffer;
    DWORD type = 0;
    LONG status = RegEnumValueA(m_hKey, static_cast<DWORD>(index), nameBuffer, &nameCount, nullptr,
                                &type, dataBuffer, &dataCount);
    if (status != ERROR_SUCCESS)
        return 0;
    *name = textOf(reinterpret_cast<const BYTE*>(nameBuffer),
                   nameCount < kNameBuffer ? nameCount : kNameBuffer);
    *data = textOf(dataBuffer, dataCount);
    return 1;
}

// As for values: a failed enumeration leaves `*name` as it was.
int CZLVRegistry::GetRegistryKeyName(unsigned long index, CString* name) {
    if (m_hKey == nullptr || name == nullptr || !fitsPosition(index))
        return 0;
    char nameBuffer[kNameBuffer];
    DWORD nameCount = kNameBuffer;
    FILETIME lastWrite;
    LONG status = RegEnumKeyExA(m_hKey, static_cast<DWORD>(index), nameBuffer, &nameCount, nullptr,
                                nullptr, nullptr, &lastWrite);
    if (status != ERROR_SUCCESS)
        return 0;
    *name = textOf(reinterpret_cast<const BYTE*>(nameBuffer),
                   nameCount < kNameBuffer ? nameCount : kNameBuffer);
    return 1;
}

// With no key open the platform refuses the null handle.
int CZLVRegistry::DeleteRegistryKey(CString name) {
    return RegDeleteKeyA(m_hKey, name) == ERROR_SUCCESS ? 1 : 0;
}

// Deletes the value at position 0 as often as the key had values; a value
// that cannot be enumerated or deleted stays in front, so every later pass
// fails on it too. The result is that of the last pass (1 with no values).
int CZLVRegistry::DeleteEntries() {
    unsigned long count = 0;
    if (!GetNumberEntries(&count, nullptr))
        return 0;
    int result = 1;
    for (unsigned long pass = 0; pass < count; ++pass) {
        char name[kNameBuffer];
        char data[kDataBuffer];
        result = 0;
        if (GetRegistryNameValue(0, name, data) && RegDeleteValueA(m_hKey, name) == ERROR_SUCCESS)
            result = 1;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Token lists

// A non-empty `*list` starts a new walk; a null or empty one goes on with the
// remainder. A null `token` answers 0 and changes nothing.
int CZLVRegistry::GetTheValueToken(CString* list, CString* token) {
    if (token == nullptr)
        return 0;
    if (list != nullptr && !list->IsEmpty())
        m_strValue = *list;
    if (m_strValue.IsEmpty()) {
        token->Empty();
        return 0;
    }
    int p = m_strValue.Find(';');
    if (p >= 0) {
        *token = m_strValue.Left(p);
        m_strValue = m_strValue.Mid(p + 1);
    } else {
        *token = m_strValue;
        m_strValue.Empty();
    }
    return token->GetLength();
}

// Appends the token and ';' as they stand (no check for duplicates, empty
// tokens or ';' inside). A null argument answers 0 and changes nothing.
int CZLVRegistry::AddTheValueToken(CString* list, CString* token) {
    if (list == nullptr || token == nullptr)
        return 0;
    *list += *token;
    *list += ';';
    return list->GetLength();
}

// ---------------------------------------------------------------------------
// Vendor strings: HKEY_CURRENT_USER\SOFTWARE\Zolvane\<subKey>, opened (and
// created when missing) through this object's own m_hKey and closed again.

int CZLVRegistry::SetZolvaneString(CString& subKey, CString& valueName, CString& value) {
    CString path = CString(kVendorRoot) + subKey;
    if (!OpenRegistryKey(path, HKEY_CURRENT_USER, 1))
        return 0;
    int result = SetRegistryValue(valueName, value);
    CloseRegistryKey();
    return result;
}

int CZLVRegistry::GetZolvaneString(CString& subKey, CString* valueName, CString* value) {
    CString path = CString(kVendorRoot) + subKey;
    if (!OpenRegistryKey(path, HKEY_CURRENT_USER, 1))
        return 0;
    int result = GetRegistryValue(valueName, value, CString(""));
    CloseRegistryKey();
    return result;
}
