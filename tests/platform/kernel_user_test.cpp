// The thread's last error, wsprintfA/wvsprintfA, GetSysColor and MessageBoxA.
#include <windows.h>
#include <zlv/kernel.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks a Windows-style API layer by calling it directly and comparing return values, output
// bytes and the thread's last error with fixed expectations. The formatting tests run tables of
// format, argument and expected text through a buffer prefilled with 0xBD, so that a missing
// terminator or a stray write shows up. The colour table and the message box sink outlive a single
// test: the colour tests therefore reset the table before they read it, and the tests that install
// a sink put the empty one back before they check results.
TEST(LastError, IsKeptPerThread) {
    SetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    // Seeded with a nonzero value, so the 0 expected below can only have been read inside the
    // thread.
    DWORD inThread = 0xDEAD;
    // The immediate join() makes the thread's SetLastError(42) happen before the last check, and
    // makes inThread readable here without a lock.
    std::thread([&] {
        inThread = GetLastError();
        SetLastError(42);
    }).join();
    EXPECT_EQ(inThread, 0u) << "a new thread starts with no error";
    EXPECT_EQ(GetLastError(), 1234u) << "another thread's SetLastError reached this one";
}

// One conversion with a single int argument; `expected` also supplies the expected return value
// through its length.
struct IntCase {
    const char* format;
    int value;
    const char* expected;
};

TEST(Wsprintf, IntegerConversions) {
    // The h forms keep the low 16 bits: 0x18000 becomes 0x8000, which is -32768 when signed, and
    // 0x12345 becomes 0x2345, which is 9029. In "%6.3d" the precision first makes -007, then the
    // width adds two spaces. A '-' flag overrides '0', and '#' adds no prefix to zero. A zero
    // character for %c is dropped, so "[%c]" gives two characters and the text doesn't end after
    // the bracket.
    const IntCase cases[] = {
        {"%d", 0, "0"},
        {"%d", -42, "-42"},
        {"%i", 2147483647, "2147483647"},
        {"%d", INT32_MIN, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%x", 0xBEEF, "beef"},
        {"%X", 0xBEEF, "BEEF"},
        {"%#x", 0xBEEF, "0xbeef"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0"},
        {"%lx", -1, "ffffffff"},
        {"%ld", -7, "-7"},
        {"%hd", 0x18000, "-32768"},
        {"%hu", 0x12345, "9029"},
        {"%hx", 0x12345678, "5678"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", 42, "00042"},
        {"%05d", -42, "-0042"},
        {"%-05d|", 42, "42   |"},
        {"%08X", 0xABC, "00000ABC"},
        {"%.3d", 7, "007"},
        {"%6.3d", -7, "  -007"},
        {"%2d", 12345, "12345"},
        {"%c", 'Z', "Z"},
        {"%3c", 'Z', "  Z"},
        {"%-3c|", 'Z', "Z  |"},
        {"[%c]", 0, "[]"},
    };
    for (const IntCase& c : cases) {
        char out[64];
        // No byte is zero before the call, so the terminator that std::string(out) relies on has
        // to come from wsprintfA.
        std::memset(out, 0xBD, sizeof(out));
        int n = wsprintfA(out, c.format, c.value);
        EXPECT_EQ(std::string(out), c.expected) << "format " << c.format;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << "format " << c.format;
    }
}

struct StringCase {
    const char* format;
    const char* value;
    const char* expected;
};

TEST(Wsprintf, StringsAndLiterals) {
    // The value is passed even where the format takes none, as with "100%%". In the "%f|%s" row,
    // "x" must still reach %s, which proves that the unsupported sequence used up no argument.
    // Precision cuts before width pads: "%6.2s" shortens "text" to "te", then puts four spaces
    // before it.
    const StringCase cases[] = {
        {"%s", "text", "text"},
        {"<%8s>", "text", "<    text>"},
        {"<%-8s>", "text", "<text    >"},
        {"<%.2s>", "text", "<te>"},
        {"<%6.2s>", "text", "<    te>"},
        {"<%.0s>", "text", "<>"},
        {"<%.10s>", "text", "<text>"},
        {"%hs", "narrow", "narrow"},
        {"%s", nullptr, "(null)"},
        {"100%%", "unused", "100%"},
        {"%s and %%s", "one", "one and %s"},
        {"%f|%s", "x", "%f|x"}, // no floating point: copied, no argument taken
        {"%p|%s", "x", "%p|x"}, // nor pointers
        {"%5.1q|%s", "x", "%5.1q|x"},
        {"end%", "x", "end%"},     // a '%' at the end stays
        {"end%-0", "x", "end%-0"}, // so does a cut-off sequence
        {"", "x", ""},
    };
    for (const StringCase& c : cases) {
        char out[64];
        std::memset(out, 0xBD, sizeof(out));
        int n = wsprintfA(out, c.format, c.value);
        EXPECT_EQ(std::string(out), c.expected) << "format " << c.format;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << "format " << c.format;
    }
}

TEST(Wsprintf, WideStringsAreConvertedToCodePage1252) {
    const WCHAR wide[] = {'G', 'r', 0x00FC, 0x00DF, 'e', ' ', 0x20AC, ' ', 0x0416, 0};
    char out[64];
    // The wide text has 9 characters and each becomes one byte, so the count is 9 + 1 + 9 + 1 + 3
    // = 23. 0x20AC maps to byte 0x80; 0x0416 has no place in the code page and turns into '?'.
    EXPECT_EQ(wsprintfA(out, "%S|%ls|%.3S", wide, wide, wide), 23);
    // The literals are split before each 'e' because a hex escape takes all the hex digits that
    // follow it: "\xDFe" would be read as one oversized escape.
    EXPECT_STREQ(out, "Gr\xFC\xDF"
                      "e \x80 ?|Gr\xFC\xDF"
                      "e \x80 ?|Gr\xFC");
    EXPECT_EQ(wsprintfA(out, "%C%lc", WCHAR(0x20AC), WCHAR(0x0416)), 2);
    EXPECT_STREQ(out, "\x80?");
    // A precision bounds the read: texts of exactly that many characters
    // without a terminator (heap blocks of that size, for the address
    // sanitizer to watch their ends).
    std::vector<WCHAR> wideThree = {'a', 0x00E9, 'c'};
    std::vector<char> narrowThree = {'x', 'y', 'z'};
    EXPECT_EQ(wsprintfA(out, "%.3ls|%.3s", wideThree.data(), narrowThree.data()), 7);
    EXPECT_STREQ(out, "a\xE9"
                      "c|xyz");
}

TEST(Wsprintf, OutputStopsAt1024Characters) {
    std::string big(3000, 'a');
    // Room for 1024 characters, the terminator at index 1024 and 75 guard bytes that must keep
    // their 0xBD.
    std::vector<char> out(1100, static_cast<char>(0xBD));
    struct Case {
        const char* what;
        const char* format;
        char last; // the 1024th character
    } cases[] = {{"string", "%s", 'a'}, {"width", "%-2000s", ' '}, {"literal then", "xy%s", 'a'}};
    for (const Case& c : cases) {
        std::fill(out.begin(), out.end(), static_cast<char>(0xBD));
        // The padding case needs a short argument so that the cut falls in the spaces: "short"
        // takes 5 places and 1019 of its 1995 spaces fit. The other cases are cut inside the run
        // of 'a'; after "xy" 1022 of them fit.
        const char* arg = c.last == ' ' ? "short" : big.c_str();
        int n = wsprintfA(out.data(), c.format, arg);
        EXPECT_EQ(n, 1024) << c.what;
        EXPECT_EQ(out[1023], c.last) << c.what;
        EXPECT_EQ(out[1024], '\0') << c.what;
        EXPECT_EQ(std::strlen(out.data()), 1024u) << c.what;
        // Starts behind the terminator. ASSERT ends the test at the first overwritten byte, which
        // avoids a failure for each of the following ones.
        for (size_t i = 1025; i < out.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(out[i]), 0xBD) << c.what << ": byte " << i;
    }
    // A padded number: the padding fills the output, the digits are cut off.
    std::fill(out.begin(), out.end(), static_cast<char>(0xBD));
    // The full result would be 1999 spaces and then the 5, so the first 1024 characters are all
    // spaces.
    EXPECT_EQ(wsprintfA(out.data(), "%2000d", 5), 1024);
    EXPECT_EQ(std::string(out.data()), std::string(1024, ' '));
    EXPECT_EQ(static_cast<unsigned char>(out[1025]), 0xBD);
}

// Turns a variable argument list into the va_list that wvsprintfA takes. The result is held in `n`
// because va_end must run before the function returns.
int viaVaList(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(out, format, args);
    va_end(args);
    return n;
}

TEST(Wsprintf, VaListFormAndNullArguments) {
    char out[64];
    EXPECT_EQ(viaVaList(out, "%d x %d x %d bpp", 1024, 768, 16), 19);
    EXPECT_STREQ(out, "1024 x 768 x 16 bpp");
    EXPECT_EQ(wsprintfA(nullptr, "%d", 1), 0);
    std::memset(out, 0xBD, sizeof(out));
    // A null format still writes the terminator, and nothing beyond it: out[1] keeps its fill
    // byte.
    EXPECT_EQ(wsprintfA(out, nullptr), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xBD);
}

struct ColorCase {
    int index;
    COLORREF color;
};

TEST(SysColors, Windows95Defaults) {
    // An override made earlier in the same process would otherwise still be in the table.
    zlv::platform::resetSysColors();
    const ColorCase cases[] = {
        {COLOR_SCROLLBAR, RGB(192, 192, 192)},
        {COLOR_BACKGROUND, RGB(0, 128, 128)},
        {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},
        {COLOR_INACTIVECAPTION, RGB(128, 128, 128)},
        {COLOR_MENU, RGB(192, 192, 192)},
        {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWFRAME, RGB(0, 0, 0)},
        {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_CAPTIONTEXT, RGB(255, 255, 255)},
        {COLOR_ACTIVEBORDER, RGB(192, 192, 192)},
        {COLOR_INACTIVEBORDER, RGB(192, 192, 192)},
        {COLOR_APPWORKSPACE, RGB(128, 128, 128)},
        {COLOR_HIGHLIGHT, RGB(0, 0, 128)},
        {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
        {COLOR_BTNFACE, RGB(192, 192, 192)},
        {COLOR_BTNSHADOW, RGB(128, 128, 128)},
        {COLOR_GRAYTEXT, RGB(128, 128, 128)},
        {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_INACTIVECAPTIONTEXT, RGB(192, 192, 192)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
        {COLOR_3DDKSHADOW, RGB(0, 0, 0)},
        {COLOR_3DLIGHT, RGB(192, 192, 192)},
        {COLOR_INFOTEXT, RGB(0, 0, 0)},
        {COLOR_INFOBK, RGB(255, 255, 225)},
    };
    // Indices start at 0, so COLOR_INFOBK + 1 rows are needed to cover the range; a forgotten row
    // stops the build.
    static_assert(std::size(cases) == COLOR_INFOBK + 1);
    for (const ColorCase& c : cases)
        EXPECT_EQ(GetSysColor(c.index), c.color) << "index " << c.index;
    // The result for an index outside the table is 0, the same value as RGB(0, 0, 0), so callers
    // can't tell it from black.
    for (int index : {-1, COLOR_INFOBK + 1, 1000})
        EXPECT_EQ(GetSysColor(index), 0u) << "index " << index;
}

TEST(SysColors, OverrideAndReset) {
    zlv::platform::resetSysColors();
    zlv::platform::setSysColor(COLOR_BTNFACE, RGB(1, 2, 3));
    zlv::platform::setSysColor(COLOR_INFOBK + 1, RGB(9, 9, 9)); // ignored
    zlv::platform::setSysColor(-1, RGB(9, 9, 9));               // ignored
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255)) << "a neighbour changed";
    EXPECT_EQ(GetSysColor(COLOR_INFOBK + 1), 0u);
    // Proves that the override can be undone and also leaves the defaults in place for later
    // tests.
    zlv::platform::resetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
}

// A record of one sink call. The texts are copied into strings, so the checks don't depend on how
// long the sink's pointers stay valid.
struct Shown {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

TEST(MessageBox, GoesToTheSinkWithItsAnswer) {
    std::vector<Shown> shown;
    zlv::platform::setMessageBoxSink(
        [&](HWND owner, const char* text, const char* caption, UINT style) {
            // Building a std::string from a null pointer is undefined, so this relies on the sink
            // getting real strings even when MessageBoxA was given nulls.
            shown.push_back(Shown{owner, text, caption, style});
            return 7;
        });
    // Just a recognisable value to compare with; the test creates no window for it.
    HWND owner = reinterpret_cast<HWND>(0x99);
    EXPECT_EQ(MessageBoxA(owner, "_ZLDRVOB.LOC file missing", "Zolvane Vantorell Error", 0), 7);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_ICONSTOP), 7);
    // The sink holds a reference to the local `shown`, so it has to be removed before this test
    // returns.
    zlv::platform::setMessageBoxSink({});
    // ASSERT rather than EXPECT, since the lines below index both entries.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].text, "_ZLDRVOB.LOC file missing");
    EXPECT_EQ(shown[0].caption, "Zolvane Vantorell Error");
    EXPECT_EQ(shown[0].style, 0u);
    EXPECT_EQ(shown[1].text, "");
    EXPECT_EQ(shown[1].caption, "Error") << "the platform's caption for a null one";
    EXPECT_EQ(shown[1].style, UINT(MB_ICONSTOP));
}

TEST(MessageBox, DefaultSinkWritesCaptionAndTextToStderr) {
    // An empty sink selects the default one, which writes "caption: text" and a newline to stderr
    // and answers IDOK.
    zlv::platform::setMessageBoxSink({});
    ::testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "_ZLDRVOB.LOC file missing", "Zolvane Vantorell Error", 0);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(written, "Zolvane Vantorell Error: _ZLDRVOB.LOC file missing\n");
}

TEST(MessageBox, ASinkThatThrowsIsAFailedMessageBox) {
    // The explicit int is needed because a body that only throws would be deduced as returning
    // void.
    zlv::platform::setMessageBoxSink([](HWND, const char*, const char*, UINT) -> int {
        throw std::runtime_error("sink failed");
    });
    // A value other than the expected error, to show that the failing call itself sets it.
    SetLastError(0xDEAD);
    int answer = MessageBoxA(nullptr, "text", "caption", 0);
    // Read before the sink is reset, so that no later call can change the error first.
    DWORD error = GetLastError();
    zlv::platform::setMessageBoxSink({});
    // The exception stays inside MessageBoxA; the caller sees only the result 0 and the last
    // error.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

} // namespace
