// LoadStringA over the resource libraries: the real "_ZLDRVOB.LOC" (English
// and German) and strings_test.dll (long, empty, missing and non-1252
// strings, a block in two languages).
#include <windows.h>
#include <zlv/kernel.h>

#include "zldrvob_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string kEnglish = ZLV_BIN_DIR "/_ZLDRVOB.LOC";
const std::string kGerman = ZLV_BIN_DIR "/de/_ZLDRVOB.LOC";
const std::string kTestDll = ZLV_BIN_DIR "/tests/strings_test.dll";

// Buffers are filled with this byte before a call. It differs from the terminator, so a stray zero
// shows up as a write just as a stray character does.
constexpr unsigned char kSentinel = 0xBD;

// Owns one reference to a library and frees it when the object goes out of scope, also when a
// failed ASSERT leaves the test early. The handle from get() is valid only as long as the object
// lives.
class Module {
  public:
    // A failed load leaves the handle null and does not throw, so users check get() before going
    // on.
    explicit Module(const std::string& path) : m_handle(LoadLibraryA(path.c_str())) {}
    ~Module() {
        if (m_handle)
            FreeLibrary(m_handle);
    }
    HMODULE get() const { return m_handle; }

  private:
    HMODULE m_handle;
};

// Reads one string and checks on the way that the returned count equals the text length without
// the terminator. Each test using it therefore checks the count as well as the text.
std::string load(HMODULE module, UINT id) {
    char buffer[512];
    int n = LoadStringA(module, id, buffer, sizeof(buffer));
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer)) << "id " << id;
    return std::string(buffer, n > 0 ? n : 0);
}

// The text is held as code page 1252 bytes, the form LoadStringA writes, so it can be compared
// byte by byte.
struct Text {
    UINT id;
    const char* text;
};

// Serves two tests: as the expected English text, and as the id list with which the German library
// is checked for gaps and untranslated entries.
constexpr Text kEnglishTexts[] = {
    {IDS_DESKTOP_AREA, "Desktop area"},
    {IDS_VIEWPORT, "Viewport"},
    {IDS_COLOR_PALETTE, "Color palette"},
    {IDS_COLORS_16, "16 Colors"},
    {IDS_COLORS_256, "256 Colors"},
    {IDS_COLORS_64K, "High Color (16 bit)"},
    {IDS_COLORS_16M_24, "True Color (24 bit)"},
    {IDS_COLORS_16M_32, "True Color (32 bit)"},
    {IDS_PAN_LOCK, "Pan lock"},
    {IDS_FAST_SCROLL, "Fast scroll"},
    {IDS_COLOR_ENABLE, "Color enable"},
    {IDS_ON, "On"},
    {IDS_OFF, "Off"},
    {IDS_DISPLAY_DRIVER, "Display driver"},
    {IDS_DRIVER_ZOLVANE, "Zolvane display driver"},
    {IDS_DRIVER_STANDARD, "Standard display driver"},
    {IDS_MONITOR_LIMIT, "Monitor limit"},
    {IDS_BRAND, "Brand"},
    {IDS_PROGRAM_FOLDER, "Program folder"},
    {IDS_HELP_FILE, "Help file"},
    {IDS_NOT_FOUND, "Not found"},
    {IDS_FEATURES, "Features"},
    {IDS_VIEWPORT_RECT, "Viewport rectangle"},
    {IDS_VOLUME, "Volume"},
    {IDS_AUDIO, "Audio"},
    {IDS_DRIVER_INFO, "Driver information"},
    {IDS_CHANGE_DONE, "The display settings were changed."},
    {IDS_CHANGE_RESTART, "The computer must be restarted for the new settings to take effect."},
    {IDS_CHANGE_FAILED, "The display settings could not be changed."},
    {IDS_CHANGE_BADMODE, "The display mode is not supported."},
    {IDS_CHANGE_BADFLAGS, "Invalid display settings flags."},
    {IDS_CHANGE_REGISTRY_ONLY, "The registry was updated; the change takes effect later."},
    {IDS_ZOOM_IN, "Zoom in"},
    {IDS_ZOOM_OUT, "Zoom out"},
    {IDS_ZOOM_LIMIT, "Cannot zoom further."},
    {IDS_PIXELS, "Pixels"},
    {IDS_PRODUCT_NAME, "Vantorell Tools 95"},
};
// Stops the build when the list and the expected number of ids drift apart, since a forgotten
// entry would otherwise just go untested.
static_assert(std::size(kEnglishTexts) == 37);

TEST(LoadStringResourceLibrary, EnglishHoldsEveryStringOfTheIdList) {
    Module english(kEnglish);
    ASSERT_NE(english.get(), nullptr) << "error " << GetLastError();
    for (const Text& t : kEnglishTexts)
        EXPECT_EQ(load(english.get(), t.id), t.text) << "id " << t.id;
    EXPECT_EQ(load(english.get(), 37), "") << "the table ends at id 36";
}

TEST(LoadStringResourceLibrary, GermanIsCodePage1252) {
    Module german(kGerman);
    ASSERT_NE(german.get(), nullptr) << "error " << GetLastError();
    // Umlauts are written as hex escapes. A literal is split where a hex digit follows, as in
    // "\xE4" "che", because the c would be read as part of the escape; "\xE4rke" needs no split.
    const Text texts[] = {
        {IDS_DESKTOP_AREA, "Desktopfl\xE4"
                           "che"},
        {IDS_ON, "Ein"},
        {IDS_OFF, "Aus"},
        {IDS_VOLUME, "Lautst\xE4rke"},
        {IDS_CHANGE_BADMODE, "Der Anzeigemodus wird nicht unterst\xFCtzt."},
        {IDS_CHANGE_REGISTRY_ONLY, "Die Registrierung wurde aktualisiert; die \xC4nderung wird "
                                   "sp\xE4ter wirksam."},
        {IDS_ZOOM_IN, "Vergr\xF6\xDF"
                      "ern"},
        {IDS_ZOOM_LIMIT, "Weiteres Zoomen ist nicht m\xF6glich."},
        {IDS_PRODUCT_NAME, "Vantorell Tools 95"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(load(german.get(), t.id), t.text) << "id " << t.id;
    // Every id has a German text of its own (none left empty, none English).
    for (const Text& t : kEnglishTexts) {
        std::string text = load(german.get(), t.id);
        EXPECT_FALSE(text.empty()) << "id " << t.id;
        // "Audio" and the product name are the same words in German.
        if (t.id != IDS_AUDIO && t.id != IDS_PRODUCT_NAME) {
            EXPECT_NE(text, t.text) << "id " << t.id << " is not translated";
        }
    }
}

// The library is loaded when the fixture is constructed, before SetUp, and freed when it is
// destroyed. A fatal failure in SetUp keeps the test body from running with a null handle.
class TestDll : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(m_module.get(), nullptr) << "error " << GetLastError(); }
    HMODULE module() const { return m_module.get(); }
    Module m_module{kTestDll};
};

// Builds the text expected for string 2 of the test DLL. Each group of four characters starts with
// its own offset, "000-004-" up to "296-", so 75 groups make 300 characters and a wrong cut shows
// its position.
std::string longText() {
    std::string text;
    for (int i = 0; i < 75; ++i) {
        char part[8];
        std::snprintf(part, sizeof(part), "%03d-", i * 4);
        text += part;
    }
    return text;
}

// The copied length is the smaller of cchMax - 1 and 300, because one place goes to the
// terminator. With 300 the last character is lost, 301 is the first size that holds the whole
// text, and 400 copies no more.
TEST_F(TestDll, TruncatesToTheBufferAndNeverWritesPastIt) {
    const std::string full = longText();
    ASSERT_EQ(full.size(), 300u);
    struct Case {
        int cchMax;
        int copied;
    } cases[] = {{1, 0}, {2, 1}, {10, 9}, {255, 254}, {300, 299}, {301, 300}, {400, 300}};
    for (const Case& c : cases) {
        char buffer[512];
        std::memset(buffer, kSentinel, sizeof(buffer));
        int n = LoadStringA(module(), 2, buffer, c.cchMax);
        EXPECT_EQ(n, c.copied) << "cchMax " << c.cchMax;
        EXPECT_EQ(std::string(buffer), full.substr(0, c.copied)) << "cchMax " << c.cchMax;
        // The byte at index copied is the terminator, so the check starts one later. It covers the
        // unused part inside cchMax too: with 400, bytes 301 to 399 must stay untouched.
        for (size_t i = c.copied + 1; i < sizeof(buffer); ++i) {
            ASSERT_EQ(static_cast<unsigned char>(buffer[i]), kSentinel)
                << "cchMax " << c.cchMax << ": byte " << i << " written";
        }
    }
}

// Strings lie in blocks of 16: id / 16 + 1 is the block and id % 16 the index. Id 17 is block 2,
// index 1, and id 40 is block 3, index 8. Whatever is lacking, the result is 0 and a lone
// terminator.
TEST_F(TestDll, MissingAndEmptyStringsAnswerZeroWithAnEmptyBuffer) {
    struct Case {
        const char* what;
        UINT id;
    } cases[] = {
        {"empty string", 1},         {"gap inside a block", 4},
        {"end of a block", 15},      {"block without that index", 17},
        {"missing block", 40},       {"block of the other language only", 121},
        {"past every block", 70000},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, kSentinel, sizeof(buffer));
        EXPECT_EQ(LoadStringA(module(), c.id, buffer, sizeof(buffer)), 0) << c.what;
        EXPECT_EQ(buffer[0], '\0') << c.what;
        EXPECT_EQ(static_cast<unsigned char>(buffer[1]), kSentinel) << c.what;
    }
}

// String 0 exists, so the zero result comes from the buffer arguments. Unlike a missing string, a
// size of zero or less must not even write the terminator.
TEST_F(TestDll, NoBufferOrNoRoomWritesNothing) {
    char buffer[8];
    for (int cchMax : {0, -1, -100}) {
        std::memset(buffer, kSentinel, sizeof(buffer));
        EXPECT_EQ(LoadStringA(module(), 0, buffer, cchMax), 0) << "cchMax " << cchMax;
        EXPECT_EQ(static_cast<unsigned char>(buffer[0]), kSentinel) << "cchMax " << cchMax;
    }
    EXPECT_EQ(LoadStringA(module(), 0, nullptr, 8), 0);
}

TEST_F(TestDll, ConvertsUtf16ToCodePage1252) {
    // A character without a 1252 byte becomes '?'. One outside the basic plane takes two UTF-16
    // units but must give a single '?', so the units cannot be converted one by one.
    const Text texts[] = {
        {0, "zero"},
        {3, "A?B"}, // CYRILLIC ZHE is not in code page 1252
        {5, "Gr\xFC\xDF"
            "e \x80"},      // umlaut, sharp s, euro sign
        {6, "x?y"},         // one character outside the basic plane: one '?'
        {7, "\x81|?|\x99"}, // U+0081 kept, U+0080 has no byte, TRADE MARK SIGN
        {16, "sixteen"},    // block 2, index 0
        {100, "hundred"},
        {65535, "last"}, // block 4096, index 15
    };
    for (const Text& t : texts)
        EXPECT_EQ(load(module(), t.id), t.text) << "id " << t.id;
}

// Ids 120 and 121 are indexes 8 and 9 of block 8. Only the English version has text for 121, so an
// empty answer shows that the language is chosen per block, with no second try for a single
// string.
TEST_F(TestDll, TakesTheFirstLanguageOfABlock) {
    // Block 8 is there in German (0x407, first in the directory) and English.
    EXPECT_EQ(load(module(), 120), "Deutsch 120");
    EXPECT_EQ(load(module(), 121), "") << "the English block was used";
}

// Handles of five kinds, some live and some not, must act like a missing string: result 0, a
// terminator in the first byte and nothing after it.
TEST(LoadStringModules, HandlesWithoutStringsAnswerZero) {
    HMODULE own = LoadLibraryA("probe_entry.dll");
    ASSERT_NE(own, nullptr) << "error " << GetLastError();
    // Loaded and freed at once to get a handle that was valid a moment ago. String 0 exists in
    // that file, so a text here would mean the freed module was still being read.
    HMODULE freed = LoadLibraryA(kTestDll.c_str());
    ASSERT_NE(freed, nullptr);
    ASSERT_TRUE(FreeLibrary(freed));
    struct Case {
        const char* what;
        HINSTANCE instance;
    } cases[] = {
        {"null", nullptr},
        {"own module (no resources)", own},
        {"freed module", freed},
        {"host program", GetModuleHandleA(nullptr)},
        {"made-up handle", reinterpret_cast<HINSTANCE>(0x7777)},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, kSentinel, sizeof(buffer));
        EXPECT_EQ(LoadStringA(c.instance, 0, buffer, sizeof(buffer)), 0) << c.what;
        EXPECT_EQ(buffer[0], '\0') << c.what;
        EXPECT_EQ(static_cast<unsigned char>(buffer[1]), kSentinel) << c.what;
    }
    EXPECT_TRUE(FreeLibrary(own));
}

} // namespace
