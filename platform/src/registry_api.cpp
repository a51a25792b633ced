// The Reg*A functions of the Win32 subset over the registry store.
//
// Where Windows 95 and Windows NT differ these follow Windows 95:
// - samDesired and ulOptions are accepted and ignored (Windows 95 has no
//   registry security); RegQueryInfoKeyA reports a security descriptor size
//   of 0 and every FILETIME comes back zero (no last-write times are kept).
// - RegSetValueExA stores exactly cbData bytes for every type, REG_SZ
//   included: a caller that leaves out the terminating zero stores none, and
//   RegQueryValueExA answers exactly those bytes.
// - RegDeleteKeyA removes the key with its whole subtree.
// Decisions of this registry:
// - A failing call writes nothing to its outputs (handles, names, data),
//   except the sizes that ERROR_MORE_DATA reports and the type.
// - ERROR_MORE_DATA for a name reports the buffer size needed, terminating
//   zero included; on success the count is the length without it.
// - RegDeleteKeyA with a null or empty sub-key (or "\") answers ERROR_BADKEY:
//   a key is deleted through its parent, and a root never.
// - Opening a key with a null phkResult, reading data with a null lpcbData,
//   a non-null lpReserved, or writing from a null lpData with a non-zero
//   cbData answer ERROR_INVALID_PARAMETER; so does a value name over 255
//   characters, a name or class text with CR or LF, and data over 1 MiB.
// - An allocation failure answers ERROR_NOT_ENOUGH_MEMORY; nothing throws
//   out of these functions.
#include "registry_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using zlv::platform::registry::Change;
using zlv::platform::registry::Key;
using zlv::platform::registry::Path;
using zlv::platform::registry::Value;
using zlv::platform::registry::detail::KeyRef;
using zlv::platform::registry::detail::Store;
namespace reg = zlv::platform::registry;

template <class F> LONG guarded(F&& body) {
    try {
        Store& s = reg::detail::store();
        std::lock_guard lock(s.mutex());
        return body(s);
    } catch (...) {
        // Only allocation can fail inside the store.
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Path joined(const Path& a, const Path& b) {
    Path out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string_view valueName(LPCSTR name) {
    return name ? std::string_view(name) : "";
}

// Whether a buffer of `count` characters holds `name` with its terminating zero.
bool fitsName(std::string_view name, DWORD count) {
    return name.size() + 1 <= count;
}

// What RegOpenKeyExA and RegCreateKeyExA check first: the out handle, the
// base key and the sub-key path.
LONG resolveSubKey(Store& s, HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult, KeyRef& base, Path& rel) {
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (LONG r = s.resolve(hKey, base); r != ERROR_SUCCESS)
        return r;
    return reg::detail::parseSubKey(lpSubKey, rel);
}

void zeroFileTime(PFILETIME ft) {
    if (ft) {
        ft->dwLowDateTime = 0;
        ft->dwHighDateTime = 0;
    }
}

} // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                          PHKEY phkResult) {
    return guarded([&](Store& s) -> LONG {
        KeyRef base;
        Path rel;
        if (LONG r = resolveSubKey(s, hKey, lpSubKey, phkResult, base, rel); r != ERROR_SUCCESS)
            return r;
        if (s.openKeyFaulted(base.hive, joined(base.key->path(), rel)))
            return ERROR_ACCESS_DENIED;
        auto key = reg::findPath(base.key, rel);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        *phkResult = s.addHandle(KeyRef{base.hive, std::move(key)});
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR lpClass,
                            DWORD /*dwOptions*/, REGSAM /*samDesired*/,
                            LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    return guarded([&](Store& s) -> LONG {
        KeyRef base;
        Path rel;
        if (LONG r = resolveSubKey(s, hKey, lpSubKey, phkResult, base, rel); r != ERROR_SUCCESS)
            return r;
        std::string className = lpClass ? lpClass : "";
        if (!reg::isValidClassName(className))
            return ERROR_INVALID_PARAMETER;
        Path full = joined(base.key->path(), rel);
        if (full.size() > reg::kMaxKeyDepth)
            return ERROR_BADKEY;
        if (s.openKeyFaulted(base.hive, full))
            return ERROR_ACCESS_DENIED;
        bool created = false;
        auto key = reg::createPath(base.key, rel, className, &created);
        if (created)
            s.record(base.hive,
                     Change{Change::Kind::CreateKey, key->path(), className, REG_NONE, {}});
        *phkResult = s.addHandle(KeyRef{base.hive, std::move(key)});
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    return guarded([&](Store& s) -> LONG { return s.closeHandle(hKey); });
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    return guarded([&](Store& s) -> LONG {
        if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        const Value* v = ref.key->findValue(valueName(lpValueName));
        if (v == nullptr)
            return ERROR_FILE_NOT_FOUND;
        const DWORD size = static_cast<DWORD>(v->data.size());
        if (lpType)
            *lpType = v->type;
        if (lpData == nullptr) {
            if (lpcbData)
                *lpcbData = size;
            return ERROR_SUCCESS;
        }
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(lpData, v->data.data(), size);
        *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                           const BYTE* lpData, DWORD cbData) {
    return guarded([&](Store& s) -> LONG {
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        if (s.writesFail())
            return ERROR_CANTWRITE;
        std::string_view name = valueName(lpValueName);
        if (!reg::isValidValueName(name) || (lpData == nullptr && cbData != 0) ||
            cbData > reg::kMaxValueDataSize)
            return ERROR_INVALID_PARAMETER;
        std::vector<BYTE> data(lpData, lpData + cbData);
        ref.key->setValue(name, dwType, data);
        s.record(ref.hive, Change{Change::Kind::SetValue, ref.key->path(),
                                  ref.key->findValue(name)->name, dwType, std::move(data)});
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return guarded([&](Store& s) -> LONG {
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        std::string_view name = valueName(lpValueName);
        Path path = ref.key->path();
        if (s.deleteValueFaulted(ref.hive, path, name))
            return ERROR_ACCESS_DENIED;
        const Value* v = ref.key->findValue(name);
        if (v == nullptr)
            return ERROR_FILE_NOT_FOUND;
        std::string stored = v->name;
        ref.key->removeValue(name);
        s.record(
            ref.hive,
            Change{Change::Kind::DeleteValue, std::move(path), std::move(stored), REG_NONE, {}});
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return guarded([&](Store& s) -> LONG {
        KeyRef base;
        if (LONG r = s.resolve(hKey, base); r != ERROR_SUCCESS)
            return r;
        Path rel;
        if (LONG r = reg::detail::parseSubKey(lpSubKey, rel); r != ERROR_SUCCESS)
            return r;
        if (rel.empty())
            return ERROR_BADKEY;
        auto key = reg::findPath(base.key, rel);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        Path path = key->path();
        key->parent->removeChild(key->name());
        s.record(base.hive, Change{Change::Kind::DeleteKey, std::move(path), "", REG_NONE, {}});
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return guarded([&](Store& s) -> LONG {
        if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
            (lpData != nullptr && lpcbData == nullptr))
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        if (dwIndex >= ref.key->values().size())
            return ERROR_NO_MORE_ITEMS;
        const Value& v = ref.key->values()[dwIndex];
        const DWORD size = static_cast<DWORD>(v.data.size());
        if (lpType)
            *lpType = v.type;
        const bool nameFits = fitsName(v.name, *lpcchValueName);
        const bool dataFits = lpData == nullptr || *lpcbData >= size;
        if (!nameFits || !dataFits) {
            *lpcchValueName = static_cast<DWORD>(v.name.size() + 1);
            if (lpcbData)
                *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpValueName, v.name.c_str(), v.name.size() + 1);
        *lpcchValueName = static_cast<DWORD>(v.name.size());
        if (lpData != nullptr && size)
            std::memcpy(lpData, v.data.data(), size);
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                          LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                          PFILETIME lpftLastWriteTime) {
    return guarded([&](Store& s) -> LONG {
        if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
            (lpClass != nullptr && lpcchClass == nullptr))
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        if (dwIndex >= ref.key->children().size())
            return ERROR_NO_MORE_ITEMS;
        const Key& child = *ref.key->children()[dwIndex];
        const std::string_view name = child.name(); // followed by its zero
        const auto& className = child.className();
        const bool nameFits = fitsName(name, *lpcchName);
        const bool classFits = lpClass == nullptr || fitsName(className, *lpcchClass);
        if (!nameFits || !classFits) {
            *lpcchName = static_cast<DWORD>(name.size() + 1);
            if (lpcchClass)
                *lpcchClass = static_cast<DWORD>(className.size() + 1);
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpName, name.data(), name.size() + 1);
        *lpcchName = static_cast<DWORD>(name.size());
        if (lpClass)
            std::memcpy(lpClass, className.c_str(), className.size() + 1);
        if (lpcchClass)
            *lpcchClass = static_cast<DWORD>(className.size());
        zeroFileTime(lpftLastWriteTime);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                             LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
    return guarded([&](Store& s) -> LONG {
        if (lpReserved != nullptr || (lpClass != nullptr && lpcchClass == nullptr))
            return ERROR_INVALID_PARAMETER;
        KeyRef ref;
        if (LONG r = s.resolve(hKey, ref); r != ERROR_SUCCESS)
            return r;
        const Key& key = *ref.key;
        const reg::KeyInfo info = key.info(); // kept as entries come and go, no pass over them
        const size_t maxSubKey = info.longestChildName, maxClass = info.longestChildClass;
        const size_t maxValueName = info.longestValueName, maxValue = info.longestValueData;
        // The counts are filled even when the class text does not fit.
        if (lpcSubKeys)
            *lpcSubKeys = static_cast<DWORD>(key.children().size());
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = static_cast<DWORD>(maxSubKey);
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = static_cast<DWORD>(maxClass);
        if (lpcValues)
            *lpcValues = static_cast<DWORD>(key.values().size());
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = static_cast<DWORD>(maxValueName);
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = static_cast<DWORD>(maxValue);
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        zeroFileTime(lpftLastWriteTime);
        if (lpClass != nullptr) {
            if (!fitsName(key.className(), *lpcchClass)) {
                *lpcchClass = static_cast<DWORD>(key.className().size() + 1);
                return ERROR_MORE_DATA;
            }
            std::memcpy(lpClass, key.className().c_str(), key.className().size() + 1);
        }
        if (lpcchClass)
            *lpcchClass = static_cast<DWORD>(key.className().size());
        return ERROR_SUCCESS;
    });
}

} // extern "C"
