// CZLVViewport: parsing and formatting of "%d x %d", the carried depth (kept,
// copied or ignored by each operation), record access and ordering.
#include <afxwin.h>
#include <windows.h>

#include "viewport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Put into fields that an operation must leave alone. No expected width, height or depth in the
// parse table equals it, so a stray write shows up as a mismatch.
const WORD kSentinel = 0xDEAD;

// Records are compared through this text, which also makes a failure readable. The commas keep
// different values apart: 1,23 and 12,3 do not run together.
std::string show(const _tagVIEWPORT& v) {
    return std::to_string(v.wHorz) + "," + std::to_string(v.wVert) + "," +
           std::to_string(v.wBitsPerPixel);
}

// Takes the caller's line as an argument, since a failure is otherwise reported at the line inside
// this helper.
void expectValue(const CZLVViewport& vp, WORD h, WORD v, WORD bpp, int line) {
    EXPECT_EQ(show(vp.m_Viewport), show(_tagVIEWPORT{h, v, bpp})) << "checked at line " << line;
}
// Has to be a macro: __LINE__ must expand where the check is written.
#define EXPECT_VIEWPORT(vp, h, v, bpp) expectValue((vp), (h), (v), (bpp), __LINE__)

struct ParseCase {
    std::string text;
    WORD h, v; // starting from 111, 222 (depth kSentinel, never touched)
    // 1 when both numbers were found. A 0 does not mean an untouched record: "800" answers 0 but
    // has already stored the width.
    int result;
};

// Small x separates, runs of it count as one, and a capital X does not separate. Numbers are cut
// to 16 bits, not clamped: 70000 - 65536 = 4464, and -1 becomes 65535. At most 24 characters are
// read: 19 blanks and "1x234" just fit, while with 20 blanks the 4 is lost and the height is 23.
const ParseCase kParseCases[] = {
    {"800 x 600", 800, 600, 1},
    {"800x600", 800, 600, 1},
    {"1024 x 768 x 16 bpp", 1024, 768, 1}, // the desktop long form parses too
    {"800", 800, 222, 0},
    {"640 X 480", 640, 222, 0},
    {"x640x", 640, 222, 0},
    {"xx 640 xx 480 xx", 640, 480, 1},
    {"", 111, 222, 0},
    {"x", 111, 222, 0},
    {"70000 x -1", 4464, 65535, 1},
    {"99999999999x-99999999999", 59391, 6145, 1},
    // The copy ends at " x ": the blank left after the last x is a token
    // without digits, so the height becomes 0.
    {"000000000000000001280 x 1024", 1280, 0, 1},
    {std::string(19, ' ') + "1x234", 1, 234, 1},
    {std::string(20, ' ') + "1x234", 1, 23, 1},
};

TEST(ViewportParse, TextTableNeverTouchesTheDepth) {
    for (const ParseCase& c : kParseCases) {
        CZLVViewport vp;
        vp.m_Viewport = _tagVIEWPORT{111, 222, kSentinel};
        // The overload takes a char*, so it gets a writable copy rather than the table's own text.
        std::string copy = c.text;
        EXPECT_EQ(vp.SetHorzVertString(copy.data()), c.result) << '"' << c.text << '"';
        EXPECT_EQ(show(vp.m_Viewport), show(_tagVIEWPORT{c.h, c.v, kSentinel}))
            << '"' << c.text << '"';

        // Back to the starting values, or the results of the first overload would hide a second
        // one that stores nothing.
        vp.m_Viewport = _tagVIEWPORT{111, 222, kSentinel};
        CString text(c.text.c_str());
        // This overload answers with the length of the text, whether or not it could be parsed:
        // "800" gives 3 here and 0 above.
        EXPECT_EQ(vp.SetHorzVertString(text), static_cast<int>(c.text.size())) << c.text;
        EXPECT_EQ(show(vp.m_Viewport), show(_tagVIEWPORT{c.h, c.v, kSentinel}))
            << '"' << c.text << '"';
        // Parsing must leave the caller's string whole.
        EXPECT_STREQ(static_cast<LPCSTR>(text), c.text.c_str());
    }
    CZLVViewport vp;
    vp.m_Viewport = _tagVIEWPORT{kSentinel, kSentinel, kSentinel};
    // The cast picks the char* overload; a bare nullptr could mean more than one of them.
    EXPECT_EQ(vp.SetHorzVertString(static_cast<char*>(nullptr)), 0);
    EXPECT_VIEWPORT(vp, kSentinel, kSentinel, kSentinel);
}

TEST(ViewportConstruct, DepthStartsAtZeroExceptForAssignment) {
    CZLVViewport zero;
    EXPECT_VIEWPORT(zero, 0, 0, 0);

    _tagVIEWPORT rec{800, 600, 16};
    CZLVViewport fromRecord(rec);
    EXPECT_VIEWPORT(fromRecord, 800, 600, 0); // the depth is not taken

    DEVMODE mode;
    // Fills the members not set below with a pattern, so the constructor cannot lean on zeros
    // there.
    std::memset(&mode, 0xBD, sizeof mode);
    // Wider than a WORD on purpose: 0x10280 keeps its low half, 0x0280, which is 640.
    mode.dmPelsWidth = 0x10280;
    mode.dmPelsHeight = 1024;
    mode.dmBitsPerPel = 32;
    CZLVViewport fromMode(mode);
    EXPECT_VIEWPORT(fromMode, 0x0280, 1024, 0);

    char text[] = "1024 x 768 x 16 bpp";
    CZLVViewport fromText(text);
    EXPECT_VIEWPORT(fromText, 1024, 768, 0);
    CString s("640 x 480");
    CZLVViewport fromString(s);
    EXPECT_VIEWPORT(fromString, 640, 480, 0);

    CZLVViewport source;
    source.m_Viewport = _tagVIEWPORT{1280, 1024, 24};
    CZLVViewport target;
    EXPECT_EQ(&(target = source), &target);
    EXPECT_VIEWPORT(target, 1280, 1024, 24); // assignment copies the depth

    // operator() is the record itself, all three fields.
    target().wBitsPerPixel = 8;
    target().wHorz = 1152;
    EXPECT_VIEWPORT(target, 1152, 1024, 8);
    EXPECT_EQ(&target(), &target.m_Viewport);

    // An array needs the default constructor for each element; the last one is checked to be
    // zeroed like a single object.
    CZLVViewport* many = new CZLVViewport[4];
    EXPECT_VIEWPORT(many[3], 0, 0, 0);
    delete[] many;
    // The object is its record and nothing more. A further data member or a virtual function would
    // stop the build here.
    static_assert(sizeof(CZLVViewport) == sizeof(_tagVIEWPORT));
}

TEST(ViewportData, GetAndSetDataLeaveTheDepthAlone) {
    CZLVViewport vp;
    vp.m_Viewport = _tagVIEWPORT{1024, 768, 16};
    // The depth must come back as the sentinel: GetData fills in two fields and leaves the third
    // as the caller had it.
    _tagVIEWPORT out{kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(vp.GetData(&out), 1);
    EXPECT_EQ(show(out), show(_tagVIEWPORT{1024, 768, kSentinel}));
    EXPECT_EQ(vp.GetData(nullptr), 0);

    _tagVIEWPORT in{640, 480, 32};
    EXPECT_EQ(vp.SetData(in), 1);
    EXPECT_VIEWPORT(vp, 640, 480, 16);
}

TEST(ViewportFormat, RoundTripsAndRecordForms) {
    for (WORD h : {0, 1, 640, 1024, 9999, 32768, 65535}) {
        // The complement pairs short numbers with long ones and covers both ends of the range,
        // such as "0 x 65535" and "65535 x 0".
        const WORD v = static_cast<WORD>(65535 - h);
        CZLVViewport vp;
        vp.m_Viewport = _tagVIEWPORT{h, v, 8};
        const std::string expected = std::to_string(h) + " x " + std::to_string(v);
        char buf[32];
        std::memset(buf, 0xBD, sizeof buf);
        EXPECT_EQ(vp.GetHorzVertString(buf), 1);
        EXPECT_STREQ(buf, expected.c_str());
        // Two numbers of five digits and the three characters between them make 13, the longest
        // text possible, without the terminator.
        EXPECT_LE(std::strlen(buf), 13u);
        // The byte behind the terminator still has the fill pattern, so nothing was written past
        // the end of the string.
        EXPECT_EQ(static_cast<unsigned char>(buf[expected.size() + 1]), 0xBD);
        CZLVViewport back;
        EXPECT_EQ(back.SetHorzVertString(buf), 1);
        // The depth 8 does not travel through the text, so the new object keeps its 0.
        EXPECT_VIEWPORT(back, h, v, 0);

        CString s("old");
        // The char* form answers 1, the CString form answers the length.
        EXPECT_EQ(vp.GetHorzVertString(&s), static_cast<int>(expected.size()));
        EXPECT_STREQ(static_cast<LPCSTR>(s), expected.c_str());

        // The record form takes width and height only; the depth stays.
        _tagVIEWPORT rec{v, h, 32};
        CString t;
        const std::string swapped = std::to_string(v) + " x " + std::to_string(h);
        EXPECT_EQ(vp.GetHorzVertString(&rec, &t), static_cast<int>(swapped.size()));
        EXPECT_STREQ(static_cast<LPCSTR>(t), swapped.c_str());
        // Formatting a record is not free of side effects: the object has taken over the record's
        // width and height.
        EXPECT_VIEWPORT(vp, v, h, 8);
    }
}

// The first number directive gets the width, the second the height, and further ones stay as text.
// Directives of other kinds are copied as they stand and use up no value, so "%p %c %d" still
// prints 800. Field widths work, and %% becomes a single sign.
TEST(ViewportPixels, GuardedFormatTakesWidthThenHeight) {
    struct Case {
        const char* format;
        const char* expected;
    } const cases[] = {
        {"%d by %d", "800 by 600"}, {"%5d", "  800"}, {"%s x %n", "%s x %n"},
        {"%d%d%d%d", "800600%d%d"}, {"%i%%", "800%"}, {"%p %c %d", "%p %c 800"},
    };
    for (const auto& c : cases) {
        CZLVViewport vp;
        vp.m_Viewport = _tagVIEWPORT{1, 2, 24};
        _tagVIEWPORT rec{800, 600, 8};
        CString out("old");
        EXPECT_EQ(vp.GetHorzByVertPixelsString(&rec, CString(c.format), &out),
                  static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(static_cast<LPCSTR>(out), c.expected) << c.format;
        // The record's size has replaced 1 x 2 in the object, while the depth 24 is its own and
        // not the record's 8.
        EXPECT_VIEWPORT(vp, 800, 600, 24);
    }
}

TEST(ViewportNullArguments, AnswerZeroAndChangeNothing) {
    CZLVViewport vp;
    vp.m_Viewport = _tagVIEWPORT{3, 4, 5};
    CString s("sentinel");
    EXPECT_EQ(vp.GetHorzVertString(static_cast<char*>(nullptr)), 0);
    EXPECT_EQ(vp.GetHorzVertString(static_cast<CString*>(nullptr)), 0);
    EXPECT_EQ(vp.GetHorzVertString(nullptr, &s), 0);
    EXPECT_EQ(vp.GetHorzByVertPixelsString(nullptr, CString("%d"), &s), 0);
    _tagVIEWPORT rec{9, 9, 9};
    // The output is missing but the record is good. The last check still expects 3 x 4, so the
    // pointers must be tested before the record is taken over.
    EXPECT_EQ(vp.GetHorzVertString(&rec, nullptr), 0);
    EXPECT_STREQ(static_cast<LPCSTR>(s), "sentinel");
    EXPECT_VIEWPORT(vp, 3, 4, 5);
}

// The height counts when the widths are equal: 0 x 65535 is less than 1 x 0. Records that differ
// in depth alone are equal, neither less nor greater.
TEST(ViewportOrder, WidthThenHeightDepthIgnored) {
    struct Case {
        _tagVIEWPORT a, b;
        int eq, lt, gt;
    } const cases[] = {
        {{640, 480, 8}, {640, 480, 16}, 1, 0, 0},
        {{640, 480, 32}, {800, 600, 8}, 0, 1, 0},
        {{800, 480, 8}, {640, 600, 8}, 0, 0, 1},
        {{640, 600, 0}, {640, 480, 65535}, 0, 0, 1},
        {{65535, 65535, 0}, {65535, 65535, 1}, 1, 0, 0},
        {{0, 65535, 0}, {1, 0, 0}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        CZLVViewport x, y;
        // Written through operator() so that the depth goes in as well. The constructor from a
        // record would set it to 0, and the rows about depth would prove nothing.
        x() = c.a;
        y() = c.b;
        SCOPED_TRACE(show(c.a) + " vs " + show(c.b));
        EXPECT_EQ(x == y, c.eq);
        EXPECT_EQ(x < y, c.lt);
        EXPECT_EQ(x > y, c.gt);
        // The same pair seen from the other side: x > y and y < x must agree, and for equal sizes
        // both are 0.
        EXPECT_EQ(y < x, c.gt);
        EXPECT_EQ(y > x, c.lt);
    }
}

} // namespace
