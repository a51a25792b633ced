// The PE resource reader against images built here (every offset known) and
// mutated field by field, and against the real "_ZLDRVOB.LOC" cut short and
// damaged byte by byte: hostile images are refused without a crash, and what
// does parse stays inside the file.
#include <windows.h>
#include <zlv/kernel.h>
#include <zlv/pe.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using zlv::platform::pe::ParseError;
using zlv::platform::pe::ResourceImage;

namespace zlv::platform::pe {
// Failure messages name the error.
void PrintTo(ParseError e, std::ostream* os) {
    *os << describe(e);
}
} // namespace zlv::platform::pe

namespace {

// Offsets of the image that build() makes.
constexpr size_t kLfanew = 0x3C;
constexpr size_t kSectionCount = 0x46;
constexpr size_t kOptionalSize = 0x54;
constexpr size_t kOptional = 0x58;
constexpr size_t kSection = kOptional + 224; // 0x138
constexpr size_t kRsrc = 0x200;              // file offset of the resource section
constexpr DWORD kRsrcRva = 0x1000;
constexpr size_t kBlockOffset = 0x58; // string block, from the section start
constexpr size_t kFileSize = 0x400;

class Image {
  public:
    Image() : m_bytes(kFileSize, 0) {}
    std::vector<uint8_t>& bytes() { return m_bytes; }
    void u16(size_t at, uint16_t v) {
        m_bytes.at(at) = static_cast<uint8_t>(v);
        m_bytes.at(at + 1) = static_cast<uint8_t>(v >> 8);
    }
    void u32(size_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v));
        u16(at + 2, static_cast<uint16_t>(v >> 16));
    }

  private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint16_t> stringBlock(std::initializer_list<std::u16string_view> strings) {
    std::vector<uint16_t> words;
    size_t count = 0;
    for (std::u16string_view s : strings) {
        words.push_back(static_cast<uint16_t>(s.size()));
        words.insert(words.end(), s.begin(), s.end());
        ++count;
    }
    for (; count < 16; ++count)
        words.push_back(0);
    return words;
}

// A resource-only PE32 DLL: one section ".rsrc" holding RT_STRING block 1
// (ids 0 to 15) in language 0x409 with "Hello" (id 0) and "World" (id 1).
Image build(bool pe32Plus = false) {
    Image image;
    std::vector<uint8_t>& b = image.bytes();
    b[0] = 'M';
    b[1] = 'Z';
    image.u32(kLfanew, 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    image.u16(0x44, pe32Plus ? 0x8664 : 0x14C);
    image.u16(kSectionCount, 1);
    size_t optionalSize = pe32Plus ? 240 : 224;
    image.u16(kOptionalSize, static_cast<uint16_t>(optionalSize));
    image.u16(0x56, 0x2102);
    image.u16(kOptional, pe32Plus ? 0x20B : 0x10B);
    size_t countField = kOptional + (pe32Plus ? 108 : 92);
    size_t directories = kOptional + (pe32Plus ? 112 : 96);
    image.u32(countField, 16);
    std::vector<uint16_t> block = stringBlock({u"Hello", u"World"});
    size_t blockBytes = block.size() * 2;
    image.u32(directories + 2 * 8, kRsrcRva);
    image.u32(directories + 2 * 8 + 4, static_cast<uint32_t>(kBlockOffset + blockBytes));
    size_t section = kOptional + optionalSize;
    std::memcpy(&b[section], ".rsrc\0\0\0", 8);
    image.u32(section + 8, static_cast<uint32_t>(kBlockOffset + blockBytes));
    image.u32(section + 12, kRsrcRva);
    image.u32(section + 16, 0x200);
    image.u32(section + 20, kRsrc);
    // The tree: type 6 -> name 1 -> language 0x409 -> data entry.
    size_t r = kRsrc;
    image.u16(r + 14, 1);
    image.u32(r + 16, 6);
    image.u32(r + 20, 0x80000018);
    image.u16(r + 0x18 + 14, 1);
    image.u32(r + 0x28, 1);
    image.u32(r + 0x2C, 0x80000030);
    image.u16(r + 0x30 + 14, 1);
    image.u32(r + 0x40, 0x409);
    image.u32(r + 0x44, 0x48);
    image.u32(r + 0x48, kRsrcRva + kBlockOffset);
    image.u32(r + 0x4C, static_cast<uint32_t>(blockBytes));
    for (size_t i = 0; i < block.size(); ++i)
        image.u16(r + kBlockOffset + i * 2, block[i]);
    return image;
}

std::string narrow(const std::optional<std::u16string>& text) {
    return text ? zlv::platform::pe::toCodePage1252(*text) : std::string("<missing>");
}

TEST(PeReader, BuiltImageParses) {
    for (bool pe32Plus : {false, true}) {
        Image image = build(pe32Plus);
        ResourceImage parsed;
        ASSERT_EQ(ResourceImage::parse(image.bytes(), parsed), ParseError::None) << pe32Plus;
        ASSERT_EQ(parsed.entries().size(), 1u);
        const auto& entry = parsed.entries()[0];
        EXPECT_EQ(entry.type.id, 6);
        EXPECT_EQ(entry.name.id, 1);
        EXPECT_EQ(entry.language, 0x409);
        EXPECT_EQ(narrow(parsed.findString(0)), "Hello");
        EXPECT_EQ(narrow(parsed.findString(1)), "World");
        EXPECT_EQ(narrow(parsed.findString(2)), "");
        EXPECT_EQ(narrow(parsed.findString(16)), "<missing>");
    }
}

struct Mutation {
    const char* name;
    void (*apply)(Image&);
    ParseError error;
    bool keepsStrings; // when it parses: whether "Hello" is still found
};
void PrintTo(const Mutation& c, std::ostream* os) {
    *os << c.name;
}

const Mutation kMutations[] = {
    {"ShortFile", [](Image& i) { i.bytes().resize(63); }, ParseError::TooSmall, false},
    {"EmptyFile", [](Image& i) { i.bytes().clear(); }, ParseError::TooSmall, false},
    {"NoMZ", [](Image& i) { i.bytes()[0] = 'X'; }, ParseError::NoDosSignature, false},
    {"HeaderOffsetPastEnd", [](Image& i) { i.u32(kLfanew, 0xFFFFFFF0); },
     ParseError::BadHeaderOffset, false},
    {"HeaderOffsetNearEnd", [](Image& i) { i.u32(kLfanew, kFileSize - 10); },
     ParseError::BadHeaderOffset, false},
    {"NoPeSignature", [](Image& i) { i.bytes()[0x41] = 'X'; }, ParseError::NoPeSignature, false},
    {"OptionalHeaderPastEnd", [](Image& i) { i.u16(kOptionalSize, 0xFFFF); },
     ParseError::BadOptionalHeader, false},
    {"OptionalHeaderTooSmall", [](Image& i) { i.u16(kOptionalSize, 10); },
     ParseError::BadOptionalHeader, false},
    {"UnknownMagic", [](Image& i) { i.u16(kOptional, 0x1234); }, ParseError::BadOptionalHeader,
     false},
    {"DirectoryCountPastHeader", [](Image& i) { i.u32(kOptional + 92, 1000); }, ParseError::None,
     true},
    {"TooManySections", [](Image& i) { i.u16(kSectionCount, 97); }, ParseError::BadSectionTable,
     false},
    {"SectionTableCut", [](Image& i) { i.u16(kSectionCount, 20); }, ParseError::BadSectionTable,
     false},
    {"ResourceRvaUnmapped", [](Image& i) { i.u32(kOptional + 96 + 16, 0x7FFF0000); },
     ParseError::BadResourceDirectory, false},
    {"ResourceRvaBeforeSection", [](Image& i) { i.u32(kOptional + 96 + 16, 0x800); },
     ParseError::BadResourceDirectory, false},
    {"NoResourceDirectory",
     [](Image& i) {
         i.u32(kOptional + 96 + 16, 0);
         i.u32(kOptional + 96 + 20, 0);
     },
     ParseError::None, false},
    {"TwoDataDirectories", [](Image& i) { i.u32(kOptional + 92, 2); }, ParseError::None, false},
    {"ResourceSizeCutsTheTree", [](Image& i) { i.u32(kOptional + 96 + 20, 0x40); },
     ParseError::BadResourceDirectory, false},
    {"RootCountTooLarge", [](Image& i) { i.u16(kRsrc + 14, 0xFFFF); },
     ParseError::BadResourceDirectory, false},
    {"NamedCountTooLarge", [](Image& i) { i.u16(kRsrc + 12, 0x8000); },
     ParseError::BadResourceDirectory, false},
    {"LoopToRoot", [](Image& i) { i.u32(kRsrc + 0x2C, 0x80000000); }, ParseError::ResourceLoop,
     false},
    {"LoopToItself", [](Image& i) { i.u32(kRsrc + 0x2C, 0x80000018); }, ParseError::ResourceLoop,
     false},
    {"TooDeep", [](Image& i) { i.u32(kRsrc + 0x44, 0x80000100); }, ParseError::ResourceTooDeep,
     false},
    {"DataAtTypeLevel", [](Image& i) { i.u32(kRsrc + 20, 0x48); }, ParseError::BadResourceDirectory,
     false},
    {"DirectoryPastSection", [](Image& i) { i.u32(kRsrc + 20, 0xFFFFFF00); },
     ParseError::BadResourceDirectory, false},
    {"DataEntryPastSection", [](Image& i) { i.u32(kRsrc + 0x44, 0x7FFFFF00); },
     ParseError::BadResourceDirectory, false},
    {"DataRvaOutside", [](Image& i) { i.u32(kRsrc + 0x48, 0xFFFFFFF0); },
     ParseError::BadResourceData, false},
    {"DataSizeHuge", [](Image& i) { i.u32(kRsrc + 0x4C, 0x7FFFFFFF); }, ParseError::BadResourceData,
     false},
    {"DataSizeWrapsAround", [](Image& i) { i.u32(kRsrc + 0x4C, 0xFFFFFFFF); },
     ParseError::BadResourceData, false},
    {"NameOffsetOutside", [](Image& i) { i.u32(kRsrc + 16, 0x8000FFFF); },
     ParseError::BadResourceDirectory, false},
    {"NumberWithHighBits", [](Image& i) { i.u32(kRsrc + 16, 0x00010006); },
     ParseError::BadResourceDirectory, false},
    {"NamedLanguage", [](Image& i) { i.u32(kRsrc + 0x40, 0x80000000 | kBlockOffset); },
     ParseError::BadResourceDirectory, false},
    {"TypeBecomesAName",
     [](Image& i) { i.u32(kRsrc + 16, 0x80000000 | kBlockOffset); }, // names it "Hello"
     ParseError::None, false},
    {"RawDataPastEnd", [](Image& i) { i.u32(kSection + 20, 0x300); }, ParseError::None, false},
    {"RawDataFarPastEnd", [](Image& i) { i.u32(kSection + 20, 0x7FFFFFFF); },
     ParseError::BadResourceDirectory, false},
    {"EmptySectionAtTheSameAddress",
     [](Image& i) {
         // An empty section first, its file offset far outside, at the
         // resource section's address: the reader must take the section
         // that holds the bytes.
         i.u16(kSectionCount, 2);
         std::memcpy(&i.bytes()[kSection + 40], &i.bytes()[kSection], 40);
         i.u32(kSection + 16, 0);
         i.u32(kSection + 20, 0x7FFFFFF0);
     },
     ParseError::None, true},
    {"VirtualSizeCutsTheTree", [](Image& i) { i.u32(kSection + 8, 0x50); },
     ParseError::BadResourceDirectory, false},
    {"TruncatedInTree", [](Image& i) { i.bytes().resize(kRsrc + 0x50); },
     ParseError::BadResourceDirectory, false},
    {"TruncatedInStrings", [](Image& i) { i.bytes().resize(kRsrc + 0x60); },
     ParseError::BadResourceData, false},
    {"TruncatedAfterStrings", [](Image& i) { i.bytes().resize(kRsrc + 0x100); }, ParseError::None,
     true},
};

class PeMutationTest : public ::testing::TestWithParam<Mutation> {};

TEST_P(PeMutationTest, IsRefusedOrStaysInsideTheFile) {
    const Mutation& m = GetParam();
    Image image = build();
    m.apply(image);
    ResourceImage parsed;
    ASSERT_EQ(ResourceImage::parse(image.bytes(), parsed), m.error);
    if (m.error != ParseError::None) {
        EXPECT_TRUE(parsed.entries().empty());
        return;
    }
    for (const auto& entry : parsed.entries()) {
        EXPECT_LE(entry.offset + entry.size, image.bytes().size());
        EXPECT_EQ(parsed.data(entry).size(), entry.size);
    }
    EXPECT_EQ(parsed.findString(0).has_value(), m.keepsStrings) << narrow(parsed.findString(0));
    if (m.keepsStrings) {
        EXPECT_EQ(narrow(parsed.findString(0)), "Hello");
    }
}

INSTANTIATE_TEST_SUITE_P(Mutations, PeMutationTest, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeReader, BlockCutShortLosesOnlyTheStringsPastTheCut) {
    Image image = build();
    image.u32(kRsrc + 0x4C, 2 + 10 + 2 + 4); // "Hello", then half of "World"
    ResourceImage parsed;
    ASSERT_EQ(ResourceImage::parse(image.bytes(), parsed), ParseError::None);
    EXPECT_EQ(narrow(parsed.findString(0)), "Hello");
    EXPECT_EQ(narrow(parsed.findString(1)), "<missing>");
    EXPECT_EQ(narrow(parsed.findString(2)), "<missing>");
}

TEST(PeReader, ManyLeavesWithLongNamesAreBounded) {
    // A named type of 0x7FFF characters over many languages would cost
    // gigabytes if every leaf kept its own copy of the name.
    std::vector<uint8_t> bytes = build().bytes();
    const size_t languages = 4000;
    const size_t nameLength = 0x7FFF;
    size_t langDir = 0x100;
    size_t name = langDir + 16 + languages * 8;
    size_t total = name + 2 + nameLength * 2;
    bytes.resize(kRsrc + total + 0x100, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put32(kSection + 8, static_cast<uint32_t>(total + 0x100));
    put32(kSection + 16, static_cast<uint32_t>(total + 0x100));
    put32(kOptional + 96 + 20, static_cast<uint32_t>(total));
    put32(kRsrc + 16, static_cast<uint32_t>(0x80000000 | name)); // the type has the long name
    put32(kRsrc + 0x2C, static_cast<uint32_t>(0x80000000 | langDir));
    put16(kRsrc + langDir + 14, static_cast<uint16_t>(languages));
    for (size_t i = 0; i < languages; ++i) {
        put32(kRsrc + langDir + 16 + i * 8, static_cast<uint32_t>(i));
        put32(kRsrc + langDir + 16 + i * 8 + 4, 0x48);
    }
    put16(kRsrc + name, static_cast<uint16_t>(nameLength));
    ResourceImage parsed;
    EXPECT_EQ(ResourceImage::parse(bytes, parsed), ParseError::TooManyResources);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PeReader, RealResourceLibraryCutAtEveryLengthNeverInventsStrings) {
    std::vector<uint8_t> full = readFile(ZLV_BIN_DIR "/_ZLDRVOB.LOC");
    ASSERT_GT(full.size(), 1024u);
    ResourceImage whole;
    ASSERT_EQ(ResourceImage::parse(full, whole), ParseError::None);
    std::vector<std::optional<std::u16string>> expected;
    for (UINT id = 0; id < 40; ++id)
        expected.push_back(whole.findString(id));
    size_t parsedPrefixes = 0;
    for (size_t length = 0; length < full.size(); ++length) {
        ResourceImage cut;
        std::span<const uint8_t> prefix(full.data(), length);
        if (ResourceImage::parse(prefix, cut) != ParseError::None)
            continue;
        ++parsedPrefixes;
        for (UINT id = 0; id < 40; ++id) {
            std::optional<std::u16string> text = cut.findString(id);
            if (text) {
                ASSERT_EQ(text, expected[id]) << "length " << length << " id " << id;
            }
        }
    }
    // Only the section's trailing padding can go without losing the tree.
    EXPECT_LT(parsedPrefixes, 0x200u);
}

TEST(PeReader, RealResourceLibraryWithEachHeaderByteDamaged) {
    std::vector<uint8_t> full = readFile(ZLV_BIN_DIR "/_ZLDRVOB.LOC");
    ASSERT_GT(full.size(), 1024u);
    ResourceImage whole;
    ASSERT_EQ(ResourceImage::parse(full, whole), ParseError::None);
    // The headers and the resource tree, each byte set to values that break
    // offsets and counts in different ways.
    size_t refused = 0;
    for (size_t at = 0; at < full.size(); ++at) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = full;
            damaged[at] = value;
            ResourceImage parsed;
            if (ResourceImage::parse(damaged, parsed) != ParseError::None) {
                ++refused;
                EXPECT_TRUE(parsed.entries().empty());
                continue;
            }
            for (const auto& entry : parsed.entries())
                ASSERT_LE(entry.offset + entry.size, damaged.size()) << "byte " << at;
            for (UINT id = 0; id < 40; ++id)
                (void)parsed.findString(id);
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST(PeLoader, DamagedImagesFailToLoadWithBadExeFormat) {
    std::string pattern = ::testing::TempDir() + "/peXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    size_t before = zlv::platform::testing::loadedModules();
    for (const Mutation& m : kMutations) {
        Image image = build();
        m.apply(image);
        std::string path = pattern + "/" + m.name + ".dll";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.bytes().data()),
                   static_cast<std::streamsize>(image.bytes().size()));
        SetLastError(0xDEAD);
        HMODULE module = LoadLibraryA(path.c_str());
        if (m.error == ParseError::None) {
            EXPECT_NE(module, nullptr) << m.name;
            char text[16];
            EXPECT_EQ(LoadStringA(module, 0, text, sizeof(text)), m.keepsStrings ? 5 : 0) << m.name;
            EXPECT_TRUE(FreeLibrary(module)) << m.name;
        } else {
            EXPECT_EQ(module, nullptr) << m.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT)) << m.name;
        }
    }
    EXPECT_EQ(zlv::platform::testing::loadedModules(), before);
    fs::remove_all(pattern);
}

TEST(CodePage1252, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::u16string wide = zlv::platform::pe::fromCodePage1252(one);
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(zlv::platform::pe::toCodePage1252(wide), one) << "byte " << b;
    }
    EXPECT_EQ(zlv::platform::pe::fromCodePage1252("\x80\x99\x9F"), u"\u20AC\u2122\u0178");
    // Not in the code page, a lone high and a lone low surrogate, a pair.
    const char16_t odd[] = {0x0100, 0xD800, u'x', 0xDC00, 0xD83D, 0xDE00};
    EXPECT_EQ(zlv::platform::pe::toCodePage1252(std::u16string(odd, std::size(odd))), "??x??");
}

} // namespace
