// The registry's key tree: keys with sub-keys and values in insertion order,
// names compared case-insensitively (ASCII) and kept with the case first
// given, and the journal of changes that a flush replays onto the files.
// Private to the platform; the Reg*A functions and the store use it, and the
// REGEDIT4 reader and writer fill and read it.
#pragma once
#include "ascii_internal.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zlv::platform::registry {

// Limits. Key name components and value names: 255 characters, as on
// Windows 95; a longer name is refused (ERROR_BADKEY for a key,
// ERROR_INVALID_PARAMETER for a value), never truncated. Value data: at most
// 1 MiB, a limit of this store (Windows 95 itself allowed far less per value).
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 255;
inline constexpr size_t kMaxValueDataSize = size_t{1} << 20;
// Deepest key below a hive's root, in components (Windows' own limit is 512
// levels). Keeps every walk of the tree, and its destruction, shallow.
inline constexpr size_t kMaxKeyDepth = 512;

// Names compare with equalsNoCase (ascii_internal.h): ASCII case only.

// A key name component: 1..255 characters, no backslash, no NUL, CR or LF
// (the last three could not be written to a REGEDIT4 file and read back).
bool isValidKeyName(std::string_view name);
// A value name: 0..255 characters ("" is the default value), no NUL, CR or LF.
bool isValidValueName(std::string_view name);
// A class text: no NUL, CR or LF.
bool isValidClassName(std::string_view name);

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Key components below a hive's root, as stored or as given.
using Path = std::vector<std::string>;

struct Key {
    std::string name; // "" for a hive's root
    std::string className;
    Key* parent = nullptr; // valid while !deleted
    bool deleted = false;  // removed from its tree; handles to it answer ERROR_KEY_DELETED
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;

    std::shared_ptr<Key> findChild(std::string_view childName) const;
    // Appends a new sub-key; the caller has made sure no such name exists.
    std::shared_ptr<Key> addChild(std::string childName, std::string childClass);
    // Removes the sub-key and marks its whole subtree deleted. False when missing.
    bool removeChild(std::string_view childName);

    Value* findValue(std::string_view valueName);
    const Value* findValue(std::string_view valueName) const;
    // Creates the value at the end, or replaces type and data of an existing
    // one in place (keeping its position and the case of its name).
    void setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data);
    bool removeValue(std::string_view valueName);

    // The components from the hive's root down to this key.
    Path path() const;
};

std::shared_ptr<Key> makeRoot();
void markDeleted(Key& key); // the key and its whole subtree
std::shared_ptr<Key> findPath(const std::shared_ptr<Key>& root, const Path& path);
// Finds or creates every component of `path`; a key that it creates gets no
// class, except the last one, which gets `className`. `created` (optional)
// tells whether any key was created.
std::shared_ptr<Key> createPath(const std::shared_ptr<Key>& root, const Path& path,
                                std::string_view className, bool* created);

// Names, classes, values (type and bytes) and order of two trees are equal.
bool sameTree(const Key& a, const Key& b);

// One change this process made since the registry was last loaded or
// flushed. A flush re-reads the file and replays the changes onto it, so that
// what another process saved meanwhile is kept.
struct Change {
    enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind = Kind::CreateKey;
    Path path;
    std::string name; // value name (SetValue, DeleteValue) or class (CreateKey)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Replays one change. A value written to a key that another process deleted
// meanwhile recreates the key: a write is never lost. Deleting something that
// no longer exists does nothing.
void replay(const std::shared_ptr<Key>& root, const Change& change);

} // namespace zlv::platform::registry
