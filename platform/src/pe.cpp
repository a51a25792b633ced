// PE resource reader: the DOS header, the PE header, the section table and
// the resource tree of a PE image, read from its file bytes. Nothing of the
// image is mapped or run. All arithmetic on file values is done in 64 bits and
// checked against the bytes at hand before anything is read.
#include <zlv/pe.h>

#include <cstring>
#include <set>

namespace zlv::platform::pe {

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kLfanewOffset = 0x3C;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kDirectoryHeaderSize = 16;
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr int kLevels = 3; // type, name, language
constexpr uint64_t kMaxNameCharacters = 1u << 20;

// A bounded view of bytes; every read checks its range.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    size_t size() const { return m_bytes.size(); }
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }
    uint16_t u16(uint64_t offset) const {
        return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    uint32_t u32(uint64_t offset) const {
        return static_cast<uint32_t>(m_bytes[offset]) |
               (static_cast<uint32_t>(m_bytes[offset + 1]) << 8) |
               (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) |
               (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
    }
    std::span<const uint8_t> bytes() const { return m_bytes; }

  private:
    std::span<const uint8_t> m_bytes;
};

struct Section {
    uint64_t virtualAddress = 0;
    uint64_t mappedSize = 0; // the part of the section backed by file bytes
    uint64_t fileOffset = 0;
};

// File offset of [rva, rva + length) when it lies in the file-backed part of
// one section.
std::optional<uint64_t> rvaToOffset(const std::vector<Section>& sections, uint64_t rva,
                                    uint64_t length) {
    for (const Section& s : sections) {
        if (rva < s.virtualAddress)
            continue;
        uint64_t inSection = rva - s.virtualAddress;
        if (inSection > s.mappedSize || length > s.mappedSize - inSection)
            continue;
        return s.fileOffset + inSection;
    }
    return std::nullopt;
}

// The file offset of rva and how many file-backed bytes of its section follow
// it, from the first section that holds rva itself.
struct Span {
    uint64_t offset = 0;
    uint64_t length = 0;
};
std::optional<Span> spanAtRva(const std::vector<Section>& sections, uint64_t rva) {
    for (const Section& s : sections) {
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.mappedSize) {
            uint64_t inSection = rva - s.virtualAddress;
            return Span{s.fileOffset + inSection, s.mappedSize - inSection};
        }
    }
    return std::nullopt;
}

class TreeReader {
  public:
    TreeReader(const Reader& file, uint64_t base, uint64_t length,
               const std::vector<Section>& sections, std::vector<ResourceEntry>& out)
        : m_file(file), m_base(base), m_length(length), m_sections(sections), m_out(out) {}

    ParseError readDirectory(uint64_t offset, int level, ResourceEntry& path) {
        if (level >= kLevels)
            return ParseError::ResourceTooDeep;
        if (!m_visited.insert(offset).second)
            return ParseError::ResourceLoop;
        if (!inTree(offset, kDirectoryHeaderSize))
            return ParseError::BadResourceDirectory;
        uint64_t at = m_base + offset;
        uint64_t count = uint64_t(m_file.u16(at + 12)) + m_file.u16(at + 14);
        if (!inTree(offset + kDirectoryHeaderSize, count * kDirectoryEntrySize))
            return ParseError::BadResourceDirectory;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t entry = at + kDirectoryHeaderSize + i * kDirectoryEntrySize;
            uint32_t nameField = m_file.u32(entry);
            uint32_t dataField = m_file.u32(entry + 4);
            ResourceName name;
            if (ParseError e = readName(nameField, name); e != ParseError::None)
                return e;
            switch (level) {
            case 0:
                path.type = std::move(name);
                break;
            case 1:
                path.name = std::move(name);
                break;
            default:
                // Languages are numbers; a named language is not a language.
                if (name.isString)
                    return ParseError::BadResourceDirectory;
                path.language = name.id;
                break;
            }
            ParseError e = (dataField & kHighBit)
                               ? readDirectory(dataField & ~kHighBit, level + 1, path)
                               : readLeaf(dataField, level, path);
            if (e != ParseError::None)
                return e;
        }
        return ParseError::None;
    }

  private:
    bool inTree(uint64_t offset, uint64_t length) const {
        return offset <= m_length && length <= m_length - offset;
    }

    ParseError readName(uint32_t field, ResourceName& name) const {
        if (!(field & kHighBit)) {
            // A numbered entry keeps its number in the low word; a set high
            // word is a malformed number.
            if (field > 0xFFFF)
                return ParseError::BadResourceDirectory;
            name.isString = false;
            name.id = static_cast<WORD>(field);
            return ParseError::None;
        }
        uint64_t offset = field & ~kHighBit;
        if (!inTree(offset, 2))
            return ParseError::BadResourceDirectory;
        uint64_t length = m_file.u16(m_base + offset);
        if (!inTree(offset + 2, length * 2))
            return ParseError::BadResourceDirectory;
        name.isString = true;
        name.name.resize(length);
        for (uint64_t i = 0; i < length; ++i)
            name.name[i] = static_cast<char16_t>(m_file.u16(m_base + offset + 2 + i * 2));
        return ParseError::None;
    }

    ParseError readLeaf(uint32_t offset, int level, ResourceEntry& path) {
        // Data sits at the language level only.
        if (level != kLevels - 1)
            return ParseError::BadResourceDirectory;
        if (!inTree(offset, kDataEntrySize))
            return ParseError::BadResourceDirectory;
        if (m_out.size() >= kMaxResources)
            return ParseError::TooManyResources;
        uint64_t at = m_base + offset;
        uint32_t rva = m_file.u32(at);
        uint32_t size = m_file.u32(at + 4);
        std::optional<uint64_t> fileOffset = rvaToOffset(m_sections, rva, size);
        if (!fileOffset || !m_file.has(*fileOffset, size))
            return ParseError::BadResourceData;
        // Every leaf carries its type and name; long names repeated over many
        // leaves would cost far more than the file, so their total is bounded.
        uint64_t nameCost = path.type.name.size() + path.name.name.size();
        if (nameCost > m_nameBudget)
            return ParseError::TooManyResources;
        m_nameBudget -= nameCost;
        ResourceEntry leaf = path;
        leaf.codePage = m_file.u32(at + 8);
        leaf.offset = static_cast<size_t>(*fileOffset);
        leaf.size = size;
        m_out.push_back(std::move(leaf));
        return ParseError::None;
    }

    const Reader& m_file;
    uint64_t m_base;   // file offset of the resource directory
    uint64_t m_length; // bytes of the resource section from there
    const std::vector<Section>& m_sections;
    std::vector<ResourceEntry>& m_out;
    std::set<uint64_t> m_visited;
    uint64_t m_nameBudget = kMaxNameCharacters;
};

ParseError parseImage(const Reader& file, std::vector<ResourceEntry>& out) {
    if (file.size() < kDosHeaderSize)
        return ParseError::TooSmall;
    if (file.bytes()[0] != 'M' || file.bytes()[1] != 'Z')
        return ParseError::NoDosSignature;
    uint64_t peOffset = file.u32(kLfanewOffset);
    if (!file.has(peOffset, 4 + kFileHeaderSize))
        return ParseError::BadHeaderOffset;
    if (std::memcmp(file.bytes().data() + peOffset, "PE\0\0", 4) != 0)
        return ParseError::NoPeSignature;

    uint64_t fileHeader = peOffset + 4;
    uint64_t sectionCount = file.u16(fileHeader + 2);
    uint64_t optionalSize = file.u16(fileHeader + 16);
    uint64_t optional = fileHeader + kFileHeaderSize;
    if (optionalSize < 2 || !file.has(optional, optionalSize))
        return ParseError::BadOptionalHeader;
    uint16_t magic = file.u16(optional);
    uint64_t countField;
    uint64_t directories;
    if (magic == kMagicPe32) {
        countField = 92;
        directories = 96;
    } else if (magic == kMagicPe32Plus) {
        countField = 108;
        directories = 112;
    } else {
        return ParseError::BadOptionalHeader;
    }
    if (optionalSize < directories)
        return ParseError::BadOptionalHeader;
    uint64_t directoryCount = file.u32(optional + countField);
    uint64_t resourceRva = 0;
    uint64_t resourceSize = 0;
    if (directoryCount > kResourceDirectoryIndex) {
        uint64_t at = optional + directories + kResourceDirectoryIndex * 8;
        if (at + 8 > optional + optionalSize)
            return ParseError::BadOptionalHeader;
        resourceRva = file.u32(at);
        resourceSize = file.u32(at + 4);
    }

    if (sectionCount > kMaxSections)
        return ParseError::BadSectionTable;
    uint64_t table = optional + optionalSize;
    if (!file.has(table, sectionCount * kSectionHeaderSize))
        return ParseError::BadSectionTable;
    std::vector<Section> sections;
    for (uint64_t i = 0; i < sectionCount; ++i) {
        uint64_t at = table + i * kSectionHeaderSize;
        uint64_t virtualSize = file.u32(at + 8);
        Section s;
        s.virtualAddress = file.u32(at + 12);
        uint64_t rawSize = file.u32(at + 16);
        s.fileOffset = file.u32(at + 20);
        // Only the bytes that exist in the file count: a section cut off by
        // the end of the file is backed up to that end.
        if (s.fileOffset >= file.size()) {
            rawSize = 0;
            s.fileOffset = 0;
        } else if (rawSize > file.size() - s.fileOffset)
            rawSize = file.size() - s.fileOffset;
        s.mappedSize = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
        sections.push_back(s);
    }

    if (resourceRva == 0 || resourceSize == 0)
        return ParseError::None; // no resources
    std::optional<Span> span = spanAtRva(sections, resourceRva);
    if (!span)
        return ParseError::BadResourceDirectory;
    uint64_t length = resourceSize < span->length ? resourceSize : span->length;
    TreeReader tree(file, span->offset, length, sections, out);
    ResourceEntry path;
    return tree.readDirectory(0, 0, path);
}

bool isUnassigned1252(uint8_t byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Characters of bytes 0x80 to 0x9F of code page 1252 (0 where unassigned).
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

const char* describe(ParseError error) {
    switch (error) {
    case ParseError::None:
        return "no error";
    case ParseError::TooSmall:
        return "file too small for a DOS header";
    case ParseError::NoDosSignature:
        return "no MZ signature";
    case ParseError::BadHeaderOffset:
        return "PE header offset outside the file";
    case ParseError::NoPeSignature:
        return "no PE signature";
    case ParseError::BadOptionalHeader:
        return "bad optional header";
    case ParseError::BadSectionTable:
        return "bad section table";
    case ParseError::BadResourceDirectory:
        return "bad resource directory";
    case ParseError::ResourceLoop:
        return "loop in the resource directory";
    case ParseError::ResourceTooDeep:
        return "resource directory too deep";
    case ParseError::TooManyResources:
        return "too many resources";
    case ParseError::BadResourceData:
        return "resource data outside the file";
    }
    return "unknown error";
}

ParseError ResourceImage::parse(std::span<const uint8_t> bytes, ResourceImage& out) {
    out.m_bytes.clear();
    out.m_entries.clear();
    Reader file(bytes);
    std::vector<ResourceEntry> entries;
    ParseError error = parseImage(file, entries);
    if (error != ParseError::None)
        return error;
    out.m_bytes.assign(bytes.begin(), bytes.end());
    out.m_entries = std::move(entries);
    return ParseError::None;
}

std::span<const uint8_t> ResourceImage::data(const ResourceEntry& entry) const {
    if (entry.offset > m_bytes.size() || entry.size > m_bytes.size() - entry.offset)
        return {};
    return std::span<const uint8_t>(m_bytes).subspan(entry.offset, entry.size);
}

const ResourceEntry* ResourceImage::find(WORD type, WORD name) const {
    for (const ResourceEntry& e : m_entries) {
        if (!e.type.isString && e.type.id == type && !e.name.isString && e.name.id == name)
            return &e;
    }
    return nullptr;
}

std::optional<std::u16string> ResourceImage::findString(UINT id) const {
    // Block numbers are 16-bit names; ids past 0xFFFEF have no block.
    uint64_t block = uint64_t(id) / 16 + 1;
    if (block > 0xFFFF)
        return std::nullopt;
    const ResourceEntry* entry = find(6 /* RT_STRING */, static_cast<WORD>(block));
    if (!entry)
        return std::nullopt;
    Reader bytes(data(*entry));
    uint64_t at = 0;
    for (UINT index = 0;; ++index) {
        if (!bytes.has(at, 2))
            return std::nullopt;
        uint64_t length = bytes.u16(at);
        at += 2;
        if (!bytes.has(at, length * 2))
            return std::nullopt;
        if (index == id % 16) {
            std::u16string text(length, u'\0');
            for (uint64_t i = 0; i < length; ++i)
                text[i] = static_cast<char16_t>(bytes.u16(at + i * 2));
            return text;
        }
        at += length * 2;
    }
}

std::string toCodePage1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i; // one character outside the basic plane
            out.push_back('?');
            continue;
        }
        char mapped = '?';
        if (c >= 0x80 && c <= 0x9F) {
            if (isUnassigned1252(static_cast<uint8_t>(c)))
                mapped = static_cast<char>(c);
        } else {
            for (int b = 0; b < 32; ++b) {
                if (kHigh1252[b] != 0 && kHigh1252[b] == c) {
                    mapped = static_cast<char>(0x80 + b);
                    break;
                }
            }
        }
        out.push_back(mapped);
    }
    return out;
}

std::u16string fromCodePage1252(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b <= 0x9F && !isUnassigned1252(b))
            out.push_back(kHigh1252[b - 0x80]);
        else
            out.push_back(static_cast<char16_t>(b));
    }
    return out;
}

} // namespace zlv::platform::pe
