// CZLVDesktop: parsing of the text forms, formatting and round trips, colour
// names, the guarded pixels format, record access and ordering.
#include <afxwin.h>
#include <windows.h>

#include "desktop.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// 0xDEAD is 57005, which no test here expects as a parsed or formatted number, so a field still
// holding it was not written by the call.
const WORD kSentinel = 0xDEAD;

_tagDESKTOP makeDesktop(WORD h, WORD v, WORD bpp) {
    return _tagDESKTOP{h, v, bpp};
}

// Records are compared as text so that a failure prints all three numbers at once, and so that
// these checks do not lean on the class's own operator==, which has tests of its own.
std::string show(const _tagDESKTOP& d) {
    return std::to_string(d.wHorz) + "," + std::to_string(d.wVert) + "," +
           std::to_string(d.wBitsPerPixel);
}

void expectValue(const CZLVDesktop& d, WORD h, WORD v, WORD bpp, int line) {
    EXPECT_EQ(show(d.m_Desktop), show(makeDesktop(h, v, bpp))) << "checked at line " << line;
}
// This has to be a macro: __LINE__ must expand at the place of use, because a failure inside
// expectValue would otherwise name only the line of the EXPECT_EQ there.
#define EXPECT_DESKTOP(d, h, v, bpp) expectValue((d), (h), (v), (bpp), __LINE__)

struct ParseCase {
    std::string text;
    _tagDESKTOP expected; // starting from 111, 222, 333
    // Answer of the char* form: 1 when three tokens were found, 0 when there were fewer. The
    // CString form answers with the text length instead.
    int result;
};

// Fields are filled from left to right, and a missing token leaves the starting value, so
// "800x600" keeps depth 333 although width and height are stored. In "00001280 x 00001024 x 00032
// bpp" the first 22 characters end after the second separator, so the cut at 24 leaves "00" and
// the depth is 0. Values wrap rather than clamp: 70000 - 65536 = 4464, and -2147483649 gives
// 65535, where clamping to the smallest int would give 0.
const ParseCase kParseCases[] = {
    {"1024 x 768 x 16 bpp", {1024, 768, 16}, 1},
    {"1024x768x16", {1024, 768, 16}, 1},
    {"800x600", {800, 600, 333}, 0},
    {"800 x 600", {800, 600, 333}, 0},
    {"640 X 480 X 8", {640, 222, 333}, 0},                   // uppercase X separates nothing
    {"00001280 x 00001024 x 00032 bpp", {1280, 1024, 0}, 1}, // only 24 characters read
    {"70000x1x1", {4464, 1, 1}, 1},
    {"-1x-1x-1", {65535, 65535, 65535}, 1},
    {"x 640 x 480 x 8", {640, 480, 8}, 1},
    {"xxx640xx480xxx8xx", {640, 480, 8}, 1},
    {"1x2x3x4x5", {1, 2, 3}, 1},
    {"", {111, 222, 333}, 0},
    {"xxxx", {111, 222, 333}, 0},
    {"abc x def x ghi", {0, 0, 0}, 1}, // tokens without digits give 0
    {"  +12 x\t-0 x 7z", {12, 0, 7}, 1},
    {"1,024 x 768 x 16", {1, 768, 16}, 1}, // digits stop at the comma
    {"- x + x 5", {0, 0, 5}, 1},
    {"65536x65537x131071", {0, 1, 65535}, 1},
    // Beyond a 32-bit int: the exact value modulo 65536.
    {"99999999999x1x4294967297", {59391, 1, 1}, 1},
    {"-99999999999x2147483648", {6145, 0, 333}, 0},
    {"-2147483649x1x1", {65535, 1, 1}, 1},
    // The 24-character work copy: the 24th character is read, the 25th not.
    {std::string(17, ' ') + "1x2x345", {1, 2, 345}, 1},
    {std::string(18, ' ') + "1x2x345", {1, 2, 34}, 1},
    {std::string(22, ' ') + "1x2x3", {1, 222, 333}, 0},
};

TEST(DesktopParse, CharacterTextTable) {
    for (const ParseCase& c : kParseCases) {
        CZLVDesktop d;
        // Three different starting values show which field was left alone, and would reveal one
        // field written in place of another.
        d.m_Desktop = makeDesktop(111, 222, 333);
        std::string copy = c.text;
        EXPECT_EQ(d.SetHorzVertColorString(copy.data()), c.result) << '"' << c.text << '"';
        EXPECT_EQ(show(d.m_Desktop), show(c.expected)) << '"' << c.text << '"';
        // The parameter is a writable char*, so splitting in place would compile; comparing with
        // the original text shows that no separator was overwritten.
        EXPECT_EQ(copy, c.text) << "the text is not changed";
    }
}

TEST(DesktopParse, CStringFormReturnsTheLengthAndKeepsTheString) {
    for (const ParseCase& c : kParseCases) {
        CZLVDesktop d;
        d.m_Desktop = makeDesktop(111, 222, 333);
        CString text(c.text.c_str());
        // The length comes back whatever was parsed: "xxxx" sets no field and still answers 4. A
        // caller can't use this result to tell success from failure.
        EXPECT_EQ(d.SetHorzVertColorString(text), static_cast<int>(c.text.size())) << c.text;
        EXPECT_EQ(show(d.m_Desktop), show(c.expected)) << '"' << c.text << '"';
        EXPECT_STREQ(static_cast<LPCSTR>(text), c.text.c_str());
    }
}

TEST(DesktopParse, NullTextChangesNothing) {
    CZLVDesktop d;
    d.m_Desktop = makeDesktop(kSentinel, kSentinel, kSentinel);
    // The cast selects the char* overload.
    EXPECT_EQ(d.SetHorzVertColorString(static_cast<char*>(nullptr)), 0);
    EXPECT_DESKTOP(d, kSentinel, kSentinel, kSentinel);
}

// A text of 24 characters without a terminator, right before a page that
// cannot be read: the parser must stop at 24.
TEST(DesktopParse, UnterminatedTextIsNeverOverread) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the second is made unreadable, so reading a 25th character stops
    // the process instead of passing unnoticed.
    void* map = mmap(nullptr, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* base = static_cast<char*>(map);
    // An assertion, because without the protected page the rest would pass even for a parser that
    // reads too far.
    ASSERT_EQ(mprotect(base + page, static_cast<size_t>(page), PROT_NONE), 0);
    char* text = base + page - 24;
    // Exactly 24 bytes are copied, which leaves out the literal's own terminator.
    std::memcpy(text, "1024x768x16             ", 24);
    CZLVDesktop d;
    EXPECT_EQ(d.SetHorzVertColorString(text), 1);
    EXPECT_DESKTOP(d, 1024, 768, 16);
    // A shorter terminated text at the very end is read up to its zero.
    std::memcpy(base + page - 6, "8x6x4", 6);
    // Only six bytes remain before the guarded page, five characters and the zero. A parser that
    // always copied 24 bytes before looking for the end would fault here.
    EXPECT_EQ(d.SetHorzVertColorString(base + page - 6), 1);
    EXPECT_DESKTOP(d, 8, 6, 4);
    munmap(map, static_cast<size_t>(page) * 2);
}

TEST(DesktopConstruct, FromNothingRecordDevmodeAndTexts) {
    CZLVDesktop zero;
    EXPECT_DESKTOP(zero, 0, 0, 0);

    _tagDESKTOP rec = makeDesktop(1280, 1024, 32);
    CZLVDesktop fromRecord(rec);
    EXPECT_DESKTOP(fromRecord, 1280, 1024, 32);

    DEVMODE mode;
    // The filling makes every other field of the structure recognisable, so a constructor taking a
    // wrong one would not yield the expected numbers.
    std::memset(&mode, 0xBD, sizeof mode);
    mode.dmPelsWidth = 0x12345; // cut to its low 16 bits
    mode.dmPelsHeight = 768;
    mode.dmBitsPerPel = 0x10010;
    CZLVDesktop fromMode(mode);
    EXPECT_DESKTOP(fromMode, 0x2345, 768, 0x10);

    char text[] = "800 x 600";
    CZLVDesktop fromText(text);
    // The depth is 0 and not leftover memory: a text with two tokens doesn't set the third field,
    // so the constructor has to clear the value before it parses. The null text below relies on
    // the same clearing.
    EXPECT_DESKTOP(fromText, 800, 600, 0);
    CString longForm("1024 x 768 x 16 bpp");
    CZLVDesktop fromString(longForm);
    EXPECT_DESKTOP(fromString, 1024, 768, 16);
    CZLVDesktop fromNull(static_cast<char*>(nullptr));
    EXPECT_DESKTOP(fromNull, 0, 0, 0);

    CZLVDesktop assigned;
    EXPECT_EQ(&(assigned = fromRecord), &assigned);
    EXPECT_DESKTOP(assigned, 1280, 1024, 32);
    _tagDESKTOP out = fromMode;
    EXPECT_EQ(show(out), show(makeDesktop(0x2345, 768, 0x10)));
    // Arrays of the class are made and destroyed as arrays.
    CZLVDesktop* many = new CZLVDesktop[3];
    EXPECT_DESKTOP(many[2], 0, 0, 0);
    delete[] many;
    // Equal sizes mean the class adds no data and no virtual table pointer to the record, so an
    // array of one has the same stride as an array of the other.
    static_assert(sizeof(CZLVDesktop) == sizeof(_tagDESKTOP));
}

TEST(DesktopData, GetDataAndSetData) {
    CZLVDesktop d;
    _tagDESKTOP in = makeDesktop(640, 480, 8);
    EXPECT_EQ(d.SetData(in), 1);
    EXPECT_DESKTOP(d, 640, 480, 8);
    // Starting from sentinels proves that GetData fills all three fields.
    _tagDESKTOP out = makeDesktop(kSentinel, kSentinel, kSentinel);
    EXPECT_EQ(d.GetData(&out), 1);
    EXPECT_EQ(show(out), show(in));
    EXPECT_EQ(d.GetData(nullptr), 0);
}

// The values sit at changes of digit count (99, 9999, 10000) and around the sign bit: 32768 and
// 65535 would print as negative numbers if a field were treated as a signed 16-bit value.
const WORD kValues[] = {0, 1, 8, 99, 640, 1024, 9999, 10000, 32767, 32768, 65535};

TEST(DesktopFormat, CharacterBuffersRoundTrip) {
    for (WORD h : kValues)
        for (WORD bpp : {WORD(0), WORD(16), WORD(65535)}) {
            // Height runs against width, so short and long numbers meet in one text, as in 0 x
            // 65535.
            const WORD v = static_cast<WORD>(65535 - h);
            CZLVDesktop d;
            d.m_Desktop = makeDesktop(h, v, bpp);
            char buf[64];
            std::memset(buf, 0xBD, sizeof buf);
            EXPECT_EQ(d.GetHorzVertColorString(buf), 1);
            const std::string expected = std::to_string(h) + " x " + std::to_string(v) + " x " +
                                         std::to_string(bpp) + " bpp";
            EXPECT_STREQ(buf, expected.c_str());
            // The longest text is five digits three times, two separators of three characters and
            // " bpp": 15 + 6 + 4 = 25. A caller's buffer therefore needs 26 bytes.
            EXPECT_LE(std::strlen(buf), 25u);
            EXPECT_EQ(static_cast<unsigned char>(buf[expected.size() + 1]), 0xBD)
                << "nothing written past the terminator";
            CZLVDesktop back;
            back.m_Desktop = makeDesktop(kSentinel, kSentinel, kSentinel);
            // A text of 25 characters is one more than the parser reads, but the lost character is
            // the final "p", so the round trip still holds.
            EXPECT_EQ(back.SetHorzVertColorString(buf), 1) << buf;
            EXPECT_EQ(back == d, 1) << buf << " parsed as " << show(back.m_Desktop);

            std::memset(buf, 0xBD, sizeof buf);
            EXPECT_EQ(d.GetHorzVertString(buf), 1);
            const std::string shortForm = std::to_string(h) + " x " + std::to_string(v);
            EXPECT_STREQ(buf, shortForm.c_str());
            EXPECT_EQ(static_cast<unsigned char>(buf[shortForm.size() + 1]), 0xBD);
            back.m_Desktop = makeDesktop(kSentinel, kSentinel, kSentinel);
            // The answer 0 doesn't mean that nothing changed: width and height are already stored,
            // and only the depth keeps its sentinel.
            EXPECT_EQ(back.SetHorzVertColorString(buf), 0) << "two tokens only";
            EXPECT_DESKTOP(back, h, v, kSentinel);
        }
}

TEST(DesktopFormat, CStringFormsReturnTheLengthAndRoundTrip) {
    for (WORD h : kValues) {
        const WORD v = static_cast<WORD>(h / 2);
        _tagDESKTOP rec = makeDesktop(h, v, 24);
        CZLVDesktop d;
        CString s("old");
        const std::string longForm = std::to_string(h) + " x " + std::to_string(v) + " x 24 bpp";
        // Despite its name this form also writes to the object: the record is stored as its value
        // first, then formatted into the string, replacing what was there.
        EXPECT_EQ(d.GetHorzVertColorString(&rec, &s), static_cast<int>(longForm.size()));
        EXPECT_STREQ(static_cast<LPCSTR>(s), longForm.c_str());
        EXPECT_DESKTOP(d, h, v, 24); // the record became the value
        CZLVDesktop back(s);
        EXPECT_EQ(back == d, 1) << static_cast<LPCSTR>(s);

        const std::string shortForm = std::to_string(h) + " x " + std::to_string(v);
        EXPECT_EQ(d.GetHorzVertString(&s), static_cast<int>(shortForm.size()));
        EXPECT_STREQ(static_cast<LPCSTR>(s), shortForm.c_str());
        _tagDESKTOP other = makeDesktop(7, 8, 9);
        EXPECT_EQ(d.GetHorzVertString(&other, &s), 5);
        EXPECT_STREQ(static_cast<LPCSTR>(s), "7 x 8");
        EXPECT_DESKTOP(d, 7, 8, 9);
    }
}

TEST(DesktopColor, NamesByDepth) {
    struct Case {
        WORD bpp;
        const char* name; // null: none
    } const cases[] = {
        {8, "256"},   {16, "64K"},  {24, "16M"},   {32, "16M"},   {0, nullptr},
        {1, nullptr}, {4, nullptr}, {15, nullptr}, {64, nullptr}, {65535, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        CZLVDesktop d;
        d.m_Desktop = makeDesktop(640, 480, c.bpp);
        char buf[8];
        std::memset(buf, 0xBD, sizeof buf);
        CString s("unchanged");
        if (c.name != nullptr) {
            EXPECT_EQ(d.GetColorString(buf), 1);
            EXPECT_STREQ(buf, c.name);
            // All the names have three characters, so the terminator is at index 3 and the byte at
            // index 4 must still hold the filling.
            EXPECT_EQ(static_cast<unsigned char>(buf[4]), 0xBD);
            EXPECT_EQ(d.GetColorString(&s), 3);
            EXPECT_STREQ(static_cast<LPCSTR>(s), c.name);
        } else {
            // For a depth without a name the two forms differ. The buffer is set to an empty text
            // and the answer is 0, while the CString keeps its content and its length is returned,
            // 9 for "unchanged". A nonzero answer from the CString form is thus no proof that a
            // name was found.
            EXPECT_EQ(d.GetColorString(buf), 0);
            EXPECT_EQ(buf[0], '\0');
            EXPECT_EQ(static_cast<unsigned char>(buf[1]), 0xBD);
            EXPECT_EQ(d.GetColorString(&s), 9);
            EXPECT_STREQ(static_cast<LPCSTR>(s), "unchanged");
        }
        _tagDESKTOP rec = makeDesktop(1, 2, c.bpp);
        CZLVDesktop e;
        CString t("unchanged");
        // The record becomes the value even when its depth has no name.
        e.GetColorString(&rec, &t);
        EXPECT_STREQ(static_cast<LPCSTR>(t), c.name != nullptr ? c.name : "unchanged");
        EXPECT_DESKTOP(e, 1, 2, c.bpp);
    }
}

struct PixelsCase {
    const char* format;
    const char* expected; // for 640 and 480
};

// Only d, i and u conversions, with flags, width and precision, are applied; %s, %n, %x, length
// modifiers and * are copied as plain text, since integer arguments would not match what printf
// expects for them. The width goes to the first accepted conversion and the height to the second:
// "%d %s %d" gives "640 %s 480", and a third %d stays as written because no number is left. A
// doubled percent sign becomes one, and a lone one at the end is kept.
const PixelsCase kPixelsCases[] = {
    {"%d by %d", "640 by 480"},
    {"%d x %d pixels", "640 x 480 pixels"},
    {"%5d|%-5d|", "  640|480  |"},
    {"%05d", "00640"},
    {"%+d %.4i", "+640 0480"},
    {"%u/%i", "640/480"},
    {"%s x %n", "%s x %n"},
    {"%d %s %d", "640 %s 480"},
    {"%d %d %d", "640 480 %d"},
    {"%%d %d%%", "%d 640%"},
    {"%x %d", "%x 640"},
    {"%ld %*d %hd", "%ld %*d %hd"},
    {"%99999d", "%99999d"},
    // Above 4096 a width or precision is refused; a refused conversion takes
    // no number, so the next one still gets the width.
    {"%4097d|%d", "%4097d|640"},
    {"%.4097d %i", "%.4097d 640"},
    {"%5.4097d", "%5.4097d"},
    {"100%", "100%"},
    {"%", "%"},
    {"no numbers", "no numbers"},
    {"", ""},
};

TEST(DesktopPixels, FormatIsAppliedWithIntegerConversionsOnly) {
    for (const PixelsCase& c : kPixelsCases) {
        CZLVDesktop d;
        _tagDESKTOP rec = makeDesktop(640, 480, 16);
        CString out("old");
        const int length = d.GetHorzByVertPixelsString(&rec, CString(c.format), &out);
        EXPECT_STREQ(static_cast<LPCSTR>(out), c.expected) << "format \"" << c.format << '"';
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected))) << c.format;
        EXPECT_DESKTOP(d, 640, 480, 16);
    }
    // Widths up to the limit are applied.
    CZLVDesktop d;
    _tagDESKTOP rec = makeDesktop(65535, 0, 0);
    CString out;
    // The limit is inclusive: the first field is padded to 4096 characters, 4091 spaces and five
    // digits, and "|0" adds two more.
    EXPECT_EQ(d.GetHorzByVertPixelsString(&rec, CString("%4096d|%d"), &out), 4096 + 2);
    EXPECT_EQ(std::string(static_cast<LPCSTR>(out)), std::string(4091, ' ') + "65535|0");
}

TEST(DesktopNullArguments, AnswerZeroAndChangeNothing) {
    CZLVDesktop d;
    // Depth 8 has a name, so a GetColorString that overlooked the null record would write "256"
    // into the string and be caught.
    d.m_Desktop = makeDesktop(1, 2, 8);
    CString s("sentinel");
    EXPECT_EQ(d.GetHorzVertString(static_cast<char*>(nullptr)), 0);
    EXPECT_EQ(d.GetHorzVertColorString(static_cast<char*>(nullptr)), 0);
    EXPECT_EQ(d.GetColorString(static_cast<char*>(nullptr)), 0);
    EXPECT_EQ(d.GetHorzVertString(static_cast<CString*>(nullptr)), 0);
    EXPECT_EQ(d.GetHorzVertString(nullptr, &s), 0);
    EXPECT_EQ(d.GetHorzVertColorString(nullptr, &s), 0);
    EXPECT_EQ(d.GetColorString(nullptr, &s), 0);
    EXPECT_EQ(d.GetHorzByVertPixelsString(nullptr, CString("%d"), &s), 0);
    _tagDESKTOP rec = makeDesktop(9, 9, 9);
    // The record is valid here and only the output is null. The value must still be 1, 2, 8
    // afterwards, so the output has to be checked before the record is stored.
    EXPECT_EQ(d.GetHorzByVertPixelsString(&rec, CString("%d"), nullptr), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(s), "sentinel");
    EXPECT_DESKTOP(d, 1, 2, 8);
}

TEST(DesktopOrder, ComparesWidthThenHeightThenDepth) {
    struct Case {
        _tagDESKTOP a, b;
        // The operators are compared with exact 1 and 0, so some other nonzero value for true
        // would fail.
        int eq, lt, gt;
    } const cases[] = {
        {{800, 600, 8}, {800, 600, 16}, 0, 1, 0},
        {{1024, 768, 8}, {800, 600, 32}, 0, 0, 1},
        {{640, 480, 8}, {640, 480, 8}, 1, 0, 0},
        {{640, 480, 32}, {640, 600, 8}, 0, 1, 0},
        {{640, 600, 8}, {640, 480, 32}, 0, 0, 1},
        {{65535, 0, 0}, {1, 65535, 65535}, 0, 0, 1}, // unsigned: 65535 is the largest
        {{0, 0, 0}, {0, 0, 65535}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        _tagDESKTOP a = c.a, b = c.b;
        CZLVDesktop x(a), y(b);
        SCOPED_TRACE(show(a) + " vs " + show(b));
        EXPECT_EQ(x == y, c.eq);
        EXPECT_EQ(x < y, c.lt);
        EXPECT_EQ(x > y, c.gt);
        // Swapping the operands must keep equality and exchange less with greater, so each row
        // tests both directions.
        EXPECT_EQ(y == x, c.eq);
        EXPECT_EQ(y < x, c.gt);
        EXPECT_EQ(y > x, c.lt);
    }
}

} // namespace
