// The PE resource reader of the loader: the resource directory of a PE image
// (a resource DLL such as "_ZLDRVOB.LOC"), read from its file bytes without
// running anything. Every RVA, size, count and offset is checked against the
// bytes; a tree that loops or is deeper than type/name/language is refused.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zlv::platform::pe {

enum class ParseError {
    None,
    TooSmall,             // shorter than a DOS header
    NoDosSignature,       // does not start with "MZ"
    BadHeaderOffset,      // e_lfanew points outside the file
    NoPeSignature,        // no "PE\0\0" there
    BadOptionalHeader,    // unknown magic, or cut short
    BadSectionTable,      // too many sections, or the table is cut short
    BadResourceDirectory, // an offset, count or name outside the resource section
    ResourceLoop,         // a directory reached twice
    ResourceTooDeep,      // deeper than type / name / language
    TooManyResources,     // more leaves than the reader keeps
    BadResourceData,      // a data entry whose bytes are not in the file
};
const char* describe(ParseError error);

// A resource type or name: a number, or a string (UTF-16 as stored).
struct ResourceName {
    bool isString = false;
    WORD id = 0;
    std::u16string name;
};

// One leaf of the resource tree: type / name / language and where its bytes
// lie in the image.
struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    WORD language = 0;
    DWORD codePage = 0;
    size_t offset = 0; // into the image bytes
    size_t size = 0;
};

// Limits that keep a hostile file from costing more than its size.
inline constexpr size_t kMaxSections = 96;
inline constexpr size_t kMaxResources = 65536;

class ResourceImage {
  public:
    // Parses `bytes` (a whole PE file). On success `out` holds a copy of the
    // bytes and the leaves of the resource tree in directory order; a PE
    // without a resource directory parses with no leaves. On failure `out` is
    // left empty.
    static ParseError parse(std::span<const uint8_t> bytes, ResourceImage& out);

    const std::vector<ResourceEntry>& entries() const { return m_entries; }
    std::span<const uint8_t> data(const ResourceEntry& entry) const;

    // The first leaf (in directory order, so the first language found) of a
    // numbered type and name; null when there is none.
    const ResourceEntry* find(WORD type, WORD name) const;

    // String `id` of the RT_STRING table: block id / 16 + 1, index id % 16,
    // first language found. Empty optional when the block or the string is
    // missing (a block cut short loses the strings past the cut); an empty
    // string when it is present with length 0.
    std::optional<std::u16string> findString(UINT id) const;

  private:
    std::vector<uint8_t> m_bytes;
    std::vector<ResourceEntry> m_entries;
};

// UTF-16 to Windows code page 1252. A character that code page 1252 lacks
// (a surrogate pair counts as one character, a lone surrogate as one) becomes
// '?', as WideCharToMultiByte's default character.
std::string toCodePage1252(std::u16string_view text);
// Code page 1252 to UTF-16 (bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D, which the code
// page leaves unassigned, map to U+0081 ... as on the platform).
std::u16string fromCodePage1252(std::string_view text);

} // namespace zlv::platform::pe
